// MacPaint documents and MacBinary files: macbinary() against mac-disk
// --macbinary and read back by hfsutils, and documents and MacBinary files
// opened as they are, which mac-disk tells from other files, shown, saved
// again and put on a disk as mac-disk does.
// Run from the top of the repository after the web and release builds, as
// web/README.md shows: node --test tests/web/ (BROWSER=firefox for Firefox)
// runs every file; node --test tests/web/documents.test.mjs runs this one.
import assert from 'node:assert/strict';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import {
  HEADER_BYTES, METHODS, ROWS, choose, commandLine, crcByPython, createdEpoch, decode, downloaded, downloadsInto,
  draw, file, hcopyBack, hfsutils, macDisk, macRoman, open, page, pageDisk, previewPixels, redraw, sameBytes,
  scratch, settled, shown, top, usePage,
} from './helpers.mjs';

usePage();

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
