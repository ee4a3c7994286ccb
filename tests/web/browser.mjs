// What the page's tests and the screenshot script share: a static server for
// the built page on 127.0.0.1, headless Chromium or Firefox through
// puppeteer-core, the paths of the repository and the page's generated
// format.js.
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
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

// The browser the tests drive: $BROWSER, 'chromium' (the default) or
// 'firefox'.
export const browserName = process.env.BROWSER || 'chromium';
if (!['chromium', 'firefox'].includes(browserName)) {
  throw new Error(`BROWSER=${browserName}: the tests drive chromium or firefox`);
}

// Each browser's binary: the variables that name it, the names it goes by on
// PATH, and how to install it.
const BINARIES = {
  chromium: {
    variables: ['CHROMIUM', 'PUPPETEER_EXECUTABLE_PATH'],
    names: ['chromium', 'chromium-browser', 'google-chrome'],
    missing: 'no Chromium found: install it (Debian: apt-get install chromium) or set CHROMIUM',
  },
  firefox: {
    variables: ['FIREFOX'],
    names: ['firefox-esr', 'firefox'],
    missing: 'no Firefox found: install it (Debian: apt-get install firefox-esr) or set FIREFOX',
  },
};

// The browser's binary: the first of its variables that is set, else the
// first of its names on PATH.
export function browserPath(name = browserName) {
  const { variables, names, missing } = BINARIES[name];
  for (const variable of variables) {
    if (process.env[variable]) return process.env[variable];
  }
  for (const binary of names) {
    for (const folder of (process.env.PATH ?? '').split(delimiter)) {
      if (folder && existsSync(join(folder, binary))) return join(folder, binary);
    }
  }
  throw new Error(missing);
}

// Firefox's preferences beside those puppeteer-core sets in its fresh
// profile: nothing that reaches for the network by itself. No updates of
// the browser, its add-ons or its media plugins; no telemetry, studies or
// reports; no captive-portal, connectivity or region checks; no safe-browsing
// lists or download checks; no prefetching, speculative connections, DNS over
// HTTPS, push service, certificate lists or accounts.
const QUIET_FIREFOX = {
  'app.update.auto': false,
  'app.update.enabled': false,
  'app.update.url': '',
  'app.normandy.enabled': false,
  'app.shield.optoutstudies.enabled': false,
  'extensions.update.enabled': false,
  'extensions.blocklist.enabled': false,
  'extensions.systemAddon.update.enabled': false,
  'extensions.systemAddon.update.url': '',
  'media.gmp-manager.updateEnabled': false,
  'media.gmp-manager.url': '',
  'media.gmp-gmpopenh264.enabled': false,
  'media.gmp-gmpopenh264.autoupdate': false,
  'toolkit.telemetry.enabled': false,
  'toolkit.telemetry.unified': false,
  'toolkit.telemetry.archive.enabled': false,
  'toolkit.telemetry.server': '',
  'datareporting.healthreport.uploadEnabled': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'datareporting.usage.uploadEnabled': false,
  'browser.ping-centre.telemetry': false,
  'browser.newtabpage.activity-stream.telemetry': false,
  'browser.newtabpage.activity-stream.feeds.telemetry': false,
  'browser.crashReports.unsubmittedCheck.autoSubmit2': false,
  'network.captive-portal-service.enabled': false,
  'captivedetect.canonicalURL': '',
  'network.connectivity-service.enabled': false,
  'browser.region.network.url': '',
  'browser.region.update.enabled': false,
  'browser.safebrowsing.malware.enabled': false,
  'browser.safebrowsing.phishing.enabled': false,
  'browser.safebrowsing.blockedURIs.enabled': false,
  'browser.safebrowsing.downloads.enabled': false,
  'browser.safebrowsing.downloads.remote.enabled': false,
  'browser.safebrowsing.update.enabled': false,
  'browser.safebrowsing.provider.google4.updateURL': '',
  'browser.safebrowsing.provider.google.updateURL': '',
  'browser.safebrowsing.provider.mozilla.updateURL': '',
  'network.prefetch-next': false,
  'network.dns.disablePrefetch': true,
  'network.predictor.enabled': false,
  'network.http.speculative-parallel-limit': 0,
  'network.trr.mode': 5,
  'dom.push.connection.enabled': false,
  'dom.push.serverURL': '',
  'security.remote_settings.crlite_filters.enabled': false,
  'security.OCSP.enabled': 0,
  'identity.fxaccounts.enabled': false,
  'geo.provider.network.url': '',
  'browser.search.update': false,
  'browser.discovery.enabled': false,
  'browser.topsites.contile.enabled': false,
  // Every host name resolves to this machine, without asking DNS: what any
  // part of Firefox still asks for by itself cannot leave it.
  'network.dns.native-is-localhost': true,
  // performance.now() to the microsecond rather than the millisecond, for
  // the page's benchmark (bench/web-page.mjs).
  'privacy.reduceTimerPrecision': false,
  // A download opens no panel, which would take the keyboard from the page.
  'browser.download.alwaysOpenPanel': false,
};

// Starts the headless browser with a fresh profile and nothing that reaches
// for the network by itself; Chromium by default, Firefox with
// BROWSER=firefox, which puppeteer-core drives through WebDriver BiDi. As
// root Chromium cannot use its sandbox; Firefox needs nothing of the kind.
export async function launch(name = browserName) {
  if (name === 'firefox') {
    return puppeteer.launch({
      browser: 'firefox',
      executablePath: browserPath(name),
      headless: true,
      extraPrefsFirefox: QUIET_FIREFOX,
    });
  }
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    // No host name resolves, and DNS is never asked; 127.0.0.1 is taken as
    // it is. What Chromium still asks for by itself cannot leave the machine.
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: browserPath(name), headless: true, args, pipe: true });
}

// Lets every tab of the browser save downloads into a folder, without
// asking: Chromium's Browser.setDownloadBehavior over CDP, Firefox's
// browser.setDownloadBehavior over WebDriver BiDi, which puppeteer-core
// offers only for a browser context it creates.
export async function allowDownloads(tab, folder) {
  const browser = tab.browser();
  if (browser.protocol === 'webDriverBiDi') {
    await browser.connection.send('browser.setDownloadBehavior', {
      downloadBehavior: { type: 'allowed', destinationFolder: folder },
    });
    return;
  }
  const session = await tab.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
}

// Whether a download has come whole into its folder: Chromium writes it
// under another name and renames it at the end, Firefox leaves an empty file
// of its name while it writes it into a .part file beside it.
export function downloadDone(folder, name) {
  const path = join(folder, name);
  return existsSync(path) && statSync(path).size > 0 && !readdirSync(folder).some((entry) => entry.endsWith('.part'));
}

// Gives the tab's page the keyboard back. In Firefox, Tab past the page's
// last control moves on to the browser's own toolbar, and the page does not
// get it back by a click or by activating its tab, which is already the
// selected one; selecting it again after another does. Chromium's headless
// window has no toolbar: Tab goes round the page.
export async function focusPage(tab) {
  if (tab.browser().protocol !== 'webDriverBiDi') return;
  const other = await tab.browser().newPage();
  await other.close();
  await tab.bringToFront();
}
