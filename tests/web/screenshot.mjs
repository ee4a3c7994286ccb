// Makes the guide's pictures of the page: a landscape drawn here with
// GraphicsMagick, chosen on the page in headless Chromium with the guide's
// drawing and the sample, converted by the page's first choice of dither
// and listed for a disk, the landscape renamed, on a desktop screen
// (doc/web-page.png) and at a phone's width (doc/web-phone.png), where the
// page comes first. Run from anywhere after the web build:
//   node tests/web/screenshot.mjs
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { launch, serve, top } from './browser.mjs';

function gm(...args) {
  const result = spawnSync('gm', args, { stdio: ['ignore', 'ignore', 'inherit'] });
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`gm ${args.join(' ')} failed`);
}

const scratch = mkdtempSync(join(tmpdir(), 'pbm2pntg-shot-'));
const texture = join(scratch, 'texture.png');
const scene = join(scratch, 'scene.png');
const photo = join(scratch, 'mountains.jpg');
// Sky, sun, three ranges of hills, a snowy peak and firs, then soft light and
// shade laid over it all so that the tones vary as in a photo. Nothing in it
// is random, so the pictures come out the same on every run.
gm('convert', '-size', '1600x1200', 'gradient:#4a86c8-#f6e7c8',
  '-fill', '#fff4c0', '-draw', 'circle 1180,330 1180,420',
  '-fill', '#7d8c6a', '-draw', 'polygon 0,760 260,520 470,690 820,400 1130,700 1330,560 1600,720 1600,1200 0,1200',
  '-fill', '#eef2f5', '-draw', 'polygon 820,400 760,470 800,460 830,490 870,450 900,470',
  '-fill', '#3e5233', '-draw', 'polygon 0,930 300,840 640,960 1000,860 1380,980 1600,900 1600,1200 0,1200',
  '-fill', '#26331f', '-draw', 'polygon 0,1200 0,1080 500,1040 900,1120 1600,1060 1600,1200',
  '-fill', '#1b2415', '-draw', 'polygon 180,1100 230,760 280,1100',
  '-draw', 'polygon 320,1110 360,830 400,1110', '-draw', 'polygon 1350,1080 1410,700 1470,1080', scene);
gm('convert', '-size', '1600x1200', 'xc:grey50',
  '-fill', 'grey62', '-draw', 'ellipse 300,220 260,70 0,360', '-draw', 'ellipse 700,160 300,60 0,360',
  '-draw', 'ellipse 1400,260 240,60 0,360',
  '-fill', 'grey40', '-draw', 'ellipse 500,900 500,90 0,360', '-draw', 'ellipse 1200,1000 400,80 0,360',
  '-fill', 'grey58', '-draw', 'ellipse 1000,640 300,80 0,360',
  '-wave', '25x260', '-swirl', '60', '-blur', '0x30', '-crop', '1600x1200+0+0', '+repage', texture);
gm('composite', '-compose', 'Overlay', texture, scene, scene);
gm('convert', scene, '-quality', '88', photo);

const server = await serve();
// Chromium's pictures, whatever BROWSER says, so that they stay the same.
const browser = await launch('chromium');
try {
  // A desktop's width and a phone's, each in a window taller than the page,
  // so that no scroll bar comes and goes and the preview's frame (at most 85%
  // of the window's height) shows the whole page; the picture ends below the
  // page's last line, and nothing beyond the window is needed for it. The
  // phone has two device pixels to a CSS pixel, as phones have at least, so
  // that its page, fitted to its width, shows every pixel of the document.
  for (const [file, viewport] of [
    ['doc/web-page.png', { width: 1100, height: 1700 }],
    ['doc/web-phone.png', { width: 390, height: 2600, isMobile: true, hasTouch: true, deviceScaleFactor: 2 }],
  ]) {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    await page.goto(server.url);
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    // The pictures, and a name for the landscape on the Mac; then the page
    // has looked at the disk and has nothing more to do.
    await (await page.$('#file')).uploadFile(photo, join(top, 'doc/drawing.png'), join(top, 'examples/sample.pbm'));
    await page.waitForFunction(() => Number(document.body.dataset.shown ?? 0) > 0);
    await page.waitForFunction(() => document.body.dataset.busy === 'false');
    const looks = Number(await page.evaluate(() => document.body.dataset.disk ?? 0));
    await page.click('.item input', { clickCount: 3 });
    await page.keyboard.type('Mountains at dusk');
    await page.waitForFunction((n) => Number(document.body.dataset.disk ?? 0) > n && document.body.dataset.busy === 'false', {}, looks);
    await page.evaluate(() => document.activeElement.blur());
    // The timing in the status line changes from run to run; the picture
    // shows what the line says without it.
    await page.evaluate(() => {
      const status = document.getElementById('status');
      status.textContent = status.textContent.replace(/, in \d+ ms\./, '.');
    });
    // The browser paints the page in tiles, and each change above repainted
    // only what it changed, so that an edge drawn across two tiles came out
    // a shade apart from run to run, as the changes happened to fall into
    // frames. Hidden for a frame and shown again, the page is painted
    // afresh, whole, and is on the screen two frames later.
    await page.evaluate(async () => {
      const frames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const main = document.querySelector('main');
      main.style.display = 'none';
      await frames();
      main.style.display = '';
      await frames();
    });
    const height = await page.evaluate(() => Math.ceil(document.querySelector('main').getBoundingClientRect().bottom) + 16);
    await page.screenshot({ path: join(top, file), clip: { x: 0, y: 0, width: viewport.width, height }, captureBeyondViewport: false });
    await page.close();
    console.log(`wrote ${relative(top, join(top, file))}`);
  }
} finally {
  await browser.close();
  await server.close();
  rmSync(scratch, { recursive: true, force: true });
}
