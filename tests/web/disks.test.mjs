// Disks: disk() against mac-disk, read back by hfsutils and passed by
// Apple's checker, its refusals in
// mac-disk's words, the names that macName() makes, and the page's list of
// pictures for a disk: each one's settings and name, what mac-disk refuses
// and at which picture, and the room left.
// Run from the top of the repository after the web and release builds, as
// web/README.md shows: node --test tests/web/ (BROWSER=firefox for Firefox)
// runs every file; node --test tests/web/disks.test.mjs runs this one.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import {
  METHODS, commandLine, createdEpoch, decode, downloaded, downloadsInto, draw, file, hcopyBack, hfsutils,
  macRoman, open, page, pageDisk, previewPixels, redraw, roomLine, sameBytes, settled, shown, toolDisk, top, usePage,
} from './helpers.mjs';

usePage();

// Apple's checker, fsck.hfs, passes the disk at path: status 0, "appears to
// be OK" and no other message. FSCK_HFS names the checker; else
// tests/apple_checker.sh takes it into build/apple-checker.
function appleCheck(path) {
  let checker = process.env.FSCK_HFS;
  if (!checker) {
    const taken = spawnSync('bash', [join(top, 'tests/apple_checker.sh'), join(top, 'build/apple-checker')], { encoding: 'utf8' });
    assert.equal(taken.status, 0, `Apple's checker cannot be had: ${taken.stderr}`);
    checker = taken.stdout.trim();
  }
  const result = spawnSync(checker, ['-n', '-f', path], { encoding: 'utf8' });
  const said = `${result.stdout}${result.stderr}`;
  const problems = said.split('\n').filter((line) => line && !/^(\*\* |   Executing fsck_hfs|   The volume name is )/.test(line));
  assert.ok(result.status === 0 && said.includes('appears to be OK') && problems.length === 0,
    `Apple's checker, status ${result.status}, on ${path}:\n${said}`);
}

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
    test(`disk() gives mac-disk's bytes, which hfsutils reads back and Apple's checker passes: ${size} KiB, ${label}`, async () => {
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
        appleCheck(join(folder, 'page.dsk'));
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

describe('the list of pictures for a disk', () => {
  test('says in its own words from which picture on the documents do not fit, saves those that fit, and asks before they are lost', async () => {
    const tab = await open();
    let folder = await downloadsInto(tab);
    // Whether a reload or close would ask first: the page's beforeunload
    // handler cancels the event.
    const asks = () => tab.evaluate(() => {
      const event = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(await asks(), false, 'an empty list asks before a reload');
    // Noise of every level dithers into rows that do not pack at all under
    // any method, 53,072 bytes a page, so that 800 KiB takes some 15 of them.
    const noise = readFileSync(draw('noise.pgm', '-size', '576x720', 'xc:gray50', '+noise', 'Random', '-colorspace', 'Gray', '-depth', '8'));
    const names = Array.from({ length: 18 }, (_, i) => `noise ${String(i + 1).padStart(2, '0')}`);
    const paths = names.map((name) => file(`${name}.pgm`, noise));
    let disk = await settled(tab, async () => (await tab.$('#file')).uploadFile(...paths));
    const documents = paths.map((path) => commandLine([`--dither=${METHODS[0]}`, path]).document);
    const tool = toolDisk(names.map((name, i) => ({ document: documents[i], name })), { epoch: 0 });
    assert.equal(tool.status, 1, 'mac-disk puts them all on 800 KiB');
    const fit = documents.findIndex((_, n) => toolDisk(names.slice(0, n + 1).map((name, i) => ({ document: documents[i], name })), { epoch: 0 }).status !== 0);
    assert.equal(disk.room, `No disk: the documents from “${names[fit]}” on do not fit on 800 KiB; choose 1440 KiB, which takes them all, `
      + 'or put them on another disk.');
    // Below it, the page's own words from the refusal's data, not mac-disk's
    // line, which names the files of its run and its options.
    const { refusal } = toolDisk(names.map((name, i) => ({ document: documents[i], name })), { epoch: 0, json: true });
    assert.deepEqual([refusal.document, refusal.room], [fit, 'blocks']);
    assert.equal(disk.message, `The documents need ${Math.ceil(refusal.missing / 1024)} KiB more than an 800 KiB disk holds. `
      + `The first ${fit} documents fit: save them on a disk of their own with the button below.`);
    for (const text of [disk.room, disk.message]) assert.doesNotMatch(text, /-s 1440|\.mac|mac-disk/);
    // The card of the first that does not fit, and only it, says so.
    const stops = 'mac-disk stops at this one: see why below.';
    assert.deepEqual(disk.items.map(({ note, invalid }) => [note, invalid]), names.map((_, i) => (i === fit ? [stops, true] : ['', false])));
    // The documents that fit, saved on a disk of their own.
    assert.equal(await tab.$eval('#save-fit', (button) => (button.hidden || button.disabled ? '' : button.textContent)), `Save the ${fit} that fit (.dsk)`);
    assert.equal(await asks(), true, 'a list of pictures not saved on a disk does not ask before a reload');
    await tab.click('#save-fit');
    const image = await downloaded(folder, 'MacPaint.dsk');
    sameBytes(image, toolDisk(names.slice(0, fit).map((name, i) => ({ document: documents[i], name })), { epoch: createdEpoch(image) }).image,
      `the disk of the first ${fit}`);
    assert.equal(await asks(), true, 'the pictures that did not fit are not saved, yet a reload does not ask');
    disk = await settled(tab, () => tab.click('input[name="size"][value="1440"]'));
    assert.match(disk.room, /^18 documents take \d+ KiB; \d+ KiB of \d+ KiB are left\.$/);
    assert.equal(disk.message, '');
    assert.equal(await tab.$eval('#save-fit', (button) => button.hidden), true);
    // Once every picture is on a saved disk, a reload asks nothing.
    folder = await downloadsInto(tab);
    await tab.click('#save-disk');
    await downloaded(folder, 'MacPaint.dsk');
    assert.equal(await asks(), false, 'every picture is saved on a disk, and a reload still asks');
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
    assert.deepEqual(disk.items.map(({ note, invalid }) => [note, invalid]), [['', false], ['mac-disk stops at this one: see why below.', true]]);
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
});
