// The browser page in headless Chromium, served on 127.0.0.1: its documents
// against the command line's, fit and placement, transparency, its MacBinary
// files and disks against mac-disk's and read back by hfsutils, the
// converter's and mac-disk's messages, what the page is made of and how it
// is used, and three timings. Run from the top of the repository after the
// web and release builds:
//   node --test tests/web/page.test.mjs
// and, in headless Firefox instead:
//   BROWSER=firefox node --test tests/web/page.test.mjs
// It needs Chromium or Firefox, GraphicsMagick, hfsutils, iconv and python3; the
// command-line programs are build/release/pbm2pntg and
// build/release/mac-disk, or $PBM2PNTG and $MAC_DISK.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { allowDownloads, browserName, downloadDone, focusPage, launch, pageFormat, serve, top } from './browser.mjs';

const native = process.env.PBM2PNTG ?? join(top, 'build/release/pbm2pntg');
const macDiskProgram = process.env.MAC_DISK ?? join(top, 'build/release/mac-disk');
// The methods and the geometry as the build wrote them for the page, from
// the library's own lists; 'its methods and size' below checks them
// against those lists.
const format = await pageFormat();
const { METHODS, METHOD_LABELS, HEADER_BYTES, ROW_BYTES } = format;
const COLUMNS = format.PAGE_COLUMNS;
const ROWS = format.PAGE_ROWS;

let server;
let browser;
let page;
let scratch;

before(async () => {
  assert.ok(existsSync(native), `no ${native}: build it with cmake --workflow --preset release, or set PBM2PNTG`);
  assert.ok(existsSync(macDiskProgram), `no ${macDiskProgram}: build it with cmake --workflow --preset release, or set MAC_DISK`);
  scratch = mkdtempSync(join(tmpdir(), 'pbm2pntg-web-'));
  server = await serve();
  browser = await launch();
  page = await open();
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// A fresh tab on the page, ready to convert, that notes every request, every
// violation of the content security policy and every error.
async function open(url = server.url, viewport = { width: 1200, height: 900 }) {
  const tab = await browser.newPage();
  tab.requested = [];
  tab.problems = [];
  tab.on('request', (request) => tab.requested.push(request.url()));
  tab.on('pageerror', (error) => tab.problems.push(`error: ${error.message}`));
  tab.on('console', (message) => {
    if (message.type() === 'error') tab.problems.push(`console: ${message.text()}`);
  });
  await tab.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (event) =>
      console.error(`CSP: ${event.violatedDirective} ${event.blockedURI}`));
  });
  await tab.setViewport(viewport);
  await tab.goto(url);
  await tab.waitForFunction(() => document.body.dataset.ready === 'true');
  return tab;
}

// ---- Files and the command line ----

function file(name, bytes) {
  const path = join(scratch, name);
  writeFileSync(path, bytes);
  return path;
}

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { maxBuffer: 1 << 28, ...options });
  if (result.error) throw result.error;
  return result;
}

// A picture drawn by GraphicsMagick: gm convert ARGS... scratch/NAME.
function draw(name, ...args) {
  const path = join(scratch, name);
  const result = run('gm', ['convert', ...args, path]);
  assert.equal(result.status, 0, `gm convert ${args.join(' ')}: ${result.stderr}`);
  return path;
}

// The command line's run on a file, named ./NAME in its folder as the page
// names it, or on standard input.
function commandLine(args, { path, input } = {}) {
  const words = path ? [...args, `./${path.split('/').pop()}`] : args;
  const result = run(native, words, { cwd: scratch, input });
  return { status: result.status, document: new Uint8Array(result.stdout), message: result.stderr.toString() };
}

// gm convert PICTURE pam:- | pbm2pntg ARGS...
function pipeline(picture, args) {
  const pam = run('gm', ['convert', picture, 'pam:-']);
  assert.equal(pam.status, 0, pam.stderr.toString());
  return commandLine(args, { input: pam.stdout });
}

// build/release/mac-disk (or $MAC_DISK) in a folder (the scratch folder by
// default), with the environment's additions; its standard output as bytes.
function macDisk(args, env = {}, cwd = scratch) {
  const result = run(macDiskProgram, args, { cwd, env: { ...process.env, ...env } });
  return { status: result.status, output: new Uint8Array(result.stdout), message: result.stderr.toString() };
}

// mac-disk's disk of documents ([{document, name}]), as the page's disk()
// names them: SOURCE_DATE_EPOCH=S mac-disk -s SIZE -l LABEL disk.dsk
// 1.mac:NAME1 2.mac:NAME2 ..., in a fresh folder. Resolves to {status,
// image (the disk's bytes, if made), message}.
function toolDisk(items, { size = 800, label = 'MacPaint', epoch }) {
  const folder = mkdtempSync(join(scratch, 'disk-'));
  const words = ['-s', String(size), '-l', label, 'disk.dsk'];
  items.forEach(({ document, name }, i) => {
    writeFileSync(join(folder, `${i + 1}.mac`), document);
    words.push(`${i + 1}.mac:${name}`);
  });
  const result = macDisk(words, { SOURCE_DATE_EPOCH: String(epoch) }, folder);
  const image = existsSync(join(folder, 'disk.dsk')) ? readFileSync(join(folder, 'disk.dsk')) : null;
  rmSync(folder, { recursive: true, force: true });
  return { ...result, image };
}

// The page's disk() on documents, in the given tab; resolves to {image} or
// {refusal: 'ErrorClass: message'}. The bytes go both ways in base64, which
// WebDriver BiDi carries far faster than an array of numbers.
async function pageDisk(tab, items, options = {}) {
  const outcome = await tab.evaluate(async (items, { epoch, ...options }) => {
    try {
      const image = await window.pbm2pntg.disk(items.map(({ document, name }) => ({ document: Uint8Array.fromBase64(document), name })),
        epoch === undefined ? options : { ...options, date: new Date(epoch * 1000) });
      return { image: image.toBase64() };
    } catch (error) {
      return { refusal: `${error.constructor.name}: ${error.message}` };
    }
  }, items.map(({ document, name }) => ({ document: Buffer.from(document).toString('base64'), name })), options);
  return outcome.image !== undefined ? { image: Buffer.from(outcome.image, 'base64') } : outcome;
}

// Text in Mac Roman, by iconv.
function macRoman(text) {
  const result = run('iconv', ['-f', 'UTF-8', '-t', 'MACINTOSH'], { input: Buffer.from(text) });
  assert.equal(result.status, 0, result.stderr.toString());
  return result.stdout;
}

// hfsutils in a fresh folder, with a HOME of its own for its notion of the
// mounted volume: hfs(COMMAND, ARGS...) runs one of its commands there and
// gives its output; done() unmounts.
function hfsutils() {
  const folder = mkdtempSync(join(scratch, 'hfs-'));
  const env = { ...process.env, HOME: folder };
  const hfs = (command, ...args) => {
    const result = run(command, args, { cwd: folder, env });
    assert.equal(result.status, 0, `${command} ${args.join(' ')}: ${result.stderr}`);
    return result.stdout;
  };
  return { folder, hfs, done: () => run('humount', [], { cwd: folder, env }) };
}

// A file of the mounted volume copied back raw by hcopy -r; the name's bytes
// (Mac Roman) go through a file, as a command-line word from here would be
// UTF-8.
function hcopyBack(folder, name) {
  writeFileSync(join(folder, 'name'), name);
  const result = run('sh', ['-c', 'hcopy -r ":$(cat name)" back.mac'], { cwd: folder, env: { ...process.env, HOME: folder } });
  assert.equal(result.status, 0, `hcopy -r: ${result.stderr}`);
  return readFileSync(join(folder, 'back.mac'));
}

// The command line's words for the options of convert() and picture():
// fit 'page' is --fit, 'enlarge' --fit=enlarge, 'none' no word.
function optionWords({ dither, fit, contrast, brightness, left, right, top, bottom } = {}) {
  const words = dither ? [`--dither=${dither}`] : [];
  if (fit === 'page') words.push('--fit');
  if (fit === 'enlarge') words.push('--fit=enlarge');
  if (contrast !== undefined) words.push(`--contrast=${contrast}`);
  if (brightness !== undefined) words.push(`--brightness=${brightness}`);
  for (const [flag, value] of [['-l', left], ['-r', right], ['-t', top], ['-b', bottom]]) {
    if (value !== undefined) words.push(flag, String(value));
  }
  return words;
}

// The page's interface, called in the tab: convert or picture on the bytes
// of a file (in base64 both ways, as in pageDisk).
async function inPage(method, path, options = {}) {
  const bytes = readFileSync(path).toString('base64');
  const result = await page.evaluate(
    async (method, bytes, options) => {
      const result = await window.pbm2pntg[method](Uint8Array.fromBase64(bytes), options);
      return { ...result, document: result.document.toBase64() };
    },
    method, bytes, { name: path.split('/').pop(), ...options });
  return { ...result, document: new Uint8Array(Buffer.from(result.document, 'base64')) };
}

// Unpacks a document into the page's pixels, 1 for black, checking that its
// rows take exactly ROW_BYTES bytes each.
function decode(document) {
  assert.ok(document.length > HEADER_BYTES, 'a document has a header and rows');
  const pixels = new Uint8Array(COLUMNS * ROWS);
  let at = HEADER_BYTES;
  for (let row = 0; row < ROWS; ++row) {
    const bytes = [];
    while (bytes.length < ROW_BYTES) {
      assert.ok(at < document.length, `row ${row} is cut short`);
      const n = document[at++];
      if (n < 128) {
        for (let i = 0; i <= n; ++i) bytes.push(document[at++]);
      } else if (n > 128) {
        const byte = document[at++];
        for (let i = 0; i < 257 - n; ++i) bytes.push(byte);
      }
    }
    assert.equal(bytes.length, ROW_BYTES, `row ${row} packs ${bytes.length} bytes`);
    bytes.forEach((byte, i) => {
      for (let bit = 0; bit < 8; ++bit) pixels[row * COLUMNS + i * 8 + bit] = (byte >> (7 - bit)) & 1;
    });
  }
  assert.equal(at, document.length, 'nothing follows the last row');
  return pixels;
}

// The smallest rectangle that holds every black pixel, or null.
function blackBox(pixels) {
  let box = null;
  for (let row = 0; row < ROWS; ++row) {
    for (let column = 0; column < COLUMNS; ++column) {
      if (!pixels[row * COLUMNS + column]) continue;
      box ??= { left: column, right: column, top: row, bottom: row };
      box.left = Math.min(box.left, column);
      box.right = Math.max(box.right, column);
      box.top = Math.min(box.top, row);
      box.bottom = Math.max(box.bottom, row);
    }
  }
  return box;
}

function countBlack(pixels, box) {
  let count = 0;
  for (let row = box.top; row <= box.bottom; ++row)
    for (let column = box.left; column <= box.right; ++column) count += pixels[row * COLUMNS + column];
  return count;
}

// Where the converter puts a width x height selection: centred, an odd
// leftover to the right and bottom.
function centred(width, height) {
  const left = Math.floor((COLUMNS - width) / 2);
  const top = Math.floor((ROWS - height) / 2);
  return { left, right: left + width - 1, top, bottom: top + height - 1 };
}

function sameBytes(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}: ${actual.length} bytes, not ${expected.length}`);
  assert.ok(Buffer.from(actual).equals(Buffer.from(expected)), `${what}: the bytes differ`);
}

// CRC-16/XMODEM as Python's binascii computes it.
function crcByPython(bytes) {
  const result = run('python3', ['-c', 'import binascii,sys; print(binascii.crc_hqx(sys.stdin.buffer.read(), 0))'], { input: bytes });
  assert.equal(result.status, 0, result.stderr.toString());
  return Number(result.stdout.toString());
}

// ---- The page as a person uses it ----

// Chooses a file through the page's file input and waits for its preview (or
// message).
async function choose(tab, path) {
  const shown = Number(await tab.evaluate(() => document.body.dataset.shown ?? 0));
  await (await tab.$('#file')).uploadFile(path);
  await tab.waitForFunction((n) => Number(document.body.dataset.shown ?? 0) > n, {}, shown);
}

// Does something that makes the page convert again and waits for it.
async function redraw(tab, action) {
  const shown = Number(await tab.evaluate(() => document.body.dataset.shown ?? 0));
  await action();
  await tab.waitForFunction((n) => Number(document.body.dataset.shown ?? 0) > n, {}, shown);
}

// Sets a control's value as typing or a drag does, with its input event.
function setValue(tab, selector, value) {
  return tab.$eval(selector, (control, value) => {
    control.value = value;
    control.dispatchEvent(new Event('input', { bubbles: true }));
  }, value);
}

// Does something that changes the disk's list or settings and waits until
// the page has looked at the disk again and has nothing more to do;
// resolves to what the disk's part of the page shows then.
async function settled(tab, action) {
  const looks = Number(await tab.evaluate(() => document.body.dataset.disk ?? 0));
  await action();
  await tab.waitForFunction((n) => Number(document.body.dataset.disk ?? 0) > n && document.body.dataset.busy === 'false', {}, looks);
  return diskShown(tab);
}

async function diskShown(tab) {
  return tab.evaluate(() => ({
    items: [...document.querySelectorAll('#disk-items .item')].map((item) => ({
      file: item.querySelector('.file').textContent,
      name: item.querySelector('input').value,
      note: item.querySelector('.refusal').textContent,
      shown: item.querySelector('.show').getAttribute('aria-pressed') === 'true',
      invalid: item.querySelector('input').getAttribute('aria-invalid') === 'true',
    })),
    room: document.getElementById('disk-room').textContent,
    message: document.getElementById('disk-message').textContent,
    saveable: !document.getElementById('save-disk').disabled,
  }));
}

// The room line for documents on a disk image, from what mac-disk --list
// says of it: the documents' blocks, and its free bytes less the 8 KiB that
// the Finder's desktop file takes.
function roomLine(image, documents) {
  const path = file('listed.dsk', image);
  const listing = macDisk(['--list', path]);
  assert.equal(listing.status, 0, listing.message);
  const free = Number(Buffer.from(listing.output).toString().match(/^free: (\d+) bytes$/m)[1]);
  const used = documents.reduce((sum, document) => sum + Math.ceil(document.length / 512) * 512, 0);
  const room = free - format.DESKTOP_RESERVE_BYTES;
  const count = documents.length === 1 ? '1 document takes' : `${documents.length} documents take`;
  return `${count} ${Math.ceil(used / 1024)} KiB; ${Math.floor(room / 1024)} KiB of ${Math.floor((used + room) / 1024)} KiB ${room >= 2048 ? 'are' : 'is'} left.`;
}

// The seconds since 1970 of a disk's creation date, which the page sets in
// UTC: its MDB's drCrDate, in seconds since 1904.
function createdEpoch(image) {
  return image.readUInt32BE(1024 + 2) - 24107 * 86400;
}

// The preview as the page's pixels, 1 for black (in base64, as in pageDisk).
async function previewPixels(tab) {
  const pixels = await tab.evaluate(() => {
    const canvas = document.getElementById('preview');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const out = new Uint8Array(data.length / 4);
    for (let i = 0; i < data.length; i += 4) out[i / 4] = data[i] < 128 ? 1 : 0;
    return out.toBase64();
  });
  return new Uint8Array(Buffer.from(pixels, 'base64'));
}

async function shown(tab) {
  return tab.evaluate(() => ({
    status: document.getElementById('status').textContent,
    messages: document.getElementById('messages').textContent,
    saveable: !document.getElementById('save-mac').disabled && !document.getElementById('save-bin').disabled,
  }));
}

// Lets the tab save downloads into a fresh folder; resolves to its path.
async function downloadsInto(tab) {
  const folder = mkdtempSync(join(scratch, 'downloads-'));
  await allowDownloads(tab, folder);
  return folder;
}

async function downloaded(folder, name) {
  const path = join(folder, name);
  for (let i = 0; i < 100; ++i) {
    if (downloadDone(folder, name)) return readFileSync(path);
    await new Promise((done) => setTimeout(done, 50));
  }
  assert.fail(`no ${name} was saved; the folder holds ${readdirSync(folder).join(', ') || 'nothing'}`);
}

// ---- The tests ----

describe('the same bytes as the command line', () => {
  const straight = [
    { name: 'the sample, whole', input: 'examples/sample.pbm', options: {} },
    { name: 'its right half below row 50', input: 'examples/sample.pbm', options: { left: 160, top: 50 } },
    { name: 'a 6 x 4 detail of the plain F', input: 'examples/f.pbm', options: { left: 1, right: 6, top: 3, bottom: 6 } },
  ];
  for (const { name, input, options } of straight) {
    test(`a PBM straight through: ${name}`, async () => {
      const path = join(top, input);
      const expected = commandLine(optionWords(options), { path: file(input.split('/').pop(), readFileSync(path)) });
      assert.equal(expected.status, 0, expected.message);
      const actual = await inPage('convert', path, options);
      assert.equal(actual.status, 0, actual.message);
      assert.equal(actual.message, '');
      sameBytes(actual.document, expected.document, input);
    });
  }

  // Greymaps, pixmaps and PAM go to the converter as they are, through
  // convert() and through picture() alike.
  const grey = [
    { name: 'a PGM', file: 'ramp.pgm', args: ['-size', '300x200', 'gradient:white-black', '-depth', '8'] },
    { name: 'a 16-bit PGM', file: 'ramp16.pgm', args: ['-size', '300x200', 'gradient:white-black', '-depth', '16'] },
    { name: 'a PPM', file: 'colours.ppm', args: ['-size', '300x200', 'gradient:red-blue', '-depth', '8'] },
    { name: 'a PAM', file: 'ramp.pam', args: ['-size', '300x200', 'gradient:white-black', '-depth', '8'] },
  ];
  for (const { name, file: fileName, args } of grey) {
    test(`${name} straight through, by each method`, async () => {
      const path = draw(fileName, ...args);
      for (const dither of METHODS) {
        const expected = commandLine([`--dither=${dither}`], { path });
        assert.equal(expected.status, 0, expected.message);
        const viaConvert = await inPage('convert', path, { dither });
        sameBytes(viaConvert.document, expected.document, `convert, ${dither}`);
        const viaPicture = await inPage('picture', path, { dither });
        sameBytes(viaPicture.document, expected.document, `picture, ${dither}`);
      }
    });
  }

  // Pictures that the browser decodes go as a PAM of their RGBA pixels, and
  // the converter makes them grey, composites them over white, fits them
  // and sets their tones: the page's document is the command line's for the
  // same picture, at any size. Only pixels neither transparent nor opaque
  // may differ, as a canvas keeps its colours multiplied by the opacity.
  const pictures = [
    {
      name: 'a grey PNG smaller than the page',
      file: 'grey.png',
      args: ['-size', '400x300', 'gradient:#ddd-#222', '-colorspace', 'Gray', '-fill', 'black', '-draw', 'circle 200,150 200,220',
        '-fill', 'white', '-draw', 'rectangle 20,20 120,80', '+profile', '*', '-strip', '-depth', '8', '-type', 'Grayscale'],
      settings: [{}, { fit: 'enlarge' }, { fit: 'none', contrast: -20 }],
    },
    {
      name: 'a colour PNG larger than the page',
      file: 'colour.png',
      args: ['-size', '1000x800', 'gradient:#f80-#04c', '-fill', '#3a6', '-draw', 'circle 500,400 500,700',
        '-fill', '#fe2', '-draw', 'polygon 0,0 300,0 0,500', '+profile', '*', '-depth', '8'],
      settings: [{}, { fit: 'enlarge', brightness: 15 }, { fit: 'none', left: 300, top: 100 }, { contrast: 40, brightness: -10, top: 50 }],
    },
    {
      name: 'a tall PNG with transparent parts',
      file: 'cutout.png',
      // Drawn without antialiasing, so that each pixel is transparent or
      // opaque.
      args: ['-size', '900x1500', 'xc:none', '+antialias', '-fill', '#248', '-draw', 'circle 450,700 450,1100', '-fill', '#c40',
        '-draw', 'rectangle 50,50 400,300', '-depth', '8'],
      settings: [{}, { fit: 'none' }],
    },
    {
      name: 'a PNG one pixel wide',
      file: 'thin-tall.png',
      args: ['-size', '1x3000', 'gradient:white-black', '-depth', '8'],
      settings: [{}],
    },
    {
      name: 'a PNG one pixel high',
      file: 'thin-wide.png',
      args: ['-size', '1x4000', 'gradient:white-black', '-rotate', '90', '-depth', '8'],
      settings: [{}],
    },
  ];
  for (const { name, file: fileName, args, settings } of pictures) {
    test(`${name}, as gm convert IN pam:- | pbm2pntg --fit --dither=M`, async () => {
      const png = draw(fileName, ...args);
      const cases = [...METHODS.map((dither) => ({ dither })), ...settings.map((options) => ({ dither: 'floyd-steinberg', ...options }))];
      for (const options of cases) {
        const fit = options.fit ?? 'page';
        const expected = pipeline(png, optionWords({ ...options, fit }));
        assert.equal(expected.status, 0, expected.message);
        const actual = await inPage('picture', png, options);
        assert.equal(actual.status, 0, actual.message);
        sameBytes(actual.document, expected.document, `${fileName}, ${JSON.stringify(options)}`);
      }
    });
  }

  // A JPEG whose pixels are stored turned, with an EXIF orientation that
  // says how to turn them back, as a phone stores a photo: the page turns
  // it upright, as the browser shows it and as the recipes' -auto-orient
  // does. The JPEG's own decoders may differ by a level here and there, so
  // the pages are held to each other within a few pixels, and a page left
  // on its side or upside down differs by thousands.
  test('a JPEG stored turned, with its EXIF orientation, comes out upright', async () => {
    const upright = draw('upright.png', '-size', '600x800', 'xc:white', '-fill', '#333', '-draw', 'rectangle 0,0 199,199',
      '-fill', '#999', '-draw', 'rectangle 400,500 599,799');
    for (const [orientation, turn] of [[6, '-90'], [3, '180'], [8, '90']]) {
      const stored = draw(`stored-${orientation}.jpg`, upright, '-rotate', turn, '-quality', '95');
      const bytes = readFileSync(stored);
      // APP1 after the start of the image: Exif, a big-endian TIFF header,
      // one entry, tag 0x0112 (Orientation), a SHORT.
      const exif = Buffer.from([0xff, 0xe1, 0x00, 0x22, ...Buffer.from('Exif\0\0MM\0\x2a\0\0\0\x08\0\x01', 'latin1'),
        0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, orientation, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00]);
      const turned = file(`turned-${orientation}.jpg`, Buffer.concat([bytes.subarray(0, 2), exif, bytes.subarray(2)]));
      const oriented = run('gm', ['convert', turned, '-auto-orient', 'pam:-']);
      assert.equal(oriented.status, 0, oriented.stderr.toString());
      const expected = decode(commandLine(['--dither=threshold', '--fit'], { input: oriented.stdout }).document);
      const actual = await inPage('picture', turned, { dither: 'threshold' });
      assert.equal(actual.status, 0, actual.message);
      const differing = decode(actual.document).reduce((count, pixel, i) => count + (pixel !== expected[i]), 0);
      assert.ok(differing < 200, `orientation ${orientation}: ${differing} pixels differ from gm convert -auto-orient`);
    }
  });

  test('without video frames to copy pixels from, through a canvas a tile at a time, the same bytes', async () => {
    const tab = await browser.newPage();
    await tab.evaluateOnNewDocument(() => {
      delete window.VideoFrame;
    });
    await tab.goto(server.url);
    await tab.waitForFunction(() => document.body.dataset.ready === 'true');
    // Wider than a tile and taller than a row of tiles, with transparent
    // parts.
    const png = draw('tiles.png', '-size', '5000x1700', 'xc:none', '+antialias', '-fill', '#fc8', '-draw', 'rectangle 0,0 4300,1100',
      '-fill', '#208', '-draw', 'circle 3500,1000 3500,1650', '-depth', '8');
    for (const options of [{ dither: 'atkinson' }, { dither: 'bayer', fit: 'none', left: 4090, top: 1020 }]) {
      const expected = pipeline(png, optionWords({ fit: 'page', ...options }));
      assert.equal(expected.status, 0, expected.message);
      const actual = await tab.evaluate(async (bytes, options) => {
        const result = await window.pbm2pntg.picture(new Uint8Array(bytes), options);
        return { ...result, document: [...result.document], frames: typeof VideoFrame };
      }, [...readFileSync(png)], options);
      assert.equal(actual.frames, 'undefined');
      assert.equal(actual.status, 0, actual.message);
      sameBytes(actual.document, expected.document, JSON.stringify(options));
    }
    await tab.close();
  });

  test('PPM and PBM bytes with the fit and the tones, through picture() and convert()', async () => {
    const ppm = draw('wide.ppm', '-size', '1300x500', 'gradient:#c33-#3c9', '-depth', '8');
    const pbm = join(top, 'examples/sample.pbm');
    const cases = [
      { path: ppm, options: { dither: 'atkinson' } },
      { path: ppm, options: { dither: 'bayer', fit: 'none', contrast: -20, brightness: 5 } },
      { path: ppm, options: { dither: 'threshold', fit: 'enlarge', left: 100, right: 400 } },
      // A bitmap takes the dither only with a fit or a tone, which need it.
      { path: pbm, options: { dither: 'atkinson' } },
      { path: pbm, options: { dither: 'atkinson', fit: 'enlarge', brightness: -30 } },
      { path: pbm, options: { dither: 'bayer', fit: 'none' }, words: [] },
    ];
    for (const { path, options, words } of cases) {
      const fit = options.fit ?? 'page';
      const expected = commandLine(words ?? optionWords({ ...options, fit }), { path });
      assert.equal(expected.status, 0, expected.message);
      const viaPicture = await inPage('picture', path, options);
      sameBytes(viaPicture.document, expected.document, `picture, ${JSON.stringify(options)}`);
      if (words) continue;
      const viaConvert = await inPage('convert', path, { ...options, fit });
      sameBytes(viaConvert.document, expected.document, `convert, ${JSON.stringify(options)}`);
    }
    // convert() without a fit gives no fit word, as before.
    sameBytes((await inPage('convert', ppm, { dither: 'atkinson' })).document,
      commandLine(['--dither=atkinson'], { path: ppm }).document, 'convert, no fit');
  });

  test('bad values: a fit is a RangeError, a tone the converter\'s own message', async () => {
    const ppm = draw('small.ppm', '-size', '30x20', 'xc:grey', '-depth', '8');
    for (const method of ['convert', 'picture']) {
      const refusal = await page.evaluate((method, bytes) => window.pbm2pntg[method](new Uint8Array(bytes), { fit: 'wide', dither: 'bayer' })
        .then(() => 'resolved', (error) => `${error.constructor.name}: ${error.message}`), method, [...readFileSync(ppm)]);
      assert.equal(refusal, 'RangeError: fit must be one of page, enlarge, none', method);
      for (const options of [{ contrast: 101 }, { brightness: '1e3' }, { contrast: 'x' }]) {
        const expected = commandLine(optionWords({ dither: 'bayer', fit: 'page', ...options }), { path: ppm });
        assert.equal(expected.status, 1);
        const actual = await inPage(method, ppm, { dither: 'bayer', fit: 'page', ...options });
        assert.deepEqual([actual.status, actual.message], [1, expected.message], `${method}, ${JSON.stringify(options)}`);
      }
    }
  });
});

describe('the fitted size', () => {
  // The size that picture() says the picture is fitted to, which the page
  // shows and the part counts in, is the size the converter fits it to: the
  // black box of a black picture dithered by threshold.
  const sizes = [
    [577, 720, 'page'], [576, 721, 'page'], [576, 720, 'page'], [1152, 1440, 'page'], [1440, 1800, 'page'],
    [1152, 5, 'page'], [5, 1440, 'page'], [1152, 3, 'page'], [1, 3000, 'page'], [4000, 1, 'page'], [1000, 1, 'page'],
    [2000, 2501, 'page'], [100, 50, 'enlarge'], [7, 9, 'enlarge'], [1, 1, 'enlarge'], [300, 200, 'page'], [900, 1000, 'none'],
  ];
  test('is the converter\'s, at the edges of its rule', async () => {
    for (const [width, height, fit] of sizes) {
      const pgm = draw(`black-${width}x${height}.pgm`, '-size', `${width}x${height}`, 'xc:black', '-depth', '8');
      const expected = commandLine(optionWords({ dither: 'threshold', fit }), { path: pgm });
      assert.equal(expected.status, 0, expected.message);
      const box = blackBox(decode(expected.document));
      const converter = [box.right - box.left + 1, box.bottom - box.top + 1];
      // At actual size a picture larger than the page is cut at its edges.
      const result = await inPage('picture', pgm, { dither: 'threshold', fit });
      const shown = [Math.min(result.width, COLUMNS), Math.min(result.height, ROWS)];
      assert.deepEqual(shown, converter, `${width} x ${height}, ${fit}: picture() says ${result.width} x ${result.height}`);
    }
  });
});

describe('fit and placement, on the decoded document', () => {
  // Black pictures by threshold: the black box is where the picture went.
  const cases = [
    { name: 'a wide picture larger than the page is fitted', size: [1200, 600], fit: 'page', box: centred(COLUMNS, COLUMNS / 2) },
    { name: 'a tall picture larger than the page is fitted', size: [500, 1000], fit: 'page', box: centred(ROWS / 2, ROWS) },
    { name: 'a smaller picture is centred at its size', size: [201, 99], fit: 'page', box: centred(201, 99) },
    { name: 'a smaller picture is enlarged where asked', size: [100, 50], fit: 'enlarge', box: centred(COLUMNS, COLUMNS / 2) },
    { name: 'at actual size a larger picture is cut at the page', size: [900, 1000], fit: 'none', box: centred(COLUMNS, ROWS) },
    {
      name: 'at actual size -l -r -t -b choose the part', size: [900, 1000], fit: 'none',
      part: { left: 800, right: 899, top: 900 }, box: centred(100, 100),
    },
  ];
  for (const { name, size, fit, part, box } of cases) {
    test(name, async () => {
      const [width, height] = size;
      const png = draw(`black-${width}x${height}.png`, '-size', `${width}x${height}`, 'xc:black');
      const result = await inPage('picture', png, { fit, dither: 'threshold', ...part });
      assert.equal(result.status, 0, result.message);
      const pixels = decode(result.document);
      assert.deepEqual(blackBox(pixels), box);
      const area = (box.right - box.left + 1) * (box.bottom - box.top + 1);
      assert.equal(countBlack(pixels, box), area, 'the picture is black all over');
    });
  }
});

describe('transparency', () => {
  test('a transparent PNG comes out white around its shape', async () => {
    // Transparent black around an opaque black disc, and a half-transparent
    // black band that comes out mid grey.
    const png = draw('disc.png', '-size', '200x200', 'xc:none', '-fill', 'black', '-draw', 'circle 100,100 100,160',
      '-fill', '#00000080', '-draw', 'rectangle 0,180 199,199');
    const result = await inPage('picture', png, { dither: 'threshold' });
    assert.equal(result.status, 0, result.message);
    const pixels = decode(result.document);
    const { left, top } = centred(200, 200);
    const at = (x, y) => pixels[(y + top) * COLUMNS + x + left];
    assert.deepEqual(blackBox(pixels), { left: left + 40, right: left + 160, top: top + 40, bottom: top + 160 });
    assert.equal(at(100, 100), 1, 'the disc is black');
    for (const [x, y] of [[0, 0], [199, 0], [0, 170], [30, 100], [100, 190]]) assert.equal(at(x, y), 0, `(${x}, ${y}) is white`);
    const band = await inPage('picture', png, { dither: 'bayer' });
    const banded = decode(band.document);
    let black = 0;
    for (let y = 181; y < 199; ++y) for (let x = 0; x < 200; ++x) black += banded[(y + top) * COLUMNS + x + left];
    assert.ok(black > 0.3 * 18 * 200 && black < 0.7 * 18 * 200, `the half-transparent band is grey: ${black} black`);
  });
});

describe('SVG', () => {
  // Black shapes by threshold: the black box is where the drawing went.
  const drawings = [
    { name: 'a size in pixels', svg: '<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"><rect width="200" height="100"/></svg>', size: [200, 100] },
    { name: 'a size in inches', svg: '<svg xmlns="http://www.w3.org/2000/svg" width="2in" height="1in"><rect width="100%" height="100%"/></svg>', size: [192, 96] },
    { name: 'a viewBox only, larger than the page', svg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 500"><rect width="1000" height="500"/></svg>', size: [576, 288] },
    { name: 'a width and a viewBox', svg: '<svg xmlns="http://www.w3.org/2000/svg" width="300" viewBox="0 0 3 1"><rect width="3" height="1"/></svg>', size: [300, 100] },
    { name: 'no size at all', svg: '<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg"><rect width="100%" height="100%"/></svg>', size: [300, 150] },
  ];
  test('an SVG takes its own size, or 300 x 150 where it gives none, and is fitted', async () => {
    for (const { name, svg, size } of drawings) {
      const path = file('drawing.svg', svg);
      const result = await inPage('picture', path, { dither: 'threshold' });
      assert.equal(result.status, 0, `${name}: ${result.message}`);
      assert.deepEqual([result.width, result.height], size, name);
      assert.deepEqual(blackBox(decode(result.document)), centred(...size), name);
    }
  });

  test('an SVG is drawn at its fitted size, its curves drawn there rather than scaled up', async () => {
    // A disc that fills a drawing of 10 x 10, enlarged to 576 x 576: each
    // row's black run is the disc's chord there, within a pixel or two.
    const disc = file('disc.svg', '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><circle cx="5" cy="5" r="5"/></svg>');
    const result = await inPage('picture', disc, { fit: 'enlarge', dither: 'threshold' });
    assert.equal(result.status, 0, result.message);
    assert.deepEqual([result.width, result.height], [COLUMNS, COLUMNS]);
    const pixels = decode(result.document);
    const { top: first } = centred(COLUMNS, COLUMNS);
    const radius = COLUMNS / 2;
    for (let y = 0; y < COLUMNS; ++y) {
      let black = 0;
      for (let x = 0; x < COLUMNS; ++x) black += pixels[(first + y) * COLUMNS + x];
      // The chords at the row's top and bottom edges.
      const chords = [y, y + 1].map((edge) => 2 * Math.sqrt(Math.max(0, radius ** 2 - (edge - radius) ** 2)));
      const [least, most] = [Math.min(...chords) - 2, Math.max(...chords) + 2];
      assert.ok(black >= least && black <= most, `row ${y}: ${black} black pixels, not ${least.toFixed(1)} to ${most.toFixed(1)}`);
    }
  });

  test('the page takes an SVG chosen, within its content security policy', async () => {
    const tab = await open();
    const path = file('chosen.svg', '<svg xmlns="http://www.w3.org/2000/svg" width="800" height="400"><circle cx="400" cy="200" r="150" fill="#555"/></svg>');
    await choose(tab, path);
    assert.match((await shown(tab)).status, /^chosen\.svg: 800 × 400, fitted to 576 × 288, dithered by /);
    assert.deepEqual(await previewPixels(tab), decode((await inPage('picture', path, {})).document));
    assert.match(await tab.$eval('#file', (input) => input.accept), /(^|,)image\/svg\+xml(,|$)/);
    assert.deepEqual(tab.problems, []);
    await tab.close();
  });
});

describe('MacBinary', () => {
  // Names as mac-disk takes them: Mac Roman, at most 31 bytes of it.
  const names = ['Sample page', 'Café été', 'A name of thirty-one bytes, ok.'];
  for (const given of names) {
    test(`the bytes of mac-disk --macbinary, which hcopy -m takes onto an HFS disk and back: ${given}`, async () => {
      const document = commandLine([join(top, 'examples/sample.pbm')]).document;
      const moment = Date.UTC(2026, 0, 2, 3, 4, 5);
      const bin = await page.evaluate(async (document, name, moment) =>
        [...await window.pbm2pntg.macbinary(new Uint8Array(document), name, { date: new Date(moment) })],
        [...document], given, moment);
      const bytes = Buffer.from(bin);
      writeFileSync(join(scratch, '1.mac'), document);
      const tool = macDisk(['--macbinary', `1.mac:${given}`], { SOURCE_DATE_EPOCH: String(moment / 1000) });
      assert.equal(tool.status, 0, tool.message);
      sameBytes(bytes, tool.output, 'mac-disk --macbinary');
      const name = macRoman(given);
      assert.equal(bytes.length % 128, 0, 'padded to 128');
      assert.equal(bytes.length, 128 + Math.ceil(document.length / 128) * 128);
      assert.equal(bytes[0], 0);
      assert.equal(bytes[1], name.length);
      assert.ok(bytes.subarray(2, 2 + name.length).equals(name), 'the name in Mac Roman');
      assert.equal(bytes.toString('latin1', 65, 73), 'PNTGMPNT');
      assert.equal(bytes.readUInt32BE(83), document.length);
      assert.equal(bytes.readUInt32BE(87), 0, 'no resource fork');
      // The moment in UTC, in seconds since 1904: 24107 days before 1970.
      assert.equal(bytes.readUInt32BE(91), moment / 1000 + 24107 * 86400, 'created');
      assert.equal(bytes.readUInt32BE(95), bytes.readUInt32BE(91), 'modified');
      assert.equal(bytes[122], 129);
      assert.equal(bytes[123], 129);
      assert.equal(bytes.readUInt16BE(124), crcByPython(bytes.subarray(0, 124)));
      assert.ok(bytes.subarray(128, 128 + document.length).equals(Buffer.from(document)));
      assert.ok(bytes.subarray(128 + document.length).every((byte) => byte === 0), 'zeros after the data');

      const { folder, hfs, done } = hfsutils();
      writeFileSync(join(folder, 'page.bin'), bytes);
      writeFileSync(join(folder, 'disk.dsk'), Buffer.alloc(800 * 1024));
      hfs('hformat', '-l', 'Pictures', 'disk.dsk');
      try {
        hfs('hcopy', '-m', 'page.bin', ':');
        const listing = hfs('hls', '-l');
        const line = Buffer.concat([Buffer.from(' '), name, Buffer.from('\n')]);
        assert.ok(listing.includes(line) && /^f  PNTG\/MPNT /.test(listing.toString('latin1')),
          `hls -l shows no PNTG/MPNT file of that name: ${listing.toString('latin1')}`);
        sameBytes(hcopyBack(folder, name), document, 'hcopy -r');
      } finally {
        done();
      }
    });
  }

  test('a name that mac-disk refuses rejects with its message', async () => {
    const document = commandLine([join(top, 'examples/sample.pbm')]).document;
    writeFileSync(join(scratch, '1.mac'), document);
    for (const name of ['A name far longer than thirty-one letters', 'Snow ☃']) {
      const tool = macDisk(['--macbinary', `1.mac:${name}`]);
      assert.equal(tool.status, 1);
      const outcome = await page.evaluate((document, name) =>
        window.pbm2pntg.macbinary(new Uint8Array(document), name).then(() => 'resolved', (error) => `${error.constructor.name}: ${error.message}`),
        [...document], name);
      assert.equal(outcome, `Error: ${tool.message.replace(/\n$/, '')}`);
    }
  });
});

describe('disks', () => {
  // The documents of the examples and of a grey picture, by the command line.
  const documents = () => {
    const ramp = draw('disk-ramp.pgm', '-size', '400x300', 'gradient:white-black', '-depth', '8');
    return [
      { document: commandLine([join(top, 'examples/sample.pbm')]).document, name: 'Sample page' },
      { document: commandLine([join(top, 'examples/f.pbm')]).document, name: 'Café été' },
      { document: commandLine(['--dither=bayer', ramp]).document, name: 'A ramp, 1/2 grey' },
    ];
  };
  const epoch = Date.UTC(2026, 0, 2, 3, 4, 5) / 1000;

  for (const { size, label } of [{ size: 800, label: 'MacPaint' }, { size: 1440, label: 'Pictures' }]) {
    test(`disk() gives mac-disk's bytes, which hfsutils reads back: ${size} KiB, ${label}`, async () => {
      const items = documents();
      const options = size === 800 ? { epoch } : { size, label, epoch };
      const { image, refusal } = await pageDisk(page, items, options);
      assert.equal(refusal, undefined);
      assert.equal(image.length, size * 1024);
      const tool = toolDisk(items, { size, label, epoch });
      assert.equal(tool.status, 0, tool.message);
      sameBytes(image, tool.image, `mac-disk -s ${size} -l ${label}`);

      const { folder, hfs, done } = hfsutils();
      writeFileSync(join(folder, 'page.dsk'), image);
      try {
        hfs('hmount', 'page.dsk');
        assert.ok(hfs('hvol').includes(Buffer.concat([Buffer.from('Volume name is "'), macRoman(label), Buffer.from('"')])),
          'the volume has its label');
        const listing = hfs('hls', '-l');
        for (const { document, name } of items) {
          const line = listing.toString('latin1').split('\n').find((text) => text.endsWith(` ${macRoman(name).toString('latin1')}`));
          assert.ok(line, `hls -l lists no ${name}: ${listing.toString('latin1')}`);
          assert.match(line, new RegExp(`^f  PNTG/MPNT +0 +${document.length} `), line);
          sameBytes(hcopyBack(folder, macRoman(name)), document, `hcopy -r ${name}`);
        }
      } finally {
        done();
      }
    });
  }

  test('a refusal rejects with mac-disk\'s own message', async () => {
    const [sample, f] = documents();
    const large = commandLine(['--dither=atkinson', draw('disk-large.pgm', '-size', '576x720', 'gradient:white-black', '-depth', '8')]).document;
    const cases = [
      { name: 'a name given twice', items: [sample, { ...f, name: 'SAMPLE PAGE' }] },
      { name: 'a name longer than 31 bytes', items: [{ ...sample, name: 'A name far longer than thirty-one letters' }] },
      { name: 'a name Mac Roman cannot write', items: [{ ...sample, name: 'Snow ☃' }] },
      { name: 'a label of 28 bytes', items: [sample], options: { label: 'A label of twenty-eight byte' } },
      { name: 'a size of 400 KiB', items: [sample], options: { size: 400 } },
      { name: 'bytes that are not a document', items: [{ document: Buffer.from('no MacPaint here'), name: 'Text' }] },
      { name: 'no document', items: [] },
      {
        name: 'documents that do not fit on 800 KiB',
        items: Array.from({ length: 24 }, (_, i) => ({ document: large, name: `Page ${i + 1}` })),
      },
    ];
    for (const { name, items, options = {} } of cases) {
      const tool = toolDisk(items, { ...options, epoch });
      assert.equal(tool.status, 1, `${name}: mac-disk made the disk`);
      assert.match(tool.message, /^mac-disk: .*\n$/);
      const { refusal } = await pageDisk(page, items, { ...options, epoch });
      assert.equal(refusal, `Error: ${tool.message.replace(/\n$/, '')}`, name);
    }
    // What DOCUMENT:NAME cannot carry, in the words of mac-disk's library.
    for (const [name, message] of [['a:b', 'the name "a:b" holds a colon, which separates names'], ['', 'the name is empty']]) {
      assert.equal((await pageDisk(page, [{ ...sample, name }])).refusal, `Error: mac-disk: ${message}`);
      const bin = await page.evaluate((document, name) => window.pbm2pntg.macbinary(new Uint8Array(document), name)
        .then(() => 'resolved', (error) => error.message), [...sample.document], name);
      assert.equal(bin, `mac-disk: ${message}`);
    }
  });

  test('disk() dates the disk now by default, in UTC', async () => {
    const [sample] = documents();
    const before = Math.floor(Date.now() / 1000);
    const { image } = await pageDisk(page, [sample]);
    const after = Math.ceil(Date.now() / 1000);
    const created = image.readUInt32BE(1024 + 2) - 24107 * 86400;
    assert.ok(created >= before && created <= after, `created at ${created}, not between ${before} and ${after}`);
  });

  test('without its WebAssembly, disk() and macbinary() reject and say why', async () => {
    const tab = await open();
    await tab.setRequestInterception(true);
    tab.on('request', (request) => {
      if (new URL(request.url()).pathname === '/mac-disk.wasm') request.respond({ status: 404 });
      else request.continue();
    });
    const [sample] = documents();
    assert.match((await pageDisk(tab, [sample])).refusal, /^Error: mac-disk\.wasm: 404/);
    const bin = await tab.evaluate((document) => window.pbm2pntg.macbinary(new Uint8Array(document), 'Page')
      .then(() => 'resolved', (error) => error.message), [...sample.document]);
    assert.match(bin, /^mac-disk\.wasm: 404/);
    await tab.close();
  });
});

describe('names on the Mac', () => {
  // What macName() makes of a file's name for the disk and for MacBinary:
  // the characters that Mac Roman lacks dropped, the name cut at 31 bytes
  // without the spaces the cut leaves, and 'Picture' where nothing is left.
  const cases = [
    ['a plain name', 'Sunset', 'Sunset'],
    ['emoji, one with a variation selector', '🌅 Sunset at the beach 🏖️', 'Sunset at the beach'],
    ['a family emoji of joined characters', '👨‍👩‍👧', 'Picture'],
    ['CJK alone', '富士山', 'Picture'],
    ['CJK and digits', '富士山 2024', '2024'],
    ['a dropped character between spaces', 'Snow ☃ ☃ day', 'Snow day'],
    ['accents written apart, which NFC composes', 'Cafe\u0301 e\u0301te\u0301, A\u030a', 'Café été, Å'],
    ['an accent that composes with nothing', 'Iq\u0303bal', 'Iqbal'],
    ['a colon', 'Lunch at 12:30', 'Lunch at 12-30'],
    ['control characters', 'Two\tlines\nand a bell\u0007', 'Two lines and a bell'],
    ['40 characters', 'A name of forty characters, cut at 31 b', 'A name of forty characters, cut'],
    ['the 31st byte before spaces', 'Thirty bytes, then spaces, ok  +   more', 'Thirty bytes, then spaces, ok'],
    ['emoji that would take the room of 31', `${'☃'.repeat(40)}Snowmen`, 'Snowmen'],
    ['all spaces', '     ', 'Picture'],
    ['nothing', '', 'Picture'],
    ['spaces and a period in front', ' .hidden', 'hidden'],
    ['a .mac document\'s stem', 'Holiday.final.mac', 'Holiday.final'],
    ['a .mac document\'s stem, long', 'The view from the top of the hill, at noon.mac', 'The view from the top of the hi'],
    ['a .mac file with no stem', '.mac', 'mac'],
  ];

  test('macName() keeps what Mac Roman has and 31 bytes of it, names that mac-disk takes and writes as they are', async () => {
    const made = await page.evaluate(async (texts) => {
      const { macName, stem } = await import('/names.js');
      // Every character of Mac Roman above ASCII, 31 at a time, stays.
      const high = new TextDecoder('macintosh').decode(Uint8Array.from({ length: 128 }, (_, i) => 128 + i));
      const chunks = Array.from({ length: 5 }, (_, i) => high.slice(31 * i, 31 * i + 31));
      return {
        names: texts.map((text) => macName(text.endsWith('.mac') ? stem(text) : text)),
        high: chunks.map((chunk) => [chunk, macName(chunk)]),
      };
    }, cases.map(([, text]) => text));
    assert.deepEqual(cases.map(([what, text], i) => [what, text, made.names[i]]), cases);
    for (const [chunk, name] of made.high) assert.equal(name, chunk);

    // Onto one disk, each name once (as a Mac compares them), by the
    // release mac-disk and by the page; hfsutils lists each name's bytes.
    const document = commandLine([join(top, 'examples/sample.pbm')]).document;
    const seen = new Set();
    const items = [];
    const bytes = [];
    const add = (name, macBytes) => {
      if (seen.has(name.toLowerCase())) return;
      seen.add(name.toLowerCase());
      items.push({ document, name });
      bytes.push(macBytes);
    };
    for (const name of made.names) add(name, macRoman(name));
    made.high.forEach(([chunk], i) => add(chunk, Buffer.from(Array.from({ length: chunk.length }, (_, j) => 128 + 31 * i + j))));
    const epoch = Date.UTC(2026, 5, 7) / 1000;
    const tool = toolDisk(items, { size: 1440, epoch });
    assert.equal(tool.status, 0, tool.message);
    sameBytes((await pageDisk(page, items, { size: 1440, epoch })).image, tool.image, 'the disk of every name');
    const { folder, hfs, done } = hfsutils();
    writeFileSync(join(folder, 'names.dsk'), tool.image);
    try {
      hfs('hmount', 'names.dsk');
      const listing = hfs('hls', '-l');
      items.forEach(({ name }, i) => {
        assert.ok(listing.includes(Buffer.concat([Buffer.from(' '), bytes[i], Buffer.from('\n')])), `hls -l lists no ${name}`);
      });
    } finally {
      done();
    }
  });
});

describe('MacPaint documents opened as they are', () => {
  // A document by the release pbm2pntg, and the release mac-disk's
  // MacBinary file of it, named in its header as given.
  const made = (name = 'Ramp at dusk') => {
    const ramp = draw('opened-ramp.pgm', '-size', '400x300', 'gradient:white-black', '-depth', '8');
    const document = commandLine(['--dither=bayer', ramp]).document;
    writeFileSync(join(scratch, 'opened.mac'), document);
    const tool = macDisk(['--macbinary', `opened.mac:${name}`], { SOURCE_DATE_EPOCH: '0' });
    assert.equal(tool.status, 0, tool.message);
    return { document, bin: Buffer.from(tool.output) };
  };
  // A MacBinary header changed, and its CRC made again.
  const rewrapped = (bin, change) => {
    const bytes = Buffer.from(bin);
    change(bytes);
    bytes.writeUInt16BE(crcByPython(bytes.subarray(0, 124)), 124);
    return bytes;
  };
  // The seconds since 1970 of a MacBinary file's creation date.
  const binEpoch = (bin) => bin.readUInt32BE(91) - 24107 * 86400;

  test('a file is taken as a document where mac-disk takes it as one, and is the document that mac-disk finds in it', async () => {
    const { document, bin } = made();
    const white = Buffer.concat([Buffer.alloc(HEADER_BYTES), Buffer.from(Array.from({ length: ROWS }, () => [0xb9, 0x00]).flat())]);
    const longName = 'A header name of forty bytes, all there!';
    const cases = [
      ['a document by pbm2pntg', document, 'document'],
      ['a white page, a run a row', white, 'document'],
      ['a document with bytes after its rows', Buffer.concat([document, Buffer.from('and more')]), 'document'],
      ['a document a byte short', document.subarray(0, document.length - 1), null],
      ['a document of version 2, with patterns', Buffer.concat([Buffer.from([0, 0, 0, 2]), Buffer.alloc(304, 0xaa), document.subarray(308)]), 'document'],
      ['a header of version 1', Buffer.concat([Buffer.from([0, 0, 0, 1]), document.subarray(4)]), null],
      ['1024 zero bytes', Buffer.alloc(1024), null],
      ['a MacBinary file by mac-disk', bin, 'macbinary'],
      ['a MacBinary file with a CRC a bit off', Buffer.concat([bin.subarray(0, 125), Buffer.from([bin[125] ^ 1]), bin.subarray(126)]), null],
      ['a first-version MacBinary file, no CRC', Buffer.concat([bin.subarray(0, 99), Buffer.alloc(29), bin.subarray(128)]), 'macbinary'],
      ['a MacBinary file with a name of 40 bytes', rewrapped(bin, (bytes) => {
        bytes[1] = longName.length;
        bytes.write(longName, 2, 'latin1');
      }), 'macbinary'],
      ['a MacBinary file holding text', rewrapped(Buffer.concat([bin.subarray(0, 128), Buffer.from('no MacPaint here')]), (bytes) => bytes.writeUInt32BE(16, 83)), null],
      ['a MacBinary file cut in its data fork', bin.subarray(0, 128 + 1000), null],
      ['a PBM', readFileSync(join(top, 'examples/sample.pbm')), null],
      ['a PNG', readFileSync(draw('opened.png', '-size', '64x64', 'xc:black')), null],
    ];
    const opened = await page.evaluate(async (cases) => {
      const out = [];
      for (const [, bytes] of cases) {
        const result = await window.pbm2pntg.openDocument(new Uint8Array(bytes), 'file.mac');
        out.push(result && { ...result, document: [...result.document] });
      }
      return out;
    }, cases.map(([what, bytes]) => [what, [...bytes]]));
    assert.deepEqual(cases.map(([what], i) => [what, opened[i]?.kind ?? null]), cases.map(([what, , kind]) => [what, kind]));
    cases.forEach(([what, bytes], i) => {
      const path = file('opened-case', bytes);
      const tool = macDisk(['--macbinary', `${path}:X`]);
      assert.equal(tool.status === 0, opened[i] !== null, `${what}: mac-disk ${tool.status === 0 ? 'takes' : 'refuses'} it`);
      if (tool.status === 0) sameBytes(opened[i].document, tool.output.subarray(128, 128 + Buffer.from(tool.output).readUInt32BE(83)), what);
    });
    assert.deepEqual(opened.map((result) => result?.name).filter(Boolean),
      ['file', 'file', 'file', 'file', 'Ramp at dusk', 'Ramp at dusk', 'A header name of forty bytes, a']);
    // disk(), as mac-disk, takes a MacBinary file for its document.
    const disks = await Promise.all([bin, document].map((bytes) => pageDisk(page, [{ document: bytes, name: 'Ramp' }], { epoch: 0 })));
    sameBytes(disks[0].image, disks[1].image, 'a disk of the MacBinary file');
  });

  test('a .mac cut short and a .bin whose CRC is off: the page says they do not open, in its words and mac-disk\'s', async () => {
    const tab = await open();
    const { document, bin } = made();
    const files = [
      file('cut.mac', document.subarray(0, document.length - 10)),
      file('damaged.bin', Buffer.concat([bin.subarray(0, 125), Buffer.from([bin[125] ^ 1]), bin.subarray(126)])),
    ];
    for (const path of files) {
      const name = path.split('/').pop();
      await choose(tab, path);
      const after = await shown(tab);
      const tool = macDisk(['--macbinary', `${name}:X`]);
      assert.notEqual(tool.status, 0, `mac-disk takes ${name}`);
      assert.equal(after.status, `${name}: not a whole MacPaint document.`);
      assert.equal(after.messages, `${name} starts as a MacPaint document or a MacBinary file holding one, but it does not `
        + 'open as one: it may be cut short or damaged. The page opens a document whose 720 rows all unpack, or a MacBinary '
        + `file holding one, with its header whole.\n${tool.message}`);
      assert.equal(after.saveable, false);
    }
    assert.deepEqual(tab.problems, []);
    await tab.close();
  });

  test('a .mac and a .bin are shown as they are, saved again as mac-disk saves them and put on its disk', async () => {
    const tab = await open();
    const folder = await downloadsInto(tab);
    const { document, bin } = made();
    const mac = file('Holiday.mac', document);
    const wrapped = file('wrapped.bin', bin);
    const f = join(top, 'examples/f.pbm');
    let disk = await settled(tab, async () => (await tab.$('#file')).uploadFile(mac, wrapped, f));
    assert.deepEqual(disk.items.map(({ file, name, shown }) => [file, name, shown]),
      [['Holiday.mac', 'Holiday', true], ['wrapped.bin', 'Ramp at dusk', false], ['f.pbm', 'f', false]]);
    // The document's own page; the settings for converting disabled, and
    // said to be, the Zoom not.
    const state = () => tab.evaluate(() => ({
      disabled: [...document.querySelectorAll('#settings fieldset')].map((fieldset) => [fieldset.querySelector('legend').textContent, fieldset.disabled]),
      note: !document.getElementById('as-is').hidden,
    }));
    assert.deepEqual(await previewPixels(tab), decode(document));
    assert.equal((await shown(tab)).status, 'Holiday.mac: a MacPaint document, shown as it is.');
    let settings = await state();
    assert.ok(settings.disabled.every(([legend, disabled]) => disabled === (legend !== 'Zoom')), JSON.stringify(settings.disabled));
    assert.equal(settings.note, true);
    await tab.click('#save-mac');
    sameBytes(await downloaded(folder, 'Holiday.mac'), document, 'Holiday.mac saved again');
    await tab.click('#save-bin');
    let saved = await downloaded(folder, 'Holiday.bin');
    sameBytes(saved, macDisk(['--macbinary', mac], { SOURCE_DATE_EPOCH: String(binEpoch(saved)) }).output, 'mac-disk --macbinary Holiday.mac');

    await redraw(tab, () => tab.click('.item:nth-child(2) .show'));
    assert.deepEqual(await previewPixels(tab), decode(document));
    assert.equal((await shown(tab)).status,
      'wrapped.bin: a MacBinary file holding a MacPaint document, named “Ramp at dusk” in its header, shown as it is.');
    await tab.click('#save-bin');
    saved = await downloaded(folder, 'wrapped.bin');
    sameBytes(saved, macDisk(['--macbinary', wrapped], { SOURCE_DATE_EPOCH: String(binEpoch(saved)) }).output, 'mac-disk --macbinary wrapped.bin');
    await tab.click('#save-mac');
    sameBytes(await downloaded(folder, 'wrapped.mac'), document, 'the data fork of wrapped.bin');

    // A converted picture shown again takes its settings back.
    await redraw(tab, () => tab.click('.item:nth-child(3) .show'));
    settings = await state();
    assert.ok(settings.disabled.every(([, disabled]) => !disabled), JSON.stringify(settings.disabled));
    assert.equal(settings.note, false);
    assert.deepEqual(await previewPixels(tab), decode(commandLine([f]).document));

    // The disk of all three is the one that mac-disk makes of the files
    // themselves, named by their stems and the MacBinary header.
    await tab.click('#save-disk');
    const image = await downloaded(folder, 'MacPaint.dsk');
    const tool = macDisk(['tool.dsk', mac, wrapped, file('f.mac', commandLine([f]).document)], { SOURCE_DATE_EPOCH: String(createdEpoch(image)) });
    assert.equal(tool.status, 0, tool.message);
    sameBytes(image, readFileSync(join(scratch, 'tool.dsk')), 'mac-disk tool.dsk Holiday.mac wrapped.bin f.mac');
    rmSync(join(scratch, 'tool.dsk'));

    // Pictures added while a document is shown convert with the form's
    // settings, the one shown and the one after it, and a .bin dropped
    // opens as it is.
    await redraw(tab, () => tab.click('.item:nth-child(1) .show'));
    const ramp = draw('opened-next.pgm', '-size', '300x200', 'gradient:white-black', '-depth', '8');
    const sample = join(top, 'examples/sample.pbm');
    await settled(tab, async () => (await tab.$('#file')).uploadFile(ramp, sample));
    assert.deepEqual(await previewPixels(tab), decode(commandLine([`--dither=${METHODS[0]}`, ramp]).document));
    await redraw(tab, () => tab.click('.item:nth-child(5) .show'));
    assert.deepEqual(await previewPixels(tab), decode(commandLine([sample]).document));
    disk = await settled(tab, () => tab.evaluate((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.bin'));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, [...rewrapped(bin, (bytes) => {
      bytes[1] = 7;
      bytes.write('Dropped', 2, 'latin1');
    })]));
    assert.deepEqual(disk.items.at(-1), { file: 'dropped.bin', name: 'Dropped', note: '', shown: true, invalid: false });
    assert.deepEqual(await previewPixels(tab), decode(document));
    assert.equal(disk.saveable, true, disk.message);
    assert.deepEqual(tab.problems, []);
    await tab.close();
  });
});

describe('errors', () => {
  const bad = [
    { name: 'a text file', file: 'notes.txt', bytes: () => Buffer.from('Dear diary,\nno picture today.\n') },
    {
      name: 'a truncated PNG',
      file: 'cut.png',
      // Cut in its pixels, which Chromium refuses to decode; Firefox draws
      // such a PNG as far as it goes, and refuses one cut in its header.
      bytes: () => readFileSync(draw('whole.png', '-size', '300x200', 'gradient:white-black')).subarray(0, browserName === 'firefox' ? 24 : 300),
    },
    { name: 'a PGM with a bad header', file: 'bad.pgm', bytes: () => Buffer.from('P5\n300 x200\n255\n') },
  ];
  // What the page says of bytes that neither the browser nor the converter
  // reads, above the converter's line.
  const undecodable = (name) => `This browser cannot decode ${name} as a picture, and the converter cannot read it either. `
    + 'The page takes PNG, JPEG, GIF, WebP, BMP, AVIF and SVG pictures, as far as the browser decodes them, and PBM, PGM, PPM and PAM files.\n';
  for (const { name, file: fileName, bytes } of bad) {
    test(`${name} shows the converter's message, and a good picture converts after it`, async () => {
      const path = file(fileName, bytes());
      // The page dithers by its default method, the first, and fits the
      // page.
      const expected = commandLine([`--dither=${METHODS[0]}`, '--fit'], { path });
      assert.equal(expected.status, 1);
      assert.match(expected.message, /^pbm2pntg: /);
      await choose(page, path);
      const after = await shown(page);
      const own = fileName.endsWith('.pgm') ? '' : undecodable(fileName);
      assert.equal(after.messages, own + expected.message);
      assert.equal(after.saveable, false, 'nothing to save');
      await choose(page, join(top, 'examples/sample.pbm'));
      const good = await shown(page);
      assert.equal(good.messages, '', good.messages);
      assert.equal(good.saveable, true);
      assert.deepEqual(await previewPixels(page), decode(commandLine([join(top, 'examples/sample.pbm')]).document));
    });
  }

  test('the page says in its own words where the part lies outside the fitted picture, or the picture is too small', async () => {
    const tab = await open();
    const png = draw('part-large.png', '-size', '1200x900', 'gradient:white-black');
    await choose(tab, png);
    assert.equal(await tab.$eval('#part-size', (line) => line.textContent), 'The picture fitted is 576 × 432 pixels.');
    await redraw(tab, () => tab.type('input[name="top"]', '500'));
    let after = await shown(tab);
    const outside = pipeline(png, ['--dither=atkinson', '--fit', '-t', '500']);
    const partWords = 'The part shown must lie within the picture, which is 576 × 432 pixels once fitted, and be 2 columns wide '
      + 'and 2 rows high at least: Left and Right are columns 0 to 575, Top and Bottom rows 0 to 431, Right at least Left + 1 '
      + 'and Bottom at least Top + 1.';
    assert.equal(after.status, 'part-large.png: the part shown is not 2 pixels a side within the picture.');
    assert.equal(after.messages, `${partWords}\n${outside.message}`);
    assert.equal(after.saveable, false);
    // The same words where the part keeps one row inside the picture, or
    // ends before it starts.
    const setPart = async (fields) => {
      for (const [name, value] of Object.entries(fields)) await redraw(tab, () => setValue(tab, `input[name="${name}"]`, value));
    };
    for (const [fields, words] of [
      [{ top: '431' }, ['-t', '431']],
      [{ left: '20', right: '10' }, ['-t', '431', '-l', '20', '-r', '10']],
    ]) {
      await setPart(fields);
      after = await shown(tab);
      assert.equal(after.messages, `${partWords}\n${pipeline(png, ['--dither=atkinson', '--fit', ...words]).message}`, words.join(' '));
    }
    await setPart({ top: '500', left: '', right: '' });
    // At actual size the same row lies inside.
    await redraw(tab, () => tab.click('input[name="fit"][value="none"]'));
    assert.equal(await tab.$eval('#part-size', (line) => line.textContent), 'The picture is 1200 × 900 pixels.');
    assert.equal((await shown(tab)).saveable, true);

    const dot = draw('dot.png', '-size', '1x1', 'xc:grey20');
    await choose(tab, dot);
    await redraw(tab, () => tab.click('input[name="fit"][value="page"]'));
    const small = pipeline(dot, ['--dither=atkinson', '--fit', '-t', '500']);
    after = await shown(tab);
    assert.equal(after.status, 'dot.png: too small for a page.');
    assert.equal(after.messages, 'dot.png is 1 × 1 pixels, and a page needs a picture at least 2 pixels wide and 2 high. '
      + `Choose “Fit the page, enlarged if smaller” under Size, or enlarge the picture first.\n${small.message}`);
    await redraw(tab, () => tab.click('input[name="fit"][value="enlarge"]'));
    assert.equal(await tab.$eval('#part-size', (line) => line.textContent), 'The picture fitted is 576 × 576 pixels.');
    assert.deepEqual(await previewPixels(tab), decode(pipeline(dot, ['--dither=atkinson', '--fit=enlarge', '-t', '500']).document));
    assert.deepEqual(tab.problems, []);
    await tab.close();
  });

  test('a picture too large for the browser to hand over: the page says so, and picture() rejects', async () => {
    const tab = await open();
    // The browser refuses memory beyond 50 MB here, as a browser with less
    // to spare refuses the pixels of a larger picture.
    await tab.evaluate(() => {
      const Bytes = Uint8Array;
      window.Uint8Array = class extends Bytes {
        constructor(...args) {
          if (typeof args[0] === 'number' && args[0] > 50e6) throw new RangeError('Array buffer allocation failed');
          super(...args);
        }
      };
    });
    const png = draw('huge.png', '-size', '4000x4000', 'xc:black');
    await choose(tab, png);
    const after = await shown(tab);
    assert.equal(after.status, 'huge.png: too large for this browser to hand to the converter.');
    assert.equal(after.messages, 'huge.png is 4000 × 4000 pixels, and this browser cannot hold the 64 MB of its pixels that the converter '
      + 'would be handed. Make it smaller first, or use the command line, which reads a picture a row at a time: '
      + 'gm convert \'FILE[0]\' -auto-orient -background white -flatten ppm:- | pbm2pntg --dither=atkinson --fit > page.mac\n');
    assert.equal(after.saveable, false);
    const refusal = await tab.evaluate((bytes) => window.pbm2pntg.picture(new Uint8Array(bytes))
      .then(() => 'resolved', (error) => `${error.name}: ${error.message}`), [...readFileSync(png)]);
    assert.equal(refusal, 'PictureTooLarge: the picture is 4000 × 4000 pixels, more than this browser can hand to the converter');
    await tab.close();
  });

  test('opened as a file, the page says to serve it, with the README\'s command', async () => {
    const readme = readFileSync(join(top, 'README.md'), 'utf8');
    const command = readme.split('\n').find((text) => /^ {4}python3 -m http\.server /.test(text)).trim();
    const tab = await browser.newPage();
    await tab.goto(pathToFileURL(join(top, 'build/web/index.html')).href);
    // Chromium loads no module from a file: address; a browser that does
    // runs the page, which hides the notice.
    const outcome = await (await tab.waitForFunction(() => (document.body.dataset.ready === 'true' ? 'ran'
      : document.getElementById('no-module').checkVisibility({ visibilityProperty: true }) && 'notice'))).jsonValue();
    if (outcome === 'ran') {
      assert.doesNotMatch(await browser.version(), /Chrom/, 'Chromium ran the page from a file: address');
      assert.equal(await tab.$eval('#no-module', (notice) => notice.hidden), true);
      await tab.close();
      return;
    }
    const notice = await tab.$eval('#no-module', (notice) => notice.textContent.replace(/\s+/g, ' ').trim());
    assert.match(notice, /^The page has not started\. Opened straight from the disk, as an address that starts with file:/);
    assert.ok(notice.includes(command), notice);
    await tab.close();
    // Served, the module hides it.
    assert.equal(await page.$eval('#no-module', (notice) => notice.checkVisibility({ visibilityProperty: true })), false);
  });

  test('the converter refuses a part past the picture in its own words', async () => {
    const path = join(top, 'examples/sample.pbm');
    const expected = commandLine(['-l', '300', '-r', '400', path]);
    const actual = await inPage('convert', path, { left: 300, right: 400 });
    assert.equal(actual.status, 1);
    assert.equal(actual.message, expected.message);
    assert.equal(actual.document.length, 0);
  });
});

describe('no converter', () => {
  // The smallest WebAssembly module that compiles but cannot be instantiated
  // with the converter's imports: it imports a function from a module that
  // they lack.
  function unlinkable() {
    const word = (text) => [text.length, ...Buffer.from(text)];
    const section = (id, bytes) => [id, bytes.length, ...bytes];
    return Buffer.from([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
      ...section(1, [1, 0x60, 0, 0]),
      ...section(2, [1, ...word('pbm2pntg_lacks_this'), ...word('f'), 0, 0])]);
  }
  const wasm = { status: 200, contentType: 'application/wasm' };
  const cases = [
    { name: 'its WebAssembly is not on the server', response: { status: 404 }, error: /pbm2pntg\.wasm: 404/ },
    { name: 'its WebAssembly does not compile', response: { ...wasm, body: 'no WebAssembly' }, error: /CompileError/ },
    {
      name: 'its WebAssembly cannot be instantiated', response: { ...wasm, body: unlinkable() },
      error: browserName === 'firefox' ? /import object field 'pbm2pntg_lacks_this' is not an Object/ : /WebAssembly\.instantiate\(\): Import #0/,
    },
  ];
  for (const { name, response, error } of cases) {
    test(`${name}: convert() and picture() reject, and the page says why`, async () => {
      const tab = await open();
      await tab.setRequestInterception(true);
      tab.on('request', (request) => {
        if (new URL(request.url()).pathname === '/pbm2pntg.wasm') request.respond(response);
        else request.continue();
      });
      const pbm = join(top, 'examples/f.pbm');
      const outcomes = await tab.evaluate(async (bytes) => {
        const settled = (promise) => Promise.race([
          promise.then((result) => `resolved with status ${result.status}`, (reason) => `rejected: ${reason}`),
          new Promise((done) => setTimeout(() => done('not settled after 5 s'), 5000)),
        ]);
        const pbm = new Uint8Array(bytes);
        return [await settled(window.pbm2pntg.convert(pbm)), await settled(window.pbm2pntg.picture(pbm))];
      }, [...readFileSync(pbm)]);
      for (const outcome of outcomes) assert.match(outcome, new RegExp(`^rejected: .*${error.source}`));
      await choose(tab, pbm);
      const after = await shown(tab);
      assert.equal(after.status, 'f.pbm: the converter stopped with status 1.');
      assert.match(after.messages, error);
      assert.equal(after.saveable, false, 'nothing to save');
      await tab.close();
    });
  }
});

describe('the page', () => {
  test('its methods and size are the library\'s, from dither_methods.def and macpaint.h', async () => {
    const def = readFileSync(join(top, 'bitloom/dither_methods.def'), 'utf8');
    const listed = [...def.matchAll(/^BITLOOM_DITHER_METHOD\(\w+, "([^"]*)", "([^"]*)"\)$/gm)];
    assert.ok(listed.length > 0, 'dither_methods.def lists no method');
    assert.deepEqual(METHODS, listed.map((line) => line[1]));
    assert.deepEqual(METHOD_LABELS, listed.map((line) => line[2]));
    const header = readFileSync(join(top, 'bitloom/include/macpaint.h'), 'utf8');
    const constant = (name) => Number(header.match(new RegExp(`^constexpr int ${name} = (\\d+);$`, 'm'))?.[1]);
    assert.deepEqual([COLUMNS, ROWS, HEADER_BYTES], [constant('PAGE_COLUMNS'), constant('PAGE_ROWS'), constant('HEADER_BYTES')]);
    assert.equal(ROW_BYTES, COLUMNS / 8, 'eight pixels a byte');
    // The page's Dither buttons, in order, the first chosen; its interface's
    // list; its canvas.
    const buttons = await page.$$eval('input[name="dither"]', (inputs) =>
      inputs.map((input) => ({ value: input.value, label: input.labels[0].textContent.trim(), checked: input.defaultChecked })));
    assert.deepEqual(buttons, METHODS.map((value, i) => ({ value, label: METHOD_LABELS[i], checked: i === 0 })));
    assert.deepEqual(await page.evaluate(() => window.pbm2pntg.METHODS), METHODS);
    assert.deepEqual(await page.$eval('#preview', (canvas) => [canvas.width, canvas.height]), [COLUMNS, ROWS]);
  });

  test('asks for nothing but its own files and keeps to its content security policy', async () => {
    const tab = await open();
    await choose(tab, join(top, 'examples/sample.pbm'));
    await tab.close();
    const foreign = tab.requested.filter((url) => !url.startsWith(server.url) && !url.startsWith('data:'));
    assert.deepEqual(foreign, []);
    assert.deepEqual(tab.problems, []);
    const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (meta) => meta.content);
    assert.match(policy, /default-src 'none'/);
    assert.match(policy, /script-src 'self' 'wasm-unsafe-eval'(;|$)/);
    // The policy holds: another origin, even on this machine, is refused.
    const elsewhere = await page.evaluate(() => fetch('http://127.0.0.1:9/').then(() => 'fetched', () => 'refused'));
    assert.equal(elsewhere, 'refused');
    // The browser's own report: Chromium's on its console, Firefox's as an
    // error of the page, which may come a little after the refusal.
    const reported = () => page.problems.some((problem) => /Content[ -]Security[ -]Policy/.test(problem));
    for (let i = 0; i < 40 && !reported(); ++i) await new Promise((done) => setTimeout(done, 50));
    assert.ok(reported(), page.problems.join('\n'));
  });

  test('says that nothing leaves the machine', async () => {
    const text = await page.$eval('header', (header) => header.textContent);
    assert.match(text.replace(/\s+/g, ' '), /Nothing leaves this machine/);
  });

  test('labels every control', async () => {
    const unnamed = await page.evaluate(() =>
      [...document.querySelectorAll('input, button, select, textarea')]
        .filter((control) => control.labels?.length === 0 && !control.getAttribute('aria-label') && control.textContent.trim() === '')
        .map((control) => control.outerHTML));
    assert.deepEqual(unnamed, []);
    // The browser's accessibility tree, asked by ARIA queries, which Chromium
    // answers over CDP and Firefox over WebDriver BiDi: no control of these
    // roles without a name, and every radio button of the page among them.
    const nameless = [];
    for (const role of ['button', 'radio', 'spinbutton', 'textbox', 'checkbox', 'slider']) {
      for (const node of await page.$$(`::-p-aria([name=""][role="${role}"])`)) {
        nameless.push(`${role}: ${await node.evaluate((element) => element.outerHTML)}`);
      }
    }
    assert.deepEqual(nameless, []);
    assert.equal((await page.$$('::-p-aria([role="radio"])')).length, await page.$$eval('input[type="radio"]', (inputs) => inputs.length));
  });

  test('works with the keyboard alone', async () => {
    const tab = await open();
    await settled(tab, () => choose(tab, join(top, 'examples/f.pbm')));
    // Tab reaches every control, the file input first, then the disk's.
    const reached = [];
    for (let i = 0; i < 24; ++i) {
      await tab.keyboard.press('Tab');
      reached.push(await tab.evaluate(() => {
        const element = document.activeElement;
        return element.id || element.getAttribute('aria-label') || `${element.name}=${element.value}`;
      }));
    }
    assert.equal(reached[0], 'file');
    for (const control of [`dither=${METHODS[0]}`, 'fit=page', 'contrast', 'brightness', 'left=', 'right=', 'top=', 'bottom=', 'zoom=1', 'save-mac', 'save-bin',
      'Show f.pbm', 'Name on the Mac of f.pbm', 'Remove f.pbm', 'disk-label', 'size=800', 'save-disk']) {
      assert.ok(reached.includes(control), `Tab never reaches ${control}: ${reached.join(' ')}`);
    }
    assert.ok(reached.indexOf('save-bin') < reached.indexOf('Show f.pbm'), 'the disk comes after the picture\'s settings');
    // Firefox's Tab went on past the page to its toolbar.
    await focusPage(tab);
    // The arrow keys choose the method and the zoom, and digits the part.
    await tab.focus(`input[name="dither"][value="${METHODS[0]}"]`);
    await redraw(tab, () => tab.keyboard.press('ArrowDown'));
    assert.equal(await tab.$eval('input[name="dither"]:checked', (input) => input.value), METHODS[1]);
    await tab.focus('input[name="left"]');
    await redraw(tab, () => tab.keyboard.type('1'));
    const part = decode(commandLine(['-l', '1', join(top, 'examples/f.pbm')]).document);
    assert.deepEqual(await previewPixels(tab), part);
    await tab.focus('input[name="zoom"][value="1"]');
    await tab.keyboard.press('ArrowRight');
    assert.equal(await tab.$eval('#preview', (canvas) => canvas.getBoundingClientRect().width), 2 * COLUMNS);
    // Enter on a save button saves.
    const folder = await downloadsInto(tab);
    await tab.focus('#save-mac');
    await tab.keyboard.press('Enter');
    sameBytes(await downloaded(folder, 'f.mac'), commandLine(['-l', '1', join(top, 'examples/f.pbm')]).document, 'f.mac');
    // A new name typed, the disk saved with Enter, then the picture removed
    // with Enter, which leaves the keyboard on the chooser.
    await tab.focus('input[name="mac-name"]');
    const renamed = await settled(tab, async () => {
      await tab.keyboard.press('End');
      await tab.keyboard.type(' page');
    });
    assert.equal(renamed.items[0].name, 'f page');
    assert.equal(renamed.saveable, true, renamed.message);
    await tab.focus('#save-disk');
    await tab.keyboard.press('Enter');
    const image = await downloaded(folder, 'MacPaint.dsk');
    const document = commandLine(['-l', '1', join(top, 'examples/f.pbm')]).document;
    sameBytes(image, toolDisk([{ document, name: 'f page' }], { epoch: createdEpoch(image) }).image, 'MacPaint.dsk');
    await tab.focus('.item .remove');
    const removed = await settled(tab, () => tab.keyboard.press('Enter'));
    assert.deepEqual(removed.items, []);
    assert.equal(removed.saveable, false);
    assert.equal(await tab.evaluate(() => document.activeElement.id), 'file');
    assert.equal((await shown(tab)).saveable, false, 'nothing shown, nothing to save');
    await tab.close();
  });

  test('says from which picture on the documents do not fit, and that 1440 KiB takes them', async () => {
    const tab = await open();
    // Noise dithers into rows that pack hardly at all: about 50 KiB a page,
    // so that 800 KiB takes some 14 of them.
    const noise = readFileSync(draw('noise.pgm', '-size', '576x720', 'xc:gray50', '+noise', 'Uniform', '-colorspace', 'Gray', '-depth', '8'));
    const names = Array.from({ length: 18 }, (_, i) => `noise ${String(i + 1).padStart(2, '0')}`);
    const paths = names.map((name) => file(`${name}.pgm`, noise));
    let disk = await settled(tab, async () => (await tab.$('#file')).uploadFile(...paths));
    const documents = paths.map((path) => commandLine([`--dither=${METHODS[0]}`, path]).document);
    const tool = toolDisk(names.map((name, i) => ({ document: documents[i], name })), { epoch: 0 });
    assert.equal(tool.status, 1, 'mac-disk puts them all on 800 KiB');
    const fit = documents.findIndex((_, n) => toolDisk(names.slice(0, n + 1).map((name, i) => ({ document: documents[i], name })), { epoch: 0 }).status !== 0);
    assert.equal(disk.room, `No disk: the documents from “${names[fit]}” on do not fit on 800 KiB; choose 1440 KiB, which takes them all, `
      + 'or put them on another disk.');
    assert.equal(disk.message, tool.message.replace(/\n$/, ''));
    disk = await settled(tab, () => tab.click('input[name="size"][value="1440"]'));
    assert.match(disk.room, /^18 documents take \d+ KiB; \d+ KiB of \d+ KiB are left\.$/);
    assert.deepEqual(tab.problems, []);
    await tab.close();
  });

  test('puts the pictures chosen on a disk, each with its own settings and name, as mac-disk does', async () => {
    const tab = await open();
    const folder = await downloadsInto(tab);
    const ramp = draw('ui-ramp.pgm', '-size', '400x300', 'gradient:white-black', '-depth', '8');
    const f = join(top, 'examples/f.pbm');
    const sample = join(top, 'examples/sample.pbm');
    // Three at once, the first shown; the others converted after it.
    let disk = await settled(tab, async () => (await tab.$('#file')).uploadFile(ramp, f, sample));
    assert.deepEqual(disk.items.map(({ file, name, shown }) => [file, name, shown]),
      [['ui-ramp.pgm', 'ui-ramp', true], ['f.pbm', 'f', false], ['sample.pbm', 'sample', false]]);
    // Each name's field says, to a screen reader, whose name it is.
    for (const name of ['ui-ramp.pgm', 'f.pbm', 'sample.pbm']) {
      assert.equal((await tab.$$(`::-p-aria([name="Name on the Mac of ${name}"][role="textbox"])`)).length, 1, name);
    }
    assert.deepEqual(await previewPixels(tab), decode(commandLine([`--dither=${METHODS[0]}`, ramp]).document));
    // The settings are the shown picture's: another method for the ramp,
    // and each picture's own back in the form when it is shown.
    await settled(tab, () => tab.click('input[name="dither"][value="bayer"]'));
    await redraw(tab, () => tab.click('.item:nth-child(2) .show'));
    assert.equal(await tab.$eval('input[name="dither"]:checked', (input) => input.value), METHODS[0]);
    assert.deepEqual(await previewPixels(tab), decode(commandLine([f]).document));
    assert.match((await shown(tab)).status, /^f\.pbm: 10 × 10, at its size, a bitmap, taken as it is, in \d+ ms\.$/);
    await redraw(tab, () => tab.click('.item:nth-child(1) .show'));
    assert.equal(await tab.$eval('input[name="dither"]:checked', (input) => input.value), 'bayer');
    assert.deepEqual(await previewPixels(tab), decode(commandLine(['--dither=bayer', ramp]).document));
    // The third removed.
    disk = await settled(tab, () => tab.click('.item:nth-child(3) .remove'));
    assert.deepEqual(disk.items.map(({ file }) => file), ['ui-ramp.pgm', 'f.pbm']);
    // A name that the catalog takes as the first's: mac-disk's message, and
    // no disk to save.
    const documents = [commandLine(['--dither=bayer', ramp]).document, commandLine([f]).document];
    const rename = (name) => settled(tab, async () => {
      await tab.click('.item:nth-child(2) input', { count: 3 });
      await tab.keyboard.type(name);
    });
    disk = await rename('UI-Ramp');
    const twice = toolDisk([{ document: documents[0], name: 'ui-ramp' }, { document: documents[1], name: 'UI-Ramp' }], { epoch: 0 });
    assert.equal(disk.message, twice.message.replace(/\n$/, ''));
    assert.equal(disk.saveable, false);
    assert.deepEqual(disk.items.map(({ invalid }) => invalid), [false, true]);
    // One that Mac Roman cannot write: the same, and said beside it too.
    disk = await rename('F ☃');
    assert.match(disk.items[1].note, /^mac-disk: the name "F ☃" has a character that Mac Roman/);
    assert.equal(disk.message, disk.items[1].note);
    disk = await rename('The letter F');
    assert.deepEqual(disk.items.map(({ note, invalid }) => [note, invalid]), [['', false], ['', false]]);
    assert.equal(disk.message, '');
    assert.equal(disk.saveable, true);
    const items = [{ document: documents[0], name: 'ui-ramp' }, { document: documents[1], name: 'The letter F' }];
    await tab.click('#save-disk');
    let image = await downloaded(folder, 'MacPaint.dsk');
    sameBytes(image, toolDisk(items, { epoch: createdEpoch(image) }).image, 'MacPaint.dsk');
    assert.equal(disk.room, roomLine(image, documents));
    // 1440 KiB and a label of its own.
    await settled(tab, () => tab.click('input[name="size"][value="1440"]'));
    disk = await settled(tab, async () => {
      await tab.click('#disk-label', { count: 3 });
      await tab.keyboard.type('Letters');
    });
    await tab.click('#save-disk');
    image = await downloaded(folder, 'Letters.dsk');
    sameBytes(image, toolDisk(items, { size: 1440, label: 'Letters', epoch: createdEpoch(image) }).image, 'Letters.dsk');
    assert.equal(disk.room, roomLine(image, documents));
    // A label that mac-disk refuses.
    disk = await settled(tab, async () => {
      await tab.click('#disk-label', { count: 3 });
      await tab.keyboard.press('Backspace');
    });
    assert.equal(disk.message, 'mac-disk: the label is empty');
    assert.equal(disk.saveable, false);
    assert.equal(await tab.$eval('#disk-label', (input) => input.getAttribute('aria-invalid')), 'true');
    assert.deepEqual(tab.problems, []);
    await tab.close();
  });

  test('on a phone, shows the preview first, fitted to its width, and nothing scrolls across', async () => {
    const width = 390;
    const tab = await open(server.url, { width, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 });
    const look = () => tab.evaluate(() => {
      const box = (id) => document.getElementById(id).getBoundingClientRect();
      const frame = document.getElementById('frame');
      const style = getComputedStyle(frame);
      return {
        zoom: document.querySelector('input[name="zoom"]:checked').value,
        page: document.documentElement.scrollWidth,
        status: box('status').top,
        settings: box('settings').top,
        frame: { top: box('frame').top, height: box('frame').height, right: box('frame').right },
        inside: frame.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
        across: frame.scrollWidth - frame.clientWidth,
        canvas: { width: box('preview').width, height: box('preview').height },
        rendering: getComputedStyle(document.getElementById('preview')).imageRendering,
      };
    });
    // Nothing chosen yet: the status line above the settings, and no empty
    // page between them.
    let seen = await look();
    assert.equal(seen.zoom, 'fit', 'a phone starts fitted to its width');
    assert.ok(seen.status < seen.settings, `the status line at ${seen.status}, the settings at ${seen.settings}`);
    assert.equal(seen.frame.height, 0, 'no empty page');
    await choose(tab, join(top, 'examples/sample.pbm'));
    seen = await look();
    assert.ok(seen.frame.top < seen.settings, `the preview at ${seen.frame.top}, the settings at ${seen.settings}`);
    assert.ok(seen.page <= width, `the page is ${seen.page} pixels wide`);
    assert.ok(seen.frame.right <= width, `the preview's frame reaches ${seen.frame.right}`);
    assert.equal(seen.across, 0, 'the frame does not scroll across');
    assert.equal(seen.canvas.width, seen.inside, 'the page takes the frame\'s width');
    assert.ok(Math.abs(seen.canvas.height - seen.canvas.width * ROWS / COLUMNS) < 1, `the page is ${seen.canvas.width} × ${seen.canvas.height}`);
    assert.equal(seen.rendering, 'pixelated');
    assert.deepEqual(await previewPixels(tab), decode(commandLine([join(top, 'examples/sample.pbm')]).document));
    // At 1:1 the page scrolls inside its frame, and the window still does
    // not.
    await tab.click('input[name="zoom"][value="1"]');
    seen = await look();
    assert.equal(seen.canvas.width, COLUMNS);
    assert.ok(seen.across > 0, 'the frame scrolls across');
    assert.ok(seen.page <= width, `the page is ${seen.page} pixels wide at 1:1`);
    // A small preview tapped far down the list brings the page into sight.
    await settled(tab, () => choose(tab, join(top, 'examples/f.pbm')));
    await tab.evaluate(() => document.getElementById('disk-items').scrollIntoView());
    await redraw(tab, () => tab.click('.item:nth-child(1) .show'));
    const frameTop = await tab.evaluate(() => document.getElementById('frame').getBoundingClientRect().top);
    assert.ok(frameTop >= 0 && frameTop < 844, `the preview at ${frameTop} after a small preview is tapped`);
    assert.deepEqual(tab.problems, []);
    await tab.close();
  });

  test('shows the document itself at 1:1, 2:1 and fitted to the width with square pixels, and saves .mac and .bin', async () => {
    const tab = await open();
    const folder = await downloadsInto(tab);
    const sample = join(top, 'examples/sample.pbm');
    const expected = commandLine([sample]).document;
    await choose(tab, sample);
    assert.deepEqual(await previewPixels(tab), decode(expected));
    const look = await tab.$eval('#preview', (canvas) => ({
      width: canvas.getBoundingClientRect().width,
      height: canvas.getBoundingClientRect().height,
      rendering: getComputedStyle(canvas).imageRendering,
    }));
    assert.deepEqual(look, { width: COLUMNS, height: ROWS, rendering: 'pixelated' });
    assert.equal(await tab.$eval('input[name="zoom"]:checked', (input) => input.value), '1', 'a wide screen starts at 1:1');
    await tab.click('input[name="zoom"][value="2"]');
    assert.equal(await tab.$eval('#preview', (canvas) => canvas.getBoundingClientRect().height), 2 * ROWS);
    // Fitted: the width of the frame's inside, wider than the page here,
    // at the page's proportions, with no scrolling in the frame.
    await tab.click('input[name="zoom"][value="fit"]');
    const fitted = await tab.$eval('#preview', (canvas) => {
      const frame = canvas.parentElement;
      const style = getComputedStyle(frame);
      return {
        width: canvas.getBoundingClientRect().width,
        height: canvas.getBoundingClientRect().height,
        inside: frame.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
        scrolls: frame.scrollWidth > frame.clientWidth || frame.scrollHeight > frame.clientHeight,
        rendering: getComputedStyle(canvas).imageRendering,
      };
    });
    assert.ok(fitted.width > COLUMNS && fitted.width === fitted.inside, JSON.stringify(fitted));
    assert.ok(Math.abs(fitted.height - fitted.width * ROWS / COLUMNS) < 1, JSON.stringify(fitted));
    assert.equal(fitted.scrolls, false);
    assert.equal(fitted.rendering, 'pixelated');
    await tab.click('#save-mac');
    sameBytes(await downloaded(folder, 'sample.mac'), expected, 'sample.mac');
    await tab.click('#save-bin');
    const bin = await downloaded(folder, 'sample.bin');
    assert.equal(bin.toString('latin1', 2, 2 + bin[1]), 'sample');
    assert.equal(bin.toString('latin1', 65, 73), 'PNTGMPNT');
    sameBytes(bin.subarray(128, 128 + expected.length), expected, 'the data fork of sample.bin');
    await tab.close();
  });

  test('takes a picture dropped anywhere on it', async () => {
    const tab = await open();
    const shownBefore = Number(await tab.evaluate(() => document.body.dataset.shown ?? 0));
    await tab.evaluate((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.pbm'));
      const target = document.querySelector('header');
      target.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      target.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, [...readFileSync(join(top, 'examples/sample.pbm'))]);
    await tab.waitForFunction((n) => Number(document.body.dataset.shown ?? 0) > n, {}, shownBefore);
    assert.match((await shown(tab)).status, /^dropped\.pbm: /);
    assert.deepEqual(await previewPixels(tab), decode(commandLine([join(top, 'examples/sample.pbm')]).document));
    await tab.close();
  });

  test('redraws at once when the method, the size or the part changes', async () => {
    const tab = await open();
    const png = draw('redraw.png', '-size', '300x300', 'gradient:white-black', '-depth', '8');
    await choose(tab, png);
    const seen = [];
    // The last method first, so that the first click changes the default.
    for (const dither of [...METHODS].reverse()) {
      await redraw(tab, () => tab.click(`input[name="dither"][value="${dither}"]`));
      const pixels = await previewPixels(tab);
      assert.deepEqual(pixels, decode((await inPage('picture', png, { dither })).document), dither);
      seen.push(Buffer.from(pixels).toString('base64'));
    }
    assert.equal(new Set(seen).size, METHODS.length, 'each method draws its own page');
    await redraw(tab, () => tab.click('input[name="fit"][value="enlarge"]'));
    assert.deepEqual(await previewPixels(tab), decode((await inPage('picture', png, { fit: 'enlarge' })).document));
    assert.match((await shown(tab)).status, new RegExp(`300 × 300, fitted to ${COLUMNS} × ${COLUMNS}, `));
    await redraw(tab, () => tab.type('input[name="top"]', '200'));
    const part = await inPage('picture', png, { fit: 'enlarge', top: 200 });
    assert.deepEqual(await previewPixels(tab), decode(part.document));
    await redraw(tab, () => tab.click('input[name="fit"][value="none"]'));
    const actual = await inPage('picture', png, { fit: 'none', top: 200 });
    assert.deepEqual(await previewPixels(tab), decode(actual.document));
    assert.deepEqual(blackBox(decode(actual.document)), centred(300, 100), 'rows 200 to 299 at actual size');
    await tab.close();
  });
});

describe('tones and parts on the page', () => {
  test('the contrast and brightness sliders redraw at once, by keyboard or by value, and each picture keeps its own', async () => {
    const tab = await open();
    const png = draw('tones.png', '-size', '700x500', 'gradient:#eee-#222', '+profile', '*', '-depth', '8');
    const ramp = draw('tones-ramp.pgm', '-size', '300x200', 'gradient:white-black', '-depth', '8');
    await settled(tab, async () => (await tab.$('#file')).uploadFile(png, ramp));
    const tones = () => tab.evaluate(() => ['contrast', 'brightness'].map((key) =>
      [document.getElementById(key).value, document.getElementById(`${key}-value`).textContent]));
    assert.deepEqual(await tones(), [['0', '0'], ['0', '0']]);
    await tab.focus('#contrast');
    await redraw(tab, () => tab.keyboard.press('ArrowLeft'));
    assert.deepEqual(await tones(), [['-1', '-1'], ['0', '0']]);
    assert.deepEqual(await previewPixels(tab), decode(pipeline(png, ['--dither=atkinson', '--fit', '--contrast=-1']).document));
    // As a drag sets them.
    const slide = (key, value) => redraw(tab, () => setValue(tab, `#${key}`, value));
    await slide('contrast', '-20');
    await slide('brightness', '30');
    assert.deepEqual(await tones(), [['-20', '-20'], ['30', '30']]);
    assert.deepEqual(await previewPixels(tab), decode(pipeline(png, ['--dither=atkinson', '--fit', '--contrast=-20', '--brightness=30']).document));
    assert.match((await shown(tab)).status, /^tones\.png: 700 × 500, fitted to 576 × 411, dithered by atkinson, contrast −20, brightness \+30, in \d+ ms\.$/);
    // The other picture has its own, and the first gets its own back.
    await redraw(tab, () => tab.click('.item:nth-child(2) .show'));
    assert.deepEqual(await tones(), [['0', '0'], ['0', '0']]);
    await redraw(tab, () => tab.click('.item:nth-child(1) .show'));
    assert.deepEqual(await tones(), [['-20', '-20'], ['30', '30']]);
    // Labelled sliders for a screen reader.
    const sliders = [];
    for (const name of ['Contrast', 'Brightness']) {
      const found = await tab.$$(`::-p-aria([name="${name}"][role="slider"])`);
      assert.equal(found.length, 1, `one slider named ${name}`);
      sliders.push([name, Number(await found[0].evaluate((slider) => slider.value))]);
    }
    assert.deepEqual(sliders, [['Contrast', -20], ['Brightness', 30]]);
    assert.deepEqual(tab.problems, []);
    await tab.close();
  });

  test('a part field refuses what is not a column or row in digits, and nothing converts with it', async () => {
    const tab = await open();
    const sample = join(top, 'examples/sample.pbm');
    await settled(tab, () => choose(tab, sample));
    const count = await tab.evaluate(() => Number(document.body.dataset.shown));
    const set = (value) => setValue(tab, 'input[name="left"]', value);
    const field = () => tab.evaluate(() => ({
      message: document.getElementById('part-message').textContent,
      invalid: document.querySelector('input[name="left"]').getAttribute('aria-invalid'),
      busy: document.body.dataset.busy,
      shown: Number(document.body.dataset.shown),
      stale: document.getElementById('frame').classList.contains('stale'),
      saveable: !document.getElementById('save-mac').disabled,
      converted: !/not converted/.test(document.getElementById('status').textContent),
    }));
    for (const value of ['1e3', '-1', '1.5', '0x10', '12 3']) {
      await set(value);
      assert.deepEqual(await field(), {
        message: `Left: “${value}” is not a column or row; give a whole number in digits, such as 120, or leave it empty.`,
        invalid: 'true', busy: 'false', shown: count, stale: true, saveable: false, converted: false,
      }, value);
    }
    await redraw(tab, () => set('160'));
    assert.deepEqual(await field(), { message: '', invalid: 'false', busy: 'false', shown: count + 1, stale: false, saveable: true, converted: true });
    assert.deepEqual(await previewPixels(tab), decode(commandLine(['-l', '160', sample]).document));
    await tab.close();
  });
});

describe('the README', () => {
  test('its serve command serves a page that converts', async () => {
    const readme = readFileSync(join(top, 'README.md'), 'utf8');
    const line = readme.split('\n').find((text) => /^ {4}python3 -m http\.server /.test(text));
    assert.ok(line, 'the README shows no python3 -m http.server command');
    const command = line.trim();
    const port = Number(command.match(/ (\d+)$/)?.[1] ?? 8000);
    const child = spawn('sh', ['-c', `exec ${command}`], { cwd: top, stdio: 'ignore' });
    try {
      let tab;
      for (let i = 0; i < 100 && !tab; ++i) {
        await new Promise((done) => setTimeout(done, 100));
        try {
          const response = await fetch(`http://127.0.0.1:${port}/`);
          if (response.ok) tab = await open(`http://127.0.0.1:${port}/`);
        } catch {
          // not listening yet
        }
      }
      assert.ok(tab, `${command} did not answer on port ${port}`);
      await choose(tab, join(top, 'examples/sample.pbm'));
      assert.deepEqual(await previewPixels(tab), decode(commandLine([join(top, 'examples/sample.pbm')]).document));
      assert.deepEqual(tab.problems, []);
      await tab.close();
    } finally {
      child.kill();
    }
  });
});

describe('speed', () => {
  test('from choosing a 4000 x 3000 JPEG to its preview', async (t) => {
    const jpeg = draw('photo.jpg', '-size', '4000x3000', 'plasma:fractal', '-blur', '0x2', '-quality', '90');
    const tab = await open();
    const times = [];
    await choose(tab, jpeg);
    for (let i = 0; i < 7; ++i) {
      await choose(tab, jpeg);
      times.push(await tab.evaluate(() => performance.measure('preview', 'pbm2pntg:chosen', 'pbm2pntg:shown').duration));
    }
    const result = await shown(tab);
    assert.equal(result.saveable, true, result.messages);
    await tab.close();
    t.diagnostic(`4000 x 3000 JPEG chosen to preview: ${median(times).toFixed(0)} ms median of ${times.length} (${times.map((x) => x.toFixed(0)).join(', ')})`);
  });

  test('one conversion of a page-sized picture', async (t) => {
    const pgm = draw('page.pgm', '-size', `${COLUMNS}x${ROWS}`, 'gradient:white-black', '-depth', '8');
    const png = draw('page.png', '-size', `${COLUMNS}x${ROWS}`, 'gradient:white-black', '-depth', '8');
    const jpeg = draw('page.jpg', '-size', `${COLUMNS}x${ROWS}`, 'plasma:fractal', '-blur', '0x2', '-quality', '90');
    const timings = await page.evaluate(async (...files) => {
      // The files come in base64 (as in pageDisk), made arrays of numbers
      // here: each run makes its own bytes from one, within its time.
      const [pgm, png, jpeg] = files.map((file) => Array.from(Uint8Array.fromBase64(file)));
      const time = async (work) => {
        // Three runs first, to warm up the browser's compilers and caches.
        const times = [];
        for (let i = 0; i < 24; ++i) {
          const start = performance.now();
          const result = await work();
          if (i >= 3) times.push(performance.now() - start);
          if (result.status !== 0) throw new Error(result.message);
        }
        return times;
      };
      return {
        convert: await time(() => window.pbm2pntg.convert(new Uint8Array(pgm), { dither: 'atkinson' })),
        png: await time(() => window.pbm2pntg.picture(new Uint8Array(png), { dither: 'atkinson' })),
        jpeg: await time(() => window.pbm2pntg.picture(new Uint8Array(jpeg), { dither: 'atkinson' })),
      };
    }, ...[pgm, png, jpeg].map((path) => readFileSync(path).toString('base64')));
    t.diagnostic(`${COLUMNS} x ${ROWS} PGM through convert(): ${median(timings.convert).toFixed(1)} ms median of 21`);
    t.diagnostic(`${COLUMNS} x ${ROWS} PNG through picture(): ${median(timings.png).toFixed(1)} ms median of 21`);
    t.diagnostic(`${COLUMNS} x ${ROWS} JPEG through picture(): ${median(timings.jpeg).toFixed(1)} ms median of 21`);
  });
});

describe('speed of disks', () => {
  test('a disk of 25 documents onto 1440 KiB', async (t) => {
    const pgm = draw('disk-page.pgm', '-size', `${COLUMNS}x${ROWS}`, 'gradient:white-black', '-depth', '8');
    const documents = Array.from({ length: 25 }, (_, i) =>
      commandLine([`--dither=${METHODS[i % METHODS.length]}`, '-t', String(Math.floor(i / METHODS.length)), pgm]).document);
    const bytes = documents.reduce((sum, document) => sum + document.length, 0);
    const times = await page.evaluate(async (documents) => {
      const items = documents.map((document, i) => ({ document: Uint8Array.fromBase64(document), name: `Page ${i + 1}` }));
      // Three runs first, to warm up the browser's compilers and caches.
      const times = [];
      for (let i = 0; i < 14; ++i) {
        const start = performance.now();
        const image = await window.pbm2pntg.disk(items, { size: 1440 });
        if (i >= 3) times.push(performance.now() - start);
        if (image.length !== 1440 * 1024) throw new Error(`a disk of ${image.length} bytes`);
      }
      return times;
    }, documents.map((document) => Buffer.from(document).toString('base64')));
    t.diagnostic(`25 documents (${Math.round(bytes / 1024)} KiB) onto 1440 KiB through disk(): ${median(times).toFixed(1)} ms median of ${times.length}`);
  });
});

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}
