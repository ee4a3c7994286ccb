// What the page's tests and the screenshot script share: a static server for
// the built page on 127.0.0.1, headless Chromium through puppeteer-core, the
// paths of the repository and the page's generated format.js.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { delimiter, dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

export const top = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const site = join(top, 'build/web');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
};

// Serves the built page from build/web on a free port of 127.0.0.1 and
// notes every path asked for. Resolves to {url, requests, close()}.
export async function serve(folder = site) {
  if (!existsSync(join(folder, 'index.html')) || !existsSync(join(folder, 'pbm2pntg.wasm'))) {
    throw new Error(`no page in ${folder}: build it first with cmake --workflow --preset web`);
  }
  const requests = [];
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    requests.push(path);
    const file = normalize(join(folder, path === '/' ? 'index.html' : path));
    if (!file.startsWith(folder) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    close: () => new Promise((done) => server.close(done)),
  };
}

// The page's format.js, which the build writes from the library's own lists:
// the page's geometry (PAGE_COLUMNS, PAGE_ROWS, ROW_BYTES, HEADER_BYTES) and
// the dither methods (METHODS, METHOD_LABELS).
export async function pageFormat(folder = site) {
  const path = join(folder, 'format.js');
  if (!existsSync(path)) throw new Error(`no ${path}: build the page first with cmake --workflow --preset web`);
  return import(pathToFileURL(path).href);
}

// The browser: $CHROMIUM or $PUPPETEER_EXECUTABLE_PATH where set, else the
// first of chromium, chromium-browser, google-chrome on PATH.
export function browserPath() {
  for (const variable of ['CHROMIUM', 'PUPPETEER_EXECUTABLE_PATH']) {
    if (process.env[variable]) return process.env[variable];
  }
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    for (const folder of (process.env.PATH ?? '').split(delimiter)) {
      if (folder && existsSync(join(folder, name))) return join(folder, name);
    }
  }
  throw new Error('no Chromium found: install it (Debian: apt-get install chromium) or set CHROMIUM');
}

// Starts headless Chromium with a fresh profile and nothing that reaches for
// the network by itself. As root it cannot use its sandbox.
export async function launch() {
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: browserPath(), headless: true, args, pipe: true });
}
