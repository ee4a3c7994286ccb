// The page's conversions against the command line's, byte for byte: PBM,
// PGM, PPM and PAM bytes straight through, pictures that the browser decodes
// as gm convert IN pam:- | pbm2pntg, transparency; and what the page and its
// interface say where the converter refuses a file or cannot be had.
// Run from the top of the repository after the web and release builds, as
// web/README.md shows: node --test tests/web/ (BROWSER=firefox for Firefox)
// runs every file; node --test tests/web/conversion.test.mjs runs this one.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import {
  COLUMNS, METHODS, blackBox, browser, browserName, centred, choose, commandLine, decode, draw, file, inPage, open,
  optionWords, page, pipeline, previewPixels, run, sameBytes, server, settled, shown, top, usePage,
} from './helpers.mjs';

usePage();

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

describe('files the converter refuses', () => {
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
      + `gm convert 'FILE[0]' -auto-orient -background white -flatten ppm:- | pbm2pntg --dither=${METHODS[0]} --fit > page.mac\n`);
    assert.equal(after.saveable, false);
    const refusal = await tab.evaluate((bytes) => window.pbm2pntg.picture(new Uint8Array(bytes))
      .then(() => 'resolved', (error) => `${error.name}: ${error.message}`), [...readFileSync(png)]);
    assert.equal(refusal, 'PictureTooLarge: the picture is 4000 × 4000 pixels, more than this browser can hand to the converter');
    await tab.close();
  });

  test('the converter refuses a part past the picture in its own words', async () => {
    const path = join(top, 'examples/sample.pbm');
    const expected = commandLine(['-l', '300', '-r', '400', path]);
    const actual = await inPage('convert', path, { left: 300, right: 400 });
    assert.equal(actual.status, 1);
    assert.equal(actual.message, expected.message);
    assert.equal(actual.document.length, 0);
  });

  test('a 4000 x 3000 JPEG chosen on the page converts, and its document can be saved', async () => {
    const jpeg = draw('photo.jpg', '-size', '4000x3000', 'gradient:#eee-#222', '-fill', '#555', '-draw', 'circle 2000,1500 2000,2500',
      '-quality', '90');
    const tab = await open();
    await choose(tab, jpeg);
    const result = await shown(tab);
    assert.match(result.status, new RegExp(`^photo\\.jpg: 4000 × 3000, fitted to 576 × 432, dithered by ${METHODS[0]}, in \\d+ ms\\.$`));
    assert.equal(result.saveable, true, result.messages);
    assert.deepEqual(await previewPixels(tab), decode((await inPage('picture', jpeg, {})).document));
    await tab.close();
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
