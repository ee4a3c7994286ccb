// The page's timings in a headless browser (Chromium, or Firefox with
// BROWSER=firefox), on the page served from build/web as its tests serve it:
// choosing a 4000 x 3000 JPEG on the page until its preview is drawn, one
// conversion of a page-sized PGM through convert() and of a page-sized PNG
// and JPEG through picture(), the JPEG by search too, and a disk of 25
// documents through disk().
// Each figure is the median of several runs after a few to warm up the
// browser's compilers and caches. Run from anywhere after the web build and
// npm ci --prefix tests/web:
//   node bench/web-page.mjs
// It needs GraphicsMagick for the pictures.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, pageFormat, serve } from '../tests/web/browser.mjs';

const { PAGE_COLUMNS: COLUMNS, PAGE_ROWS: ROWS, METHODS } = await pageFormat();
const scratch = mkdtempSync(join(tmpdir(), 'pbm2pntg-bench-'));

// A picture drawn by GraphicsMagick: gm convert ARGS... scratch/NAME.
function draw(name, ...args) {
  const path = join(scratch, name);
  const result = spawnSync('gm', ['convert', ...args, path], { stdio: ['ignore', 'ignore', 'inherit'] });
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`gm convert ${args.join(' ')} failed`);
  return path;
}

const base64 = (path) => readFileSync(path).toString('base64');

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const rows = [];
function report(what, times) {
  rows.push([what, median(times), times.length]);
}

const server = await serve();
const browser = await launch();
try {
  const tab = await browser.newPage();
  await tab.setViewport({ width: 1200, height: 900 });
  await tab.goto(server.url);
  await tab.waitForFunction(() => document.body.dataset.ready === 'true');

  // Choosing a large photo, through the page's file input, until its
  // preview: the page marks both moments (pbm2pntg:chosen, pbm2pntg:shown).
  const photo = draw('photo.jpg', '-size', '4000x3000', 'plasma:fractal', '-blur', '0x2', '-quality', '90');
  const choose = async () => {
    const shown = Number(await tab.evaluate(() => document.body.dataset.shown ?? 0));
    await (await tab.$('#file')).uploadFile(photo);
    await tab.waitForFunction((n) => Number(document.body.dataset.shown ?? 0) > n, {}, shown);
    // The list's own work after it (a look at the disk) is not timed.
    await tab.waitForFunction(() => document.body.dataset.busy === 'false');
    return tab.evaluate(() => performance.measure('preview', 'pbm2pntg:chosen', 'pbm2pntg:shown').duration);
  };
  await choose();
  const previews = [];
  for (let i = 0; i < 7; ++i) previews.push(await choose());
  report('choosing a 4000 × 3000 JPEG, to its preview on the page', previews);

  // One conversion each, in the page's interface; each run makes its own
  // bytes from an array of numbers, within its time.
  const pgm = draw('page.pgm', '-size', `${COLUMNS}x${ROWS}`, 'gradient:white-black', '-depth', '8');
  const png = draw('page.png', '-size', `${COLUMNS}x${ROWS}`, 'gradient:white-black', '-depth', '8');
  const jpeg = draw('page.jpg', '-size', `${COLUMNS}x${ROWS}`, 'plasma:fractal', '-blur', '0x2', '-quality', '90');
  const conversions = await tab.evaluate(async (...files) => {
    const [pgm, png, jpeg] = files.map((file) => Array.from(Uint8Array.fromBase64(file)));
    const time = async (work) => {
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
      search: await time(() => window.pbm2pntg.picture(new Uint8Array(jpeg), { dither: 'search' })),
    };
  }, base64(pgm), base64(png), base64(jpeg));
  report(`a ${COLUMNS} × ${ROWS} PGM, convert() by atkinson`, conversions.convert);
  report(`a ${COLUMNS} × ${ROWS} PNG, 8-bit grey, picture() by atkinson`, conversions.png);
  report(`a ${COLUMNS} × ${ROWS} JPEG, colour, picture() by atkinson`, conversions.jpeg);
  report(`the same JPEG, picture() by search, the page's first choice`, conversions.search);

  // 25 documents, each method in turn and the page moved down a row at
  // each round, converted by the page itself, then put on 1440 KiB.
  const disks = await tab.evaluate(async (pgm, methods) => {
    const bytes = Uint8Array.fromBase64(pgm);
    const items = [];
    for (let i = 0; i < 25; ++i) {
      const options = { dither: methods[i % methods.length], top: Math.floor(i / methods.length) };
      const { status, document, message } = await window.pbm2pntg.convert(bytes, options);
      if (status !== 0) throw new Error(message);
      items.push({ document, name: `Page ${i + 1}` });
    }
    const times = [];
    for (let i = 0; i < 14; ++i) {
      const start = performance.now();
      const image = await window.pbm2pntg.disk(items, { size: 1440 });
      if (i >= 3) times.push(performance.now() - start);
      if (image.length !== 1440 * 1024) throw new Error(`a disk of ${image.length} bytes`);
    }
    return { times, bytes: items.reduce((sum, { document }) => sum + document.length, 0) };
  }, base64(pgm), METHODS);
  report(`25 documents, ${Math.round(disks.bytes / 1024)} KiB, disk() onto 1440 KiB`, disks.times);

  console.log(`The page in headless ${await browser.version()}, medians in milliseconds:`);
  const width = Math.max(...rows.map(([what]) => what.length));
  for (const [what, ms, runs] of rows) console.log(`${what.padEnd(width)}  ${ms.toFixed(1).padStart(7)}  (${runs} runs)`);
} finally {
  await browser.close();
  await server.close();
  rmSync(scratch, { recursive: true, force: true });
}
