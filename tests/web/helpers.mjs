// What the page's tests share: the page served and a browser started for
// each file of tests (usePage()), the command-line programs beside it, and
// the helpers that drive the page, call its interface and read what it makes.
// The command-line programs are build/release/pbm2pntg and
// build/release/mac-disk, or $PBM2PNTG and $MAC_DISK; the tests also need
// GraphicsMagick, hfsutils, iconv and python3.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { allowDownloads, downloadDone, launch, pageFormat, serve, top } from './browser.mjs';

export { browserName, focusPage, top } from './browser.mjs';

export const native = process.env.PBM2PNTG ?? join(top, 'build/release/pbm2pntg');
const macDiskProgram = process.env.MAC_DISK ?? join(top, 'build/release/mac-disk');
// The methods and the geometry as the build wrote them for the page, from
// the library's own lists; 'its methods and size' in page.test.mjs checks
// them against those lists.
export const format = await pageFormat();
export const { METHODS, METHOD_LABELS, HEADER_BYTES, ROW_BYTES } = format;
export const COLUMNS = format.PAGE_COLUMNS;
export const ROWS = format.PAGE_ROWS;

// The server, the browser, a tab on the page that the tests of a file share,
// and a scratch folder, set by usePage()'s hook before the file's tests.
export let server;
export let browser;
export let page;
export let scratch;

// Serves the page and starts the browser before a file's tests, and stops
// them after. A browser that is not there, or does not start, fails the
// hook, and with it every test of the file: none passes without it.
export function usePage() {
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
}


// A fresh tab on the page, ready to convert, that notes every request, every
// violation of the content security policy and every error.
export async function open(url = server.url, viewport = { width: 1200, height: 900 }) {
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

export function file(name, bytes) {
  const path = join(scratch, name);
  writeFileSync(path, bytes);
  return path;
}

export function run(command, args, options = {}) {
  const result = spawnSync(command, args, { maxBuffer: 1 << 28, ...options });
  if (result.error) throw result.error;
  return result;
}

// A picture drawn by GraphicsMagick: gm convert ARGS... scratch/NAME.
export function draw(name, ...args) {
  const path = join(scratch, name);
  const result = run('gm', ['convert', ...args, path]);
  assert.equal(result.status, 0, `gm convert ${args.join(' ')}: ${result.stderr}`);
  return path;
}

// The command line's run on a file, named ./NAME in its folder as the page
// names it, or on standard input.
export function commandLine(args, { path, input } = {}) {
  const words = path ? [...args, `./${path.split('/').pop()}`] : args;
  const result = run(native, words, { cwd: scratch, input });
  return { status: result.status, document: new Uint8Array(result.stdout), message: result.stderr.toString() };
}

// gm convert PICTURE pam:- | pbm2pntg ARGS...
export function pipeline(picture, args) {
  const pam = run('gm', ['convert', picture, 'pam:-']);
  assert.equal(pam.status, 0, pam.stderr.toString());
  return commandLine(args, { input: pam.stdout });
}

// build/release/mac-disk (or $MAC_DISK) in a folder (the scratch folder by
// default), with the environment's additions; its standard output as bytes.
export function macDisk(args, env = {}, cwd = scratch) {
  const result = run(macDiskProgram, args, { cwd, env: { ...process.env, ...env } });
  return { status: result.status, output: new Uint8Array(result.stdout), message: result.stderr.toString() };
}

// mac-disk's disk of documents ([{document, name}]), as the page's disk()
// names them: SOURCE_DATE_EPOCH=S mac-disk -s SIZE -l LABEL disk.dsk
// 1.mac:NAME1 2.mac:NAME2 ..., in a fresh folder. Resolves to {status,
// image (the disk's bytes, if made), message}.
// With json, mac-disk is given --json, and refusal is its refusal's object.
export function toolDisk(items, { size = 800, label = 'MacPaint', epoch, json = false }) {
  const folder = mkdtempSync(join(scratch, 'disk-'));
  const words = [...(json ? ['--json'] : []), '-s', String(size), '-l', label, 'disk.dsk'];
  items.forEach(({ document, name }, i) => {
    writeFileSync(join(folder, `${i + 1}.mac`), document);
    words.push(`${i + 1}.mac:${name}`);
  });
  const result = macDisk(words, { SOURCE_DATE_EPOCH: String(epoch) }, folder);
  const image = existsSync(join(folder, 'disk.dsk')) ? readFileSync(join(folder, 'disk.dsk')) : null;
  rmSync(folder, { recursive: true, force: true });
  return { ...result, image, ...(json && result.status !== 0 ? { refusal: JSON.parse(result.message) } : {}) };
}

// The page's disk() on documents, in the given tab; resolves to {image} or
// {refusal: 'ErrorClass: message'}. The bytes go both ways in base64, which
// WebDriver BiDi carries far faster than an array of numbers.
export async function pageDisk(tab, items, options = {}) {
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
export function macRoman(text) {
  const result = run('iconv', ['-f', 'UTF-8', '-t', 'MACINTOSH'], { input: Buffer.from(text) });
  assert.equal(result.status, 0, result.stderr.toString());
  return result.stdout;
}

// hfsutils in a fresh folder, with a HOME of its own for its notion of the
// mounted volume: hfs(COMMAND, ARGS...) runs one of its commands there and
// gives its output; done() unmounts.
export function hfsutils() {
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
export function hcopyBack(folder, name) {
  writeFileSync(join(folder, 'name'), name);
  const result = run('sh', ['-c', 'hcopy -r ":$(cat name)" back.mac'], { cwd: folder, env: { ...process.env, HOME: folder } });
  assert.equal(result.status, 0, `hcopy -r: ${result.stderr}`);
  return readFileSync(join(folder, 'back.mac'));
}

// The command line's words for the options of convert() and picture():
// fit 'page' is --fit, 'enlarge' --fit=enlarge, 'none' no word.
export function optionWords({ dither, fit, contrast, brightness, left, right, top, bottom } = {}) {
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
export async function inPage(method, path, options = {}) {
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
export function decode(document) {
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
export function blackBox(pixels) {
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

export function countBlack(pixels, box) {
  let count = 0;
  for (let row = box.top; row <= box.bottom; ++row)
    for (let column = box.left; column <= box.right; ++column) count += pixels[row * COLUMNS + column];
  return count;
}

// Where the converter puts a width x height selection: centred, an odd
// leftover to the right and bottom.
export function centred(width, height) {
  const left = Math.floor((COLUMNS - width) / 2);
  const top = Math.floor((ROWS - height) / 2);
  return { left, right: left + width - 1, top, bottom: top + height - 1 };
}

export function sameBytes(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}: ${actual.length} bytes, not ${expected.length}`);
  assert.ok(Buffer.from(actual).equals(Buffer.from(expected)), `${what}: the bytes differ`);
}

// CRC-16/XMODEM as Python's binascii computes it.
export function crcByPython(bytes) {
  const result = run('python3', ['-c', 'import binascii,sys; print(binascii.crc_hqx(sys.stdin.buffer.read(), 0))'], { input: bytes });
  assert.equal(result.status, 0, result.stderr.toString());
  return Number(result.stdout.toString());
}

// ---- The page as a person uses it ----

// Chooses a file through the page's file input and waits for its preview (or
// message).
export async function choose(tab, path) {
  const shown = Number(await tab.evaluate(() => document.body.dataset.shown ?? 0));
  await (await tab.$('#file')).uploadFile(path);
  await tab.waitForFunction((n) => Number(document.body.dataset.shown ?? 0) > n, {}, shown);
}

// Does something that makes the page convert again and waits for it.
export async function redraw(tab, action) {
  const shown = Number(await tab.evaluate(() => document.body.dataset.shown ?? 0));
  await action();
  await tab.waitForFunction((n) => Number(document.body.dataset.shown ?? 0) > n, {}, shown);
}

// Sets a control's value as typing or a drag does, with its input event.
export function setValue(tab, selector, value) {
  return tab.$eval(selector, (control, value) => {
    control.value = value;
    control.dispatchEvent(new Event('input', { bubbles: true }));
  }, value);
}

// Does something that changes the disk's list or settings and waits until
// the page has looked at the disk again and has nothing more to do;
// resolves to what the disk's part of the page shows then.
export async function settled(tab, action) {
  const looks = Number(await tab.evaluate(() => document.body.dataset.disk ?? 0));
  await action();
  await tab.waitForFunction((n) => Number(document.body.dataset.disk ?? 0) > n && document.body.dataset.busy === 'false', {}, looks);
  return diskShown(tab);
}

export async function diskShown(tab) {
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
// --json says of it: the documents' blocks, and its free bytes less the 8 KiB that
// the Finder's desktop file takes.
export function roomLine(image, documents) {
  const path = file('listed.dsk', image);
  const listing = macDisk(['--list', '--json', path]);
  assert.equal(listing.status, 0, listing.message);
  const { free } = JSON.parse(Buffer.from(listing.output).toString());
  const used = documents.reduce((sum, document) => sum + Math.ceil(document.length / 512) * 512, 0);
  const room = free - format.DESKTOP_RESERVE_BYTES;
  const count = documents.length === 1 ? '1 document takes' : `${documents.length} documents take`;
  return `${count} ${Math.ceil(used / 1024)} KiB; ${Math.floor(room / 1024)} KiB of ${Math.floor((used + room) / 1024)} KiB ${room >= 2048 ? 'are' : 'is'} left.`;
}

// The seconds since 1970 of a disk's creation date, which the page sets in
// UTC: its MDB's drCrDate, in seconds since 1904.
export function createdEpoch(image) {
  return image.readUInt32BE(1024 + 2) - 24107 * 86400;
}

// The preview as the page's pixels, 1 for black (in base64, as in pageDisk).
export async function previewPixels(tab) {
  const pixels = await tab.evaluate(() => {
    const canvas = document.getElementById('preview');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const out = new Uint8Array(data.length / 4);
    for (let i = 0; i < data.length; i += 4) out[i / 4] = data[i] < 128 ? 1 : 0;
    return out.toBase64();
  });
  return new Uint8Array(Buffer.from(pixels, 'base64'));
}

export async function shown(tab) {
  return tab.evaluate(() => ({
    status: document.getElementById('status').textContent,
    messages: document.getElementById('messages').textContent,
    saveable: !document.getElementById('save-mac').disabled && !document.getElementById('save-bin').disabled,
  }));
}

// Lets the tab save downloads into a fresh folder; resolves to its path.
export async function downloadsInto(tab) {
  const folder = mkdtempSync(join(scratch, 'downloads-'));
  await allowDownloads(tab, folder);
  return folder;
}

export async function downloaded(folder, name) {
  const path = join(folder, name);
  for (let i = 0; i < 100; ++i) {
    if (downloadDone(folder, name)) return readFileSync(path);
    await new Promise((done) => setTimeout(done, 50));
  }
  assert.fail(`no ${name} was saved; the folder holds ${readdirSync(folder).join(', ') || 'nothing'}`);
}
