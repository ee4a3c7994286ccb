// Disks opened on the page: openDisk() against mac-disk --list --json and
// --extract on the shared disks of other projects and the project's own,
// a page saved as PNG against GraphicsMagick's reading of the document, a
// disk saved after pictures are added against mac-disk --add, in its own
// form and under its own name, and disks that mac-disk refuses, which leave
// the page as it was.
// Run from the top of the repository after the web and release builds, as
// web/README.md shows: node --test tests/web/ (BROWSER=firefox for Firefox)
// runs every file; node --test tests/web/disks-open.test.mjs runs this one.
// The shared disks lie beside the repository, in ../shared/disks, or where
// PBM2PNTG_SHARED_DISKS says.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import {
  COLUMNS, METHODS, ROWS, choose, commandLine, decode, diskShown, downloaded, downloadsInto, draw, file, focusPage, macDisk, open,
  page, previewPixels, run, sameBytes, scratch, settled, top, usePage,
} from './helpers.mjs';

usePage();

const shared = process.env.PBM2PNTG_SHARED_DISKS ?? join(top, '../shared/disks');
const sharedDisks = () => {
  assert.ok(existsSync(shared), `no shared disks at ${shared}: set PBM2PNTG_SHARED_DISKS`);
  return readdirSync(shared).filter((name) => /\.(dsk|po|image)$/.test(name)).sort().map((name) => join(shared, name));
};
const projectDisks = () => readdirSync(join(top, 'tests/data/disks')).sort().map((name) => join(top, 'tests/data/disks', name));

const sample = join(top, 'examples/sample.pbm');
const f = join(top, 'examples/f.pbm');
const epoch = Date.UTC(2026, 2, 4, 5, 6, 7) / 1000;

// A disk made by the release mac-disk of documents ({document, name}) in a
// fresh folder, under the file name given (its ending chooses its form),
// with the words given before it (-s 1440, say); its path.
function madeDisk(name, items, words = []) {
  const folder = mkdtempSync(join(scratch, 'made-'));
  items.forEach(({ document }, i) => writeFileSync(join(folder, `${i + 1}.mac`), document));
  const made = macDisk([...words, name, ...items.map(({ name: macName }, i) => `${i + 1}.mac:${macName}`)], { SOURCE_DATE_EPOCH: String(epoch) }, folder);
  assert.equal(made.status, 0, made.message);
  return join(folder, name);
}

// The documents of the examples and of a grey ramp, by the command line.
function documents() {
  const ramp = draw('open-ramp.pgm', '-size', '400x300', 'gradient:white-black', '-depth', '8');
  return [
    { document: commandLine([sample]).document, name: 'Sample page' },
    { document: commandLine([f]).document, name: 'Café été' },
    { document: commandLine(['--dither=bayer', ramp]).document, name: 'A ramp, 1/2 grey' },
  ];
}

// What the release mac-disk lists of a disk, as openDisk() gives it: the
// listing without the dates and the partitions.
function toolListing(path) {
  const listing = macDisk(['--list', '--json', path]);
  assert.equal(listing.status, 0, `mac-disk --list ${path}: ${listing.message}`);
  const { label, format, form, free, files } = JSON.parse(Buffer.from(listing.output).toString());
  return {
    label, format, form, free,
    files: files.map(({ path: name, type, creator, dataBytes, resourceBytes }) => ({ path: name, type, creator, dataBytes, resourceBytes })),
  };
}

// The release mac-disk's --extract of files of a disk, into a fresh folder:
// {path: {file, bytes}}.
function toolExtract(path, names, data) {
  const folder = mkdtempSync(join(scratch, 'extract-'));
  const copied = macDisk(['--extract', ...(data ? ['--data'] : []), '--json', '-C', folder, path, ...names]);
  assert.equal(copied.status, 0, `mac-disk --extract ${path}: ${copied.message}`);
  const { files } = JSON.parse(Buffer.from(copied.output).toString());
  return Object.fromEntries(files.map(({ path: name, file: saved }) => [name, { file: saved, bytes: readFileSync(join(folder, saved)) }]));
}

// The page's openDisk() of a file's bytes; documents come back as bytes.
async function pageOpenDisk(tab, path) {
  const opened = await tab.evaluate(async (bytes) => {
    try {
      const disk = await window.pbm2pntg.openDisk(Uint8Array.fromBase64(bytes));
      return { ...disk, files: disk.files.map((one) => (one.document ? { ...one, document: one.document.toBase64() } : one)) };
    } catch (error) {
      return { refusal: `${error.constructor.name}: ${error.message}` };
    }
  }, readFileSync(path).toString('base64'));
  if (opened.refusal) return opened;
  return { ...opened, files: opened.files.map((one) => (one.document ? { ...one, document: Buffer.from(one.document, 'base64') } : one)) };
}

// The page's disk() onto a disk's bytes; {image} or {refusal}.
async function pageAdd(tab, path, items, date) {
  const outcome = await tab.evaluate(async (onto, items, date) => {
    try {
      const image = await window.pbm2pntg.disk(items.map(({ document, name }) => ({ document: Uint8Array.fromBase64(document), name })),
        { onto: Uint8Array.fromBase64(onto), date: new Date(date * 1000) });
      return { image: image.toBase64() };
    } catch (error) {
      return { refusal: `${error.constructor.name}: ${error.message}`, fault: error.refusal?.fault };
    }
  }, readFileSync(path).toString('base64'), items.map(({ document, name }) => ({ document: Buffer.from(document).toString('base64'), name })), date);
  return outcome.image !== undefined ? { image: Buffer.from(outcome.image, 'base64') } : outcome;
}

// The release mac-disk's --add onto a copy of a disk, under its own name in
// a fresh folder: {status, image, message}.
function toolAdd(path, items, date, json = false) {
  const folder = mkdtempSync(join(scratch, 'add-'));
  const name = path.split('/').pop();
  copyFileSync(path, join(folder, name));
  run('chmod', ['u+w', join(folder, name)]);
  items.forEach(({ document }, i) => writeFileSync(join(folder, `${i + 1}.mac`), document));
  const words = [...(json ? ['--json'] : []), '--add', name, ...items.map(({ name: macName }, i) => `${i + 1}.mac:${macName}`)];
  const added = macDisk(words, { SOURCE_DATE_EPOCH: String(date) }, folder);
  return { ...added, image: readFileSync(join(folder, name)) };
}

// A PNG or a MacPaint document as GraphicsMagick reads it, a grey map:
// gm convert FORMAT:PATH pgm:-.
function greyMap(what) {
  const result = run('gm', ['convert', what, 'pgm:-']);
  assert.equal(result.status, 0, `gm convert ${what}: ${result.stderr}`);
  return result.stdout;
}

// The seconds since 1970 of the first added file's creation date, as
// mac-disk lists the disk: the moment a page's save gave mac-disk.
function addedEpoch(image, name) {
  const path = file('saved-disk', image);
  const listing = JSON.parse(Buffer.from(macDisk(['--list', '--json', path]).output).toString());
  const added = listing.files.find((one) => one.path === name);
  assert.ok(added, `the saved disk holds no ${name}`);
  return Date.parse(`${added.created}Z`) / 1000;
}

// What the page shows of the disk open and of the picture shown.
const pageShown = (tab) => tab.evaluate(() => ({
  opened: document.getElementById('opened').hidden ? null : {
    heading: document.getElementById('opened-heading').textContent,
    facts: [...document.querySelectorAll('#opened dd')].map((dd) => dd.textContent),
    files: [...document.querySelectorAll('#opened-files li')].map((li) => li.textContent),
    pressed: [...document.querySelectorAll('#opened-files .show')].map((button) => button.getAttribute('aria-pressed')),
  },
  newDisk: !document.getElementById('new-disk').hidden,
  status: document.getElementById('status').textContent,
  refusal: document.getElementById('disk-refusal').textContent,
}));

// Chooses a disk through the page's file input and waits until it is
// drawn open.
async function chooseDisk(tab, path) {
  const opened = Number(await tab.evaluate(() => document.body.dataset.opened ?? 0));
  await (await tab.$('#file')).uploadFile(path);
  await tab.waitForFunction((n) => Number(document.body.dataset.opened ?? 0) > n, {}, opened);
}

describe('openDisk()', () => {
  test('lists each disk as mac-disk --list --json does, with each MacPaint document as mac-disk --extract --data copies it', async () => {
    const items = documents();
    const three = madeDisk('three.image', items, ['-s', '1440']);
    const disks = [
      ...sharedDisks(),
      ...projectDisks(),
      madeDisk('three.dsk', items),
      three,
      madeDisk('three-400.dsk', items, ['-s', '400']),
      madeDisk('three-400.image', items, ['-s', '400']),
    ];
    for (const path of disks) {
      const expected = toolListing(path);
      const opened = await pageOpenDisk(page, path);
      assert.equal(opened.refusal, undefined, path);
      const { files, ...facts } = opened;
      assert.deepEqual({ ...facts, files: files.map(({ document, ...listed }) => listed) }, expected, path);
      const names = expected.files.filter(({ type }) => type === 'PNTG').map(({ path: name }) => name);
      const copied = names.length > 0 ? toolExtract(path, names, true) : {};
      for (const one of files) {
        assert.equal(one.document !== undefined, one.type === 'PNTG', `${path}: ${one.path} has a document iff it is a MacPaint document`);
        if (one.document) sameBytes(one.document, copied[one.path].bytes, `${path}: ${one.path}`);
      }
    }
    // The documents that went onto the project's disks come back.
    const opened = await pageOpenDisk(page, three);
    items.forEach(({ document, name }) => sameBytes(opened.files.find((one) => one.path === name).document, document, name));
  });

  test('refuses bytes that are no disk, or a damaged one, in mac-disk\'s words', async () => {
    const cases = ['not_hfs.dsk', 'key_out_of_order.dsk', 'hfs_plus_wrapper.dsk'].map((name) => join(top, 'tests/data/bad-disks', name));
    cases.push(file('text.dsk', 'no disk here\n'));
    for (const path of cases) {
      const folder = mkdtempSync(join(scratch, 'refused-'));
      copyFileSync(path, join(folder, 'disk.dsk'));
      const tool = macDisk(['--list', 'disk.dsk'], {}, folder);
      assert.equal(tool.status, 1, path);
      assert.equal((await pageOpenDisk(page, path)).refusal, `Error: ${tool.message.replace(/\n$/, '')}`, path);
    }
  });

  test('disk(items, {onto}) gives the bytes of mac-disk --add, in the disk\'s own form, or its refusal', async () => {
    const items = documents();
    const disks = [
      join(shared, 'blank-800k.po'),
      join(shared, 'blank-800k.image'),
      join(top, 'tests/data/disks/small.image.bin'),
      join(top, 'tests/data/disks/small-map.dsk'),
      madeDisk('one.dsk', items.slice(2), ['-s', '1440']),
    ];
    for (const path of disks) {
      const added = items.slice(0, 2);
      const tool = toolAdd(path, added, epoch);
      const paged = await pageAdd(page, path, added, epoch);
      if (tool.status !== 0) {
        // The small disks hold 12 KiB: the page's refusal is mac-disk's.
        assert.equal(paged.refusal, `Error: ${tool.message.replace(/\n$/, '').replace(path.split('/').pop(), 'disk.dsk')}`, path);
        assert.equal(paged.fault, 'no_room', path);
        continue;
      }
      sameBytes(paged.image, tool.image, `mac-disk --add ${path}`);
      assert.equal(toolListing(file('added', paged.image)).form, toolListing(path).form, 'its own form');
    }
  });
});

describe('a disk opened on the page', () => {
  test('shows each document as a picture, saves it as PNG, .mac and .bin as mac-disk and GraphicsMagick read it, and lists every other file', async () => {
    const tab = await open();
    const folder = await downloadsInto(tab);
    const items = documents();
    const path = madeDisk('Pictures.image', items, ['-s', '1440', '-l', 'Pictures']);
    await chooseDisk(tab, path);
    let seen = await pageShown(tab);
    const listing = toolListing(path);
    assert.deepEqual(seen.opened.facts, ['Pictures', 'HFS', 'Disk Copy 4.2', `${Math.floor(listing.free / 1024)} KiB`]);
    assert.equal(seen.opened.heading, 'The disk open: Pictures.image');
    // Its files in mac-disk's order, the first document shown.
    assert.deepEqual(seen.opened.files, listing.files.map(({ path: name, dataBytes }) => `${name}MacPaint document, ${dataBytes.toLocaleString('en')} bytes`));
    assert.deepEqual(seen.opened.pressed, ['true', 'false', 'false']);
    const copied = toolExtract(path, listing.files.map(({ path: name }) => name), true);
    const wrapped = toolExtract(path, listing.files.map(({ path: name }) => name), false);
    for (const [i, { path: name }] of listing.files.entries()) {
      if (i > 0) await tab.click(`#opened-files li:nth-child(${i + 1}) .show`);
      assert.deepEqual(await previewPixels(tab), decode(copied[name].bytes), name);
      seen = await pageShown(tab);
      assert.equal(seen.status, `${name}, on the disk “Pictures”: a MacPaint document, shown as it is.`);
      assert.equal(seen.opened.pressed.indexOf('true'), i);
      await tab.click('#save-png');
      const png = await downloaded(folder, copied[name].file.replace(/\.mac$/, '.png'));
      const pgm = greyMap(`png:${file('saved.png', png)}`);
      sameBytes(pgm, greyMap(`mac:${file('copied.mac', copied[name].bytes)}`), `${name}.png`);
      assert.ok(pgm.subarray(0, 15).equals(Buffer.from(`P5\n${COLUMNS} ${ROWS}\n255\n`)), 'a page of 576 × 720 pixels');
      assert.ok(pgm.subarray(15).every((level) => level === 0 || level === 255), 'black and white');
      await tab.click('#save-mac');
      sameBytes(await downloaded(folder, copied[name].file), copied[name].bytes, copied[name].file);
      await tab.click('#save-bin');
      sameBytes(await downloaded(folder, wrapped[name].file), wrapped[name].bytes, wrapped[name].file);
    }

    // A disk of other files: each by its name, type, creator and forks.
    const small = join(top, 'tests/data/disks/small.dsk');
    await chooseDisk(tab, small);
    seen = await pageShown(tab);
    assert.deepEqual(seen.opened.files, toolListing(small).files.map(({ path: name, type, creator, dataBytes }) =>
      `${name}Type ${type}, creator ${creator}: ${dataBytes} ${dataBytes === 1 ? 'byte' : 'bytes'} of data`));
    assert.equal(seen.status, 'Choose a picture to see its page.', 'the document of the disk that another took the place of is not shown');
    assert.deepEqual(tab.problems, []);
    await tab.close();
  });

  test('takes pictures onto the disk, and saves it in its own form under its own name as mac-disk --add does', async () => {
    const disks = [join(shared, 'blank-800k.po'), madeDisk('Letters.image', documents().slice(1, 2))];
    for (const path of disks) {
      const tab = await open();
      const folder = await downloadsInto(tab);
      const name = path.split('/').pop();
      await chooseDisk(tab, path);
      const shown = await settled(tab, async () => (await tab.$('#file')).uploadFile(sample, f));
      const items = [{ document: commandLine([sample]).document, name: 'sample' }, { document: commandLine([f]).document, name: 'f' }];
      const label = toolListing(path).label;
      assert.match(shown.room, /^2 documents take \d+ KiB; \d+ KiB of \d+ KiB are left\.$/);
      assert.equal(shown.saveable, true, shown.message);
      assert.equal(await tab.$eval('#save-disk', (button) => button.textContent), `Save the disk (${name})`);
      await tab.click('#save-disk');
      const image = await downloaded(folder, name);
      const date = addedEpoch(image, 'sample');
      const tool = toolAdd(path, items, date);
      assert.equal(tool.status, 0, tool.message);
      sameBytes(image, tool.image, `mac-disk --add ${name}`);
      assert.equal((await pageShown(tab)).opened.facts[0], label, 'the disk stays open');

      // Closed: the pictures go onto a new disk again, named by its label.
      await settled(tab, () => tab.click('#close-disk'));
      assert.deepEqual(await pageShown(tab).then(({ opened, newDisk }) => [opened, newDisk]), [null, true]);
      assert.equal(await tab.evaluate(() => document.activeElement.id), 'file', 'the keyboard goes back to the chooser');
      await tab.click('#save-disk');
      const made = await downloaded(folder, 'MacPaint.dsk');
      assert.equal(toolListing(file('new.dsk', made)).label, 'MacPaint');
      assert.deepEqual(tab.problems, []);
      await tab.close();
    }
  });

  test('a disk that mac-disk refuses says why in the page\'s words and mac-disk\'s, and leaves the page as it was', async () => {
    const tab = await open();
    const opened = join(shared, 'blank-800k.image');
    await chooseDisk(tab, opened);
    await settled(tab, () => choose(tab, f));
    const before = { shown: await pageShown(tab), disk: await diskShown(tab), pixels: await previewPixels(tab) };
    const bad = (name) => join(top, 'tests/data/bad-disks', name);
    const cases = [
      [bad('key_out_of_order.dsk'), 'mac-disk finds a node of its catalog damaged'],
      [bad('disk_copy_data_checksum.dsk'), 'mac-disk finds its Disk Copy 4.2 header damaged'],
      [bad('mfs_block_size.dsk'), "mac-disk finds its MFS volume's information damaged"],
      [bad('mfs_chain_loops.dsk'), "mac-disk finds a file's data fork damaged"],
      [bad('mfs_free_count.dsk'), "mac-disk finds its MFS volume's block map damaged"],
      [bad('mfs_duplicate_name.dsk'), "mac-disk finds its MFS volume's directory damaged"],
      [bad('hfs_plus_wrapper.dsk'), "it uses what mac-disk does not read, in its volume's header"],
      [bad('not_hfs.dsk'), 'mac-disk finds no disk in it'],
      [file('notes.img', 'a note, not a disk\n'), 'mac-disk finds no disk in it'],
    ];
    for (const [path, why] of cases) {
      const name = path.split('/').pop();
      await (await tab.$('#file')).uploadFile(path);
      await tab.waitForFunction((name) => document.getElementById('disk-refusal').textContent.startsWith(`${name} `), {}, name);
      const tool = macDisk(['--list', name], {}, path.slice(0, -name.length - 1));
      const after = await pageShown(tab);
      assert.equal(after.refusal, `${name} does not open as a disk: ${why}. The page is as it was.\n${tool.message.replace(/\n$/, '')}`);
      assert.deepEqual({ ...after, refusal: '' }, { ...before.shown, refusal: '' }, name);
      assert.deepEqual(await diskShown(tab), before.disk, name);
      assert.deepEqual(await previewPixels(tab), before.pixels, name);
    }
    // Opening a disk puts the refusal away.
    await chooseDisk(tab, opened);
    assert.equal((await pageShown(tab)).refusal, '');
    assert.deepEqual(tab.problems, []);
    await tab.close();
  });

  test('documents that do not fit on the open disk are said in the page\'s words, from mac-disk\'s refusal', async () => {
    const tab = await open();
    const small = join(top, 'tests/data/disks/small.dsk');
    await chooseDisk(tab, small);
    const shown = await settled(tab, async () => (await tab.$('#file')).uploadFile(f, draw('big.pgm', '-size', '576x720', 'xc:gray50', '+noise', 'Uniform', '-colorspace', 'Gray', '-depth', '8')));
    const items = [{ document: commandLine([f]).document, name: 'f' }];
    const noise = commandLine([`--dither=${METHODS[0]}`, join(scratch, 'big.pgm')]).document;
    const refusal = JSON.parse(toolAdd(small, [...items, { document: noise, name: 'big' }], epoch, true).message);
    assert.deepEqual([refusal.fault, refusal.document, refusal.room], ['no_room', 1, 'blocks']);
    assert.equal(shown.room, 'No disk: the documents from “big” on do not fit on “Small”; put them on another disk.');
    assert.equal(shown.message, `The documents need ${Math.ceil(refusal.missing / 1024)} KiB more than the disk “Small” holds. `
      + 'The first 1 document fits: save the disk with it added with the button below.');
    assert.equal(shown.saveable, false);
    assert.deepEqual(tab.problems, []);
    await tab.close();
  });

  test('works with the keyboard alone, and labels every control', async () => {
    const tab = await open();
    const items = documents();
    await chooseDisk(tab, madeDisk('Keys.dsk', items));
    const unnamed = await tab.evaluate(() =>
      [...document.querySelectorAll('input, button')]
        .filter((control) => control.labels?.length === 0 && !control.getAttribute('aria-label') && control.textContent.trim() === '')
        .map((control) => control.outerHTML));
    assert.deepEqual(unnamed, []);
    await tab.focus('#file');
    const reached = [];
    for (let i = 0; i < 30; ++i) {
      await tab.keyboard.press('Tab');
      reached.push(await tab.evaluate(() => document.activeElement.id || document.activeElement.getAttribute('aria-label') || document.activeElement.name));
    }
    for (const control of ['save-png', 'Show Sample page', 'Show Café été', 'Show A ramp, 1/2 grey', 'close-disk']) {
      assert.ok(reached.includes(control), `Tab never reaches ${control}: ${reached.join(' ')}`);
    }
    await focusPage(tab);
    // The third in the catalog's order.
    await tab.focus('#opened-files li:nth-child(3) .show');
    await tab.keyboard.press('Enter');
    await tab.waitForFunction(() => document.querySelector('#opened-files li:nth-child(3) .show').getAttribute('aria-pressed') === 'true');
    const third = await tab.$eval('#opened-files li:nth-child(3) .file', (name) => name.textContent);
    assert.deepEqual(await previewPixels(tab), decode(items.find(({ name }) => name === third).document));
    await tab.focus('#close-disk');
    await tab.keyboard.press('Enter');
    assert.equal((await pageShown(tab)).opened, null);
    assert.equal(await tab.evaluate(() => document.activeElement.id), 'file');
    await tab.close();
  });
});
