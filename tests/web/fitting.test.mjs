// The fit, the part and the tones: the size that the page says a picture
// is fitted to, where the converter puts it on the page, an SVG's own size,
// the part's fields and what the page says where the part lies outside the
// picture, and the settings redrawing the page shown at once.
// Run from the top of the repository after the web and release builds, as
// web/README.md shows: node --test tests/web/ (BROWSER=firefox for Firefox)
// runs every file; node --test tests/web/fitting.test.mjs runs this one.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import {
  COLUMNS, METHODS, ROWS, blackBox, centred, choose, commandLine, countBlack, decode, draw, file, inPage, open,
  optionWords, page, pipeline, previewPixels, redraw, setValue, settled, shown, top, usePage,
} from './helpers.mjs';

usePage();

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

describe('the part and the settings on the page', () => {
  test('the page says in its own words where the part lies outside the fitted picture, or the picture is too small', async () => {
    const tab = await open();
    const png = draw('part-large.png', '-size', '1200x900', 'gradient:white-black');
    await choose(tab, png);
    assert.equal(await tab.$eval('#part-size', (line) => line.textContent), 'The picture fitted is 576 × 432 pixels.');
    await redraw(tab, () => tab.type('input[name="top"]', '500'));
    let after = await shown(tab);
    const outside = pipeline(png, [`--dither=${METHODS[0]}`, '--fit', '-t', '500']);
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
      assert.equal(after.messages, `${partWords}\n${pipeline(png, [`--dither=${METHODS[0]}`, '--fit', ...words]).message}`, words.join(' '));
    }
    await setPart({ top: '500', left: '', right: '' });
    // At actual size the same row lies inside.
    await redraw(tab, () => tab.click('input[name="fit"][value="none"]'));
    assert.equal(await tab.$eval('#part-size', (line) => line.textContent), 'The picture is 1200 × 900 pixels.');
    assert.equal((await shown(tab)).saveable, true);

    const dot = draw('dot.png', '-size', '1x1', 'xc:grey20');
    await choose(tab, dot);
    await redraw(tab, () => tab.click('input[name="fit"][value="page"]'));
    const small = pipeline(dot, [`--dither=${METHODS[0]}`, '--fit', '-t', '500']);
    after = await shown(tab);
    assert.equal(after.status, 'dot.png: too small for a page.');
    assert.equal(after.messages, 'dot.png is 1 × 1 pixels, and a page needs a picture at least 2 pixels wide and 2 high. '
      + `Choose “Fit the page, enlarged if smaller” under Size, or enlarge the picture first.\n${small.message}`);
    await redraw(tab, () => tab.click('input[name="fit"][value="enlarge"]'));
    assert.equal(await tab.$eval('#part-size', (line) => line.textContent), 'The picture fitted is 576 × 576 pixels.');
    assert.deepEqual(await previewPixels(tab), decode(pipeline(dot, [`--dither=${METHODS[0]}`, '--fit=enlarge', '-t', '500']).document));
    assert.deepEqual(tab.problems, []);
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
    assert.deepEqual(await previewPixels(tab), decode(pipeline(png, [`--dither=${METHODS[0]}`, '--fit', '--contrast=-1']).document));
    // As a drag sets them.
    const slide = (key, value) => redraw(tab, () => setValue(tab, `#${key}`, value));
    await slide('contrast', '-20');
    await slide('brightness', '30');
    assert.deepEqual(await tones(), [['-20', '-20'], ['30', '30']]);
    assert.deepEqual(await previewPixels(tab), decode(pipeline(png, [`--dither=${METHODS[0]}`, '--fit', '--contrast=-20', '--brightness=30']).document));
    assert.match((await shown(tab)).status, new RegExp(`^tones\\.png: 700 × 500, fitted to 576 × 411, dithered by ${METHODS[0]}, contrast −20, brightness \\+30, in \\d+ ms\\.$`));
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
