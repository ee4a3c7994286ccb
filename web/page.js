// The page's module, its entry. It holds the converter's JavaScript
// interface, which it also puts on window.pbm2pntg for scripts and tests:
//   convert(bytes, {dither, left, right, top, bottom, name})
//       runs the converter on PBM, PGM, PPM or PAM bytes;
//   picture(bytes, {fit, dither, left, right, top, bottom, name})
//       does the same for any picture that the browser decodes, handed to the
//       converter as an 8-bit grey PGM;
//   macbinary(document, name, {date})
//       wraps a document in MacBinary II for a classic Mac.
// Both conversions resolve to {status, document, message}: the converter's
// exit status, the bytes it wrote (empty on failure) and what it printed on
// standard error. Below them is the page itself: choosing or dropping a
// picture, the settings, the preview decoded from the document, downloads.
// Everything runs here; nothing is sent anywhere.
//
// The work is done by the modules beside it: converter.js (the converter's
// runs), picture.js (decoding pictures), preview.js (the document drawn),
// macfiles.js (MacBinary) and format.js (the page's geometry and the dither
// methods, made by the build from the library's own lists).
import { convert } from './converter.js';
import { METHODS } from './format.js';
import { disk, macbinary, macName } from './macfiles.js';
import { FITS, Source, picture, stem } from './picture.js';
import { drawDocument } from './preview.js';

export { METHODS, FITS, convert, picture, disk, macbinary };
export { fittedSize } from './picture.js';
export { DISK_SIZES, listDisk, macName } from './macfiles.js';
export { pagePixels } from './preview.js';

window.pbm2pntg = { convert, picture, disk, macbinary, METHODS, FITS };

// ---- The page ----

const $ = (id) => document.getElementById(id);
const form = $('settings');
const fileInput = $('file');
const drop = $('drop');
const statusLine = $('status');
const messages = $('messages');
const preview = $('preview');
const frame = $('frame');
const saveMac = $('save-mac');
const saveBin = $('save-bin');

// What the page holds: the chosen file as a Source, the document made of it
// last, and a count that lets a later change supersede a conversion still
// running.
const state = { file: null, source: null, document: null, generation: 0 };

function setting(name) {
  return new FormData(form).get(name);
}

function partOptions() {
  const options = {};
  for (const key of ['left', 'right', 'top', 'bottom']) {
    const value = String(setting(key) ?? '').trim();
    if (value !== '') options[key] = value;
  }
  return options;
}

function setDownloads(enabled) {
  saveMac.disabled = !enabled;
  saveBin.disabled = !enabled;
}

// What the status line says of a conversion that worked.
function describe(input, dither, milliseconds) {
  const words = [];
  if (input.original) {
    const { width, height } = input.original;
    words.push(`${width} × ${height}`);
    words.push(width !== input.width || height !== input.height ? `fitted to ${input.width} × ${input.height}` : 'at its size');
  }
  words.push(input.dither ? `dithered by ${dither}` : 'a bitmap, taken as it is');
  return `${words.join(', ')}, in ${milliseconds} ms.`;
}

// Converts the chosen file with the current settings and shows the result.
async function update() {
  if (state.source === null) return;
  const generation = ++state.generation;
  const dither = setting('dither');
  const started = performance.now();
  let converted;
  try {
    converted = await state.source.convert({ fit: setting('fit'), dither, ...partOptions() });
  } catch (error) {
    converted = { result: { status: 1, document: new Uint8Array(0), message: `${error}\n` }, input: { decoded: true } };
  }
  const { result, input } = converted;
  if (generation !== state.generation) return;
  messages.textContent = result.message;
  if (result.status === 0) {
    state.document = result.document;
    drawDocument(preview, result.document);
    frame.classList.remove('stale');
    setDownloads(true);
    statusLine.textContent = `${state.file.name}: ${describe(input, dither, Math.round(performance.now() - started))}`;
  } else {
    state.document = null;
    frame.classList.add('stale');
    setDownloads(false);
    statusLine.textContent = input.decoded
      ? `${state.file.name}: the converter stopped with status ${result.status}.`
      : `${state.file.name}: this browser cannot decode it as a picture, and the converter cannot read it.`;
  }
  // Test hooks, which the page itself never reads: the mark ends the time
  // from choosing a file to its preview that the speed test measures, and
  // data-shown counts the results shown, so that the tests and the
  // screenshot script can wait for the next one.
  performance.mark('pbm2pntg:shown');
  document.body.dataset.shown = String(Number(document.body.dataset.shown ?? 0) + 1);
}

async function choose(file) {
  if (!file) return;
  // Test hook: the mark starts the time to the preview (see update()).
  performance.clearMarks();
  performance.mark('pbm2pntg:chosen');
  state.generation++;
  state.source?.close();
  Object.assign(state, { file, source: null, document: null });
  statusLine.textContent = `${file.name}: reading…`;
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (state.file !== file) return;
  state.source = new Source(bytes, file.name);
  await update();
}

function save(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

function baseName() {
  return stem(state.file?.name) || 'picture';
}

// The input is cleared once its file is taken, so that choosing the same file
// again reads it again.
fileInput.addEventListener('change', () => {
  const [file] = fileInput.files;
  fileInput.value = '';
  choose(file);
});
form.addEventListener('input', (event) => {
  if (event.target.name === 'zoom') {
    preview.dataset.zoom = setting('zoom');
    return;
  }
  if (event.target !== fileInput) update();
});
form.addEventListener('submit', (event) => event.preventDefault());
saveMac.addEventListener('click', () => {
  if (state.document) save(state.document, `${baseName()}.mac`, 'application/octet-stream');
});
saveBin.addEventListener('click', async () => {
  if (state.document) save(await macbinary(state.document, macName(baseName())), `${baseName()}.bin`, 'application/macbinary');
});

// A picture may be dropped anywhere on the page.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) drop.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  choose(event.dataTransfer.files[0]);
});

preview.dataset.zoom = setting('zoom');
setDownloads(false);
// Test hook, which the page itself never reads: data-ready tells the tests
// and the screenshot script that the module has loaded and wired the page.
document.body.dataset.ready = 'true';
