// How the page is used: every control labelled, the keyboard alone, a
// phone's size, the zoom with square pixels, the downloads and a drop.
// Run from the top of the repository after the web and release builds, as
// web/README.md shows: node --test tests/web/ (BROWSER=firefox for Firefox)
// runs every file; node --test tests/web/accessibility.test.mjs runs this one.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import {
  COLUMNS, METHODS, ROWS, browser, choose, commandLine, createdEpoch, decode, downloaded, downloadsInto, file,
  focusPage, open, page, previewPixels, redraw, sameBytes, server, settled, shown, toolDisk, top, usePage,
} from './helpers.mjs';

usePage();

describe('the page in use', () => {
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
});
