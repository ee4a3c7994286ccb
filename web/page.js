// The page's module, its entry. It holds the JavaScript interface, which it
// also puts on window.pbm2pntg for scripts and tests:
//   convert(bytes, {fit, dither, contrast, brightness, left, right, top,
//           bottom, name})
//       runs the converter on PBM, PGM, PPM or PAM bytes, fit 'none' (no
//       word, the default), 'page' (--fit) or 'enlarge' (--fit=enlarge);
//   picture(bytes, {fit, dither, contrast, brightness, left, right, top,
//           bottom, name})
//       does the same for any picture that the browser decodes, handed to the
//       converter as a PAM of its RGBA pixels, fit 'page' by default; the
//       converter makes it grey, composites it over white, fits it and sets
//       its tones, as on the command line;
//   disk(items, {size, label, date})
//       puts documents ([{document, name}]) on an HFS floppy disk image;
//   macbinary(document, name, {date})
//       wraps a document in MacBinary II for a classic Mac;
//   openDocument(bytes, fileName)
//       finds the MacPaint document in a file that is one, or a MacBinary
//       file holding one, as mac-disk does.
// Both conversions resolve to {status, document, message}: the converter's
// exit status, the bytes it wrote (empty on failure) and what it printed on
// standard error; picture() adds the fitted picture's width and height. A
// fit they do not know is a RangeError; other values go to the converter,
// which refuses them in its own words. disk() and macbinary() resolve to
// bytes, or reject with mac-disk's message; openDocument() resolves to
// {kind, document, name, what}, or null for a file that is neither. Below
// them the page is wired: choosing or dropping pictures (or MacPaint
// documents, shown as they are), the settings of the one shown, its preview
// decoded from its document, its downloads, and the list of pictures that
// goes on a disk.
// Everything runs here; nothing is sent anywhere.
//
// The work is done by the modules beside it: disklist.js (the list of
// pictures for a disk and its work in the background), diskcheck.js (what
// mac-disk says of that disk), documents.js (MacPaint documents opened as
// they are), converter.js (the converter's runs), macfiles.js (mac-disk's
// runs), programs.js (the WebAssembly of both), picture.js (decoding
// pictures, and the fitted size), preview.js (documents drawn) and
// format.js (the page's geometry, the dither methods and the disk's
// reserve, made by the build from the libraries' own files).
import { convert } from './converter.js';
import { DiskList } from './disklist.js';
import { documentRefusal, openDocument } from './documents.js';
import { METHODS, PAGE_COLUMNS } from './format.js';
import { disk, macbinary } from './macfiles.js';
import { FITS, PictureTooLarge, Source, fittedSize, picture, stem } from './picture.js';
import { drawDocument } from './preview.js';

export { METHODS, FITS, convert, picture, disk, macbinary, openDocument };
export { fittedSize };
export { DISK_SIZES, listDisk, macName } from './macfiles.js';
export { pagePixels } from './preview.js';

window.pbm2pntg = { convert, picture, disk, macbinary, openDocument, METHODS, FITS };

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
const asIs = $('as-is');

const FIRST_STATUS = statusLine.textContent;
const PART = ['left', 'right', 'top', 'bottom'];

// What the page holds of the pictures, which are items of the list below:
// the one shown, with its file as a Source that keeps what it has decoded,
// and the one whose page the preview last drew.
const state = {
  shown: null,
  source: null,
  drawn: null,
};

// The pictures chosen, in order, and the disk they make. The list calls on
// the page to convert a picture, to show one, when the shown one is removed
// and when a picture's card is drawn again, which may change its downloads.
const list = new DiskList({
  form: $('disk'),
  empty: $('disk-empty'),
  items: $('disk-items'),
  label: $('disk-label'),
  room: $('disk-room'),
  meter: $('disk-meter'),
  message: $('disk-message'),
  save: $('save-disk'),
  chooser: fileInput,
}, {
  convert: (item) => convertItem(item),
  show(item) {
    revealPreview();
    return show(item);
  },
  removed(item, next) {
    if (state.shown !== item) return;
    if (next) show(next);
    else showNothing();
  },
  drawn(item) {
    if (state.shown === item) setDownloads(item);
  },
  save,
});

// ---- Settings ----

const TONES = ['contrast', 'brightness'];
const partMessage = $('part-message');
const partSize = $('part-size');

function setting(name) {
  return new FormData(form).get(name);
}

// What the page says of a part field's value, or '' where it takes it: a
// column or row counted from 0 in digits, or nothing. A number such as 1e3,
// -1, 1.5 or 0x10 is refused rather than read some other way.
function partRefusal(key) {
  const value = form.elements[key].value.trim();
  if (/^[0-9]*$/.test(value)) return '';
  const name = key[0].toUpperCase() + key.slice(1);
  return `${name}: “${value}” is not a column or row; give a whole number in digits, such as 120, or leave it empty.`;
}

// Marks the refused part fields and says why; true where none is refused.
function checkPart() {
  const refusals = [];
  for (const key of PART) {
    const refusal = partRefusal(key);
    form.elements[key].setAttribute('aria-invalid', String(refusal !== ''));
    if (refusal) refusals.push(refusal);
  }
  partMessage.textContent = refusals.join('\n');
  return refusals.length === 0;
}

// The form's settings for a picture, as the form holds them; a refused part
// value counts as none.
function currentSettings() {
  const settings = { fit: setting('fit'), dither: setting('dither') };
  for (const key of TONES) settings[key] = Number(setting(key));
  for (const key of PART) settings[key] = partRefusal(key) ? '' : String(setting(key) ?? '').trim();
  return settings;
}

// Shows a slider's number beside it.
function showTone(key) {
  $(`${key}-value`).value = form.elements[key].value;
}

// Puts a picture's settings back in the form.
function applySettings(settings) {
  for (const name of ['fit', 'dither']) {
    const input = form.querySelector(`input[name="${name}"][value="${settings[name]}"]`);
    if (input) input.checked = true;
  }
  for (const key of TONES) {
    form.elements[key].value = String(settings[key]);
    showTone(key);
  }
  for (const key of PART) form.elements[key].value = settings[key];
  checkPart();
}

// The options of picture() for those settings: a tone of 0 has no word, so
// that a bitmap goes as it is where nothing else changes it.
function conversionOptions(settings) {
  const options = { fit: settings.fit, dither: settings.dither };
  for (const key of TONES) if (settings[key] !== 0) options[key] = settings[key];
  for (const key of PART) if (settings[key] !== '') options[key] = settings[key];
  return options;
}

// ---- Converting ----

const signed = (value) => (value > 0 ? `+${value}` : String(value).replace('-', '−'));

// What the status line says of a conversion that worked.
function describe(input, fitted, settings, milliseconds) {
  const words = [];
  const tones = TONES.filter((key) => settings[key] !== 0);
  const resized = fitted && (fitted.width !== input.size.width || fitted.height !== input.size.height);
  if (input.size) {
    const { width, height } = input.size;
    words.push(`${width} × ${height}`);
    words.push(resized ? `fitted to ${fitted.width} × ${fitted.height}` : 'at its size');
  }
  if (input.bitmap && !resized && tones.length === 0) words.push('a bitmap, taken as it is');
  else words.push(`dithered by ${settings.dither}`);
  for (const key of tones) words.push(`${key} ${signed(settings[key])}`);
  return `${words.join(', ')}, in ${milliseconds} ms.`;
}

// Where the page knows why a conversion failed, its own words for it, which
// the messages area shows above the converter's line: {status, words}, or
// null where the converter's line says it all.
function explain(item, input, fitted, result) {
  const { file } = item;
  const { fit } = item.settings;
  if (!input.decoded) {
    return {
      status: `${file}: this browser cannot decode it as a picture, and the converter cannot read it.`,
      words: `This browser cannot decode ${file} as a picture, and the converter cannot read it either. `
        + 'The page takes PNG, JPEG, GIF, WebP, BMP, AVIF and SVG pictures, as far as the browser decodes them, '
        + 'and PBM, PGM, PPM and PAM files.',
    };
  }
  if (!fitted || !/^pbm2pntg: error in (right|bottom) /.test(result.message)) return null;
  const { width, height } = fitted;
  const resized = width !== input.size.width || height !== input.size.height;
  const fittedWords = resized ? ' once fitted' : '';
  if (width < 2 || height < 2) {
    const larger = fit === 'none' ? '“Fit the page”' : '“Fit the page, enlarged if smaller”';
    return {
      status: `${file}: too small for a page.`,
      words: `${file} is ${width} × ${height} pixels${fittedWords}, and a page needs a picture at least 2 pixels wide `
        + `and 2 high. Choose ${larger} under Size, or enlarge the picture first.`,
    };
  }
  // The converter's line names the pair of fields at fault, and the part may
  // start past the picture, end before it starts, or leave less than 2
  // columns or rows inside it; the page's words cover all three.
  return {
    status: `${file}: the part shown is not 2 pixels a side within the picture.`,
    words: `The part shown must lie within the picture, which is ${width} × ${height} pixels${fittedWords}, and be 2 `
      + `columns wide and 2 rows high at least: Left and Right are columns 0 to ${width - 1}, Top and Bottom rows 0 to `
      + `${height - 1}, Right at least Left + 1 and Bottom at least Top + 1.`,
  };
}

// What the page says of a file that starts as a MacPaint document or a
// MacBinary file but does not open as one, above mac-disk's line, which says
// why (the converter's would only say what its first bytes are).
function damaged(item) {
  return {
    status: `${item.file}: not a whole MacPaint document.`,
    words: `${item.file} starts as a MacPaint document or a MacBinary file holding one, but it does not open as one: `
      + 'it may be cut short or damaged. The page opens a document whose 720 rows all unpack, or a MacBinary file '
      + 'holding one, with its header whole.',
  };
}

// What the page says where a picture is too large for the browser to hand
// over.
function tooLarge(item, error) {
  const megabytes = Math.ceil((error.width * error.height * 4) / 1e6);
  return {
    status: `${item.file}: too large for this browser to hand to the converter.`,
    words: `${item.file} is ${error.width} × ${error.height} pixels, and this browser cannot hold the ${megabytes} MB `
      + 'of its pixels that the converter would be handed. Make it smaller first, or use the command line, '
      + 'which reads a picture a row at a time: gm convert \'FILE[0]\' -auto-orient -background white -flatten ppm:- '
      + `| pbm2pntg --dither=${item.settings.dither} --fit > page.mac`,
  };
}

// Converts a picture with its settings, from the Source given (the shown
// picture's, which keeps its decoded picture) or from a fresh one; resolves
// to whether the result is still wanted and has been kept in the item, for
// the list to take in. The item keeps the size of its picture fitted, where
// it is known, for the part's fields.
async function convertItem(item, source) {
  const generation = ++item.generation;
  item.pending = false;
  const own = source ?? new Source(item.bytes, item.file);
  const { settings } = item;
  const started = performance.now();
  let converted;
  let failure = null;
  try {
    converted = await own.convert(conversionOptions(settings));
  } catch (error) {
    failure = error;
  } finally {
    if (!source) own.close();
  }
  if (generation !== item.generation || item.removed) return false;
  item.tried = true;
  if (failure) {
    const said = failure instanceof PictureTooLarge ? tooLarge(item, failure) : null;
    Object.assign(item, {
      document: null,
      size: said ? { width: failure.width, height: failure.height } : null,
      fitted: said ? fittedSize(failure.width, failure.height, settings.fit) : null,
      status: said?.status ?? `${item.file}: the converter stopped with status 1.`,
      message: said ? `${said.words}\n` : `${failure}\n`,
    });
    return true;
  }
  const { result, input, fitted } = converted;
  item.size = input.size;
  item.fitted = fitted;
  if (result.status === 0) {
    item.document = result.document;
    item.message = result.message;
    item.status = `${item.file}: ${describe(input, fitted, settings, Math.round(performance.now() - started))}`;
  } else {
    const refusal = input.decoded ? null : await documentRefusal(item.bytes, item.file);
    if (generation !== item.generation || item.removed) return false;
    const said = refusal ? damaged(item) : explain(item, input, fitted, result);
    item.document = null;
    item.message = said ? `${said.words}\n${refusal ? `${refusal}\n` : result.message}` : result.message;
    item.status = said?.status ?? `${item.file}: the converter stopped with status ${result.status}.`;
  }
  return true;
}

// The shown picture's conversion while it runs, and whether the form has
// changed since it began: a slider that is dragged asks for a conversion at
// each step, and only the last settings need one once the running one is
// done.
let running = null;
let rerun = false;

// Converts the shown picture with the form's settings and shows the result;
// with a part field refused, it converts nothing and marks the page shown as
// not the settings'.
async function convertShown() {
  const accepted = checkPart();
  const item = state.shown;
  if (item === null || item.opened) return;
  if (!accepted) {
    frame.classList.add('stale');
    setDownloads(null);
    statusLine.textContent = `${item.file}: not converted, since a part field holds what is not a column or row.`;
    return;
  }
  item.settings = currentSettings();
  const kept = await list.first(convertItem(item, state.source));
  if (kept) list.converted(item);
  if (kept && !rerun && state.shown === item) display(item);
}

async function update() {
  if (running) {
    rerun = true;
    return running;
  }
  running = (async () => {
    do {
      rerun = false;
      await convertShown();
    } while (rerun);
  })();
  try {
    await running;
  } finally {
    running = null;
  }
  list.schedule();
}

// ---- The picture shown ----

// The settings for converting apply to every picture but a MacPaint
// document opened as it is, whose page is its own: while one is shown they
// are disabled, and a note says why. The Zoom stays.
function settingsApply(apply) {
  for (const fieldset of form.querySelectorAll('fieldset:not(.zoom)')) fieldset.disabled = !apply;
  asIs.hidden = apply;
}

function setDownloads(item) {
  saveMac.disabled = !item?.document;
  saveBin.disabled = !item?.document || item.nameMessage !== '';
}

// Shows an item's result: its preview, status and messages. The test hooks,
// which the page itself never reads: the mark ends the time from choosing a
// file to its preview that the speed test measures, and data-shown counts
// the results shown, so that the tests and the screenshot script can wait
// for the next one.
function display(item) {
  messages.textContent = item.message;
  statusLine.textContent = item.status;
  showSize(item);
  if (item.document) {
    drawDocument(preview, item.document);
    frame.classList.remove('stale', 'empty');
    state.drawn = item;
  } else {
    // The picture's last page, faded; or none, where the page shows
    // another picture's.
    if (state.drawn !== item) clearPreview();
    frame.classList.add('stale');
  }
  setDownloads(item);
  performance.mark('pbm2pntg:shown');
  document.body.dataset.shown = String(Number(document.body.dataset.shown ?? 0) + 1);
}

// Shows a picture of the list and puts its settings in the form; it is
// converted first where it has not been yet.
function show(item) {
  if (state.shown !== item) {
    state.source?.close();
    state.shown = item;
    // A document opened as it is has nothing to decode.
    state.source = item.opened ? null : new Source(item.bytes, item.file);
    applySettings(item.settings);
    settingsApply(!item.opened);
    list.press(item);
  }
  if (!item.tried) {
    statusLine.textContent = `${item.file}: converting…`;
    return update();
  }
  display(item);
  return Promise.resolve();
}

// The size that the part's fields count in, where it is known.
function showSize(item) {
  const size = item?.fitted;
  const resized = size && (size.width !== item.size?.width || size.height !== item.size?.height);
  if (!size) partSize.textContent = '';
  else if (resized) partSize.textContent = `The picture fitted is ${size.width} × ${size.height} pixels.`;
  else partSize.textContent = `The picture is ${size.width} × ${size.height} pixels.`;
}

// Brings the preview into sight where a small preview of the list was
// clicked with the page out of sight, as on a phone, where the page comes
// first and the list far below it.
function revealPreview() {
  const { top, bottom } = frame.getBoundingClientRect();
  if (bottom <= 0 || top >= window.innerHeight) frame.scrollIntoView({ block: 'start' });
}

function clearPreview() {
  preview.getContext('2d').clearRect(0, 0, preview.width, preview.height);
  state.drawn = null;
  frame.classList.add('empty');
}

// The page as it first was, once the list is empty.
function showNothing() {
  state.source?.close();
  Object.assign(state, { shown: null, source: null });
  statusLine.textContent = FIRST_STATUS;
  messages.textContent = '';
  showSize(null);
  clearPreview();
  frame.classList.remove('stale');
  settingsApply(true);
  setDownloads(null);
}

// ---- Adding pictures ----

// Adds chosen files to the list, each with the form's settings, and shows
// the first of them; the others are converted after it. The settings are
// read with the form enabled, as a document shown may have left it
// disabled, and disabled controls have no value in the form's data.
async function addItems(files) {
  if (files.length === 0) return;
  // Test hook: the mark starts the time to the preview (see display()).
  performance.clearMarks();
  performance.mark('pbm2pntg:chosen');
  statusLine.textContent = `${files[0].name}: reading…`;
  settingsApply(true);
  const items = await list.add(files, currentSettings());
  await show(items[0]);
  // The list's work (the others' conversions, the names, the disk) starts
  // here where the first is a document, which is not converted.
  list.schedule();
}

// ---- Saving ----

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
  return stem(state.shown?.file) || 'picture';
}

// ---- Events ----

// The input is cleared once its files are taken, so that choosing the same
// file again reads it again.
fileInput.addEventListener('change', () => {
  const files = [...fileInput.files];
  fileInput.value = '';
  addItems(files);
});
form.addEventListener('input', (event) => {
  if (event.target.name === 'zoom') {
    preview.dataset.zoom = setting('zoom');
    return;
  }
  if (TONES.includes(event.target.name)) showTone(event.target.name);
  if (event.target !== fileInput) update();
});
form.addEventListener('submit', (event) => event.preventDefault());
saveMac.addEventListener('click', () => {
  if (state.shown?.document) save(state.shown.document, `${baseName()}.mac`, 'application/octet-stream');
});
saveBin.addEventListener('click', async () => {
  const item = state.shown;
  if (!item?.document) return;
  try {
    save(await macbinary(item.document, item.name), `${baseName()}.bin`, 'application/macbinary');
  } catch (error) {
    messages.textContent = `${error.message}\n`;
  }
});

// Pictures may be dropped anywhere on the page.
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
  addItems([...event.dataTransfer.files]);
});

// Fit the width to start with, where the page at 1:1 would not fit in its
// column (on a phone, say).
function fitsAtOneToOne() {
  const style = getComputedStyle(frame);
  const sides = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'];
  return frame.parentElement.clientWidth >= PAGE_COLUMNS + sides.reduce((sum, side) => sum + parseFloat(style[side]), 0);
}
if (!fitsAtOneToOne()) form.querySelector('input[name="zoom"][value="fit"]').checked = true;
preview.dataset.zoom = setting('zoom');
setDownloads(null);
// The notice for a page whose module does not load, opened as a file: this
// module has loaded.
$('no-module').hidden = true;
// Test hook, which the page itself never reads: data-ready tells the tests
// and the screenshot script that the module has loaded and wired the page.
document.body.dataset.ready = 'true';
