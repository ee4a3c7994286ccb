// The page as a browser has it: its methods and size from the library's
// lists, nothing asked for but its own files within its content security
// policy, its word that nothing leaves the machine, the notice of a page
// opened as a file, and the README's serve command.
// Run from the top of the repository after the web and release builds, as
// web/README.md shows: node --test tests/web/ (BROWSER=firefox for Firefox)
// runs every file; node --test tests/web/page.test.mjs runs this one.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { describe, test } from 'node:test';
import {
  COLUMNS, HEADER_BYTES, METHODS, METHOD_LABELS, ROWS, ROW_BYTES, browser, choose, commandLine, decode, file, open,
  page, previewPixels, server, top, usePage,
} from './helpers.mjs';

usePage();

describe('the page', () => {
  test('its methods and size are the library\'s, from dither_methods.def and macpaint.h', async () => {
    const def = readFileSync(join(top, 'bitloom/dither_methods.def'), 'utf8');
    const listed = [...def.matchAll(/^BITLOOM_DITHER_METHOD\(\w+, "([^"]*)", "([^"]*)"\)$/gm)];
    assert.ok(listed.length > 0, 'dither_methods.def lists no method');
    // search, the closest likeness, comes first on the page, and the others
    // in the list's order.
    const order = [...listed.filter((line) => line[1] === 'search'), ...listed.filter((line) => line[1] !== 'search')];
    assert.deepEqual(METHODS, order.map((line) => line[1]));
    assert.deepEqual(METHOD_LABELS, order.map((line) => line[2]));
    const header = readFileSync(join(top, 'macpaint/macpaint.h'), 'utf8');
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
