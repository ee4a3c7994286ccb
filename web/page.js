// The page's module, its entry: it loads the JavaScript interface (api.js,
// window.pbm2pntg) and wires the page. Choosing or dropping pictures (or
// MacPaint documents, shown as they are) asks the page's state (state.js)
// to add them; the settings form asks it to change the shown picture's
// settings; and the page draws what the state holds of the picture shown:
// its preview decoded from its document, its status and messages, its
// settings in the form and its downloads. Everything runs here; nothing is
// sent anywhere.
//
// The work is done by the modules beside it: state.js (the pictures and
// what is known of each), work.js (their conversions, the names' checks and
// the looks at the disk, one at a time), conversion.js (a picture converted
// and the page's words for it), disklist.js (the list of pictures for a disk,
// drawn), diskcheck.js (what mac-disk says of that disk), documents.js
// (MacPaint documents opened as they are), opendisk.js and diskview.js (a
// disk opened, and drawn with its files), names.js (names for the Mac and
// for files), converter.js and macfiles.js (the programs' runs), programs.js
// (the WebAssembly of both), picture.js (decoding pictures, and the fitted
// size), preview.js (documents drawn) and format.js (the page's geometry,
// the dither methods and the disk's reserve, made by the build from the
// libraries' own files).
import './api.js';
import { DiskList } from './disklist.js';
import { DiskView } from './diskview.js';
import { PAGE_COLUMNS } from './format.js';
import { extract, macbinary } from './macfiles.js';
import { macName, stem } from './names.js';
import { openFile } from './opendisk.js';
import { documentPng, drawDocument } from './preview.js';
import { PART, PageState, TONES, documentOf, macFile, nameRefusal, partTaken, settingsTaken, upToDate } from './state.js';
import { Work } from './work.js';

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
const savePng = $('save-png');
const asIs = $('as-is');
const partMessage = $('part-message');
const partSize = $('part-size');

const FIRST_STATUS = statusLine.textContent;

// ---- Settings ----

// The settings as the form holds them, which the form's input asks the
// state to take.
function formSettings() {
  const data = new FormData(form);
  const settings = { fit: data.get('fit'), dither: data.get('dither') };
  for (const key of TONES) settings[key] = Number(data.get(key));
  for (const key of PART) settings[key] = String(data.get(key) ?? '');
  return settings;
}

const diskForm = $('disk');
const state = new PageState({
  settings: formSettings(),
  disk: { size: Number(new FormData(diskForm).get('size')), label: $('disk-label').value },
});

// Test hook, which the page itself never reads: data-busy is 'true' while
// a conversion or the list's work is still to be done.
new Work(state, (busy) => {
  document.body.dataset.busy = String(busy);
});

// The list of pictures for a disk, drawn from the state.
new DiskList({
  form: diskForm,
  empty: $('disk-empty'),
  items: $('disk-items'),
  label: $('disk-label'),
  room: $('disk-room'),
  meter: $('disk-meter'),
  message: $('disk-message'),
  save: $('save-disk'),
  saveFit: $('save-fit'),
  newDisk: $('new-disk'),
  chooser: fileInput,
}, state, { reveal: revealPreview, save });

// The disk opened, drawn from the state.
new DiskView({
  section: $('opened'),
  heading: $('opened-heading'),
  label: $('opened-label'),
  format: $('opened-format'),
  form: $('opened-form'),
  free: $('opened-free'),
  files: $('opened-files'),
  close: $('close-disk'),
  refusal: $('disk-refusal'),
  chooser: fileInput,
}, state, { reveal: revealPreview });

// What the page says of a part field's value that it refuses, or ''.
function partRefusal(key, value) {
  if (partTaken(value)) return '';
  const name = key[0].toUpperCase() + key.slice(1);
  return `${name}: “${value.trim()}” is not a column or row; give a whole number in digits, such as 120, or leave it empty.`;
}

// Marks the refused part fields and says why.
function showPart(settings) {
  const refusals = [];
  for (const key of PART) {
    const refusal = partRefusal(key, settings[key]);
    form.elements[key].setAttribute('aria-invalid', String(refusal !== ''));
    if (refusal) refusals.push(refusal);
  }
  partMessage.textContent = refusals.join('\n');
}

// Shows the sliders' numbers beside them.
function showTones(settings) {
  for (const key of TONES) $(`${key}-value`).value = String(settings[key]);
}

// Puts a picture's settings in the form.
function applySettings(settings) {
  for (const name of ['fit', 'dither']) {
    const input = form.querySelector(`input[name="${name}"][value="${settings[name]}"]`);
    if (input) input.checked = true;
  }
  for (const key of TONES) form.elements[key].value = String(settings[key]);
  for (const key of PART) form.elements[key].value = settings[key];
  showTones(settings);
  showPart(settings);
}

// The settings for converting apply to every picture but a MacPaint
// document opened as it is, whose page is its own: while one is shown they
// are disabled, and a note says why. The Zoom stays.
function settingsApply(apply) {
  for (const fieldset of form.querySelectorAll('fieldset:not(.zoom)')) fieldset.disabled = !apply;
  asIs.hidden = apply;
}

// ---- The picture shown ----

// The one whose page the preview last drew, or null.
let drawn = null;

function setDownloads(picture) {
  const document = picture && settingsTaken(picture.settings) ? documentOf(picture) : null;
  saveMac.disabled = document === null;
  savePng.disabled = document === null;
  saveBin.disabled = document === null || (nameRefusal(picture) ?? '') !== '';
}

// A document of the open disk shown, as it is: its page, and the downloads
// of it. A disk chosen shows its first document, whose mark ends the time
// from choosing it to its every preview, which the page's benchmark
// measures (the small ones are drawn as the disk opens).
function displayFile(file) {
  const disk = state.openedDisk();
  messages.textContent = '';
  statusLine.textContent = `${file.path}, on the disk “${disk.label}”: a MacPaint document, shown as it is.`;
  showSize(null);
  applySettings(state.settings());
  settingsApply(false);
  let whole = true;
  try {
    drawDocument(preview, file.document);
    frame.classList.remove('stale', 'empty');
  } catch {
    // Its data fork is no whole document: the file saves as it is.
    whole = false;
    clearPreview();
    statusLine.textContent = `${file.path}, on the disk “${disk.label}”: a MacPaint document whose page does not unpack.`;
  }
  drawn = null;
  saveMac.disabled = false;
  savePng.disabled = !whole;
  saveBin.disabled = false;
  // The test hooks of display().
  performance.mark('pbm2pntg:shown');
  document.body.dataset.shown = String(Number(document.body.dataset.shown ?? 0) + 1);
}

// Shows a picture's result: its preview, status and messages. The test
// hooks, which the page itself never reads: the mark ends the time from
// choosing a file to its preview that the page's benchmark measures, and
// data-shown counts the results shown, so that the tests and the screenshot
// script can wait for the next one.
function display(picture) {
  const { result } = picture;
  messages.textContent = result.message;
  statusLine.textContent = result.status;
  showSize(picture);
  if (result.document) {
    drawDocument(preview, result.document);
    frame.classList.remove('stale', 'empty');
    drawn = picture.id;
  } else {
    // The picture's last page, faded; or none, where the page shows
    // another picture's.
    if (drawn !== picture.id) clearPreview();
    frame.classList.add('stale');
  }
  setDownloads(picture);
  performance.mark('pbm2pntg:shown');
  document.body.dataset.shown = String(Number(document.body.dataset.shown ?? 0) + 1);
}

// A part field holds what is not a column or row: nothing is converted, and
// the page shown is marked as not the settings'.
function showRefused(picture) {
  frame.classList.add('stale');
  setDownloads(null);
  statusLine.textContent = `${picture.file}: not converted, since a part field holds what is not a column or row.`;
}

// The shown picture changed: its settings in the form, and its result, or
// word that it is being converted, which shows its result once it comes.
function showPicture(picture) {
  if (picture === null) {
    showNothing();
    return;
  }
  applySettings(picture.settings);
  settingsApply(picture.opened === null);
  if (!settingsTaken(picture.settings)) showRefused(picture);
  else if (upToDate(picture)) display(picture);
  else statusLine.textContent = `${picture.file}: converting…`;
}

// The size that the part's fields count in, where it is known.
function showSize(picture) {
  const size = picture?.result?.fitted;
  const original = picture?.result?.size;
  const resized = size && (size.width !== original?.width || size.height !== original?.height);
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
  drawn = null;
  frame.classList.add('empty');
}

// The page as it first was, once the list is empty.
function showNothing() {
  statusLine.textContent = FIRST_STATUS;
  messages.textContent = '';
  showSize(null);
  clearPreview();
  frame.classList.remove('stale');
  settingsApply(true);
  setDownloads(null);
}

state.listen(({ type, id }) => {
  const shown = state.shown();
  if (type === 'shown') {
    if (state.shownFile()) displayFile(state.shownFile());
    else showPicture(shown);
    return;
  }
  if (type === 'settings') {
    showTones(state.settings());
    showPart(state.settings());
    if (shown && !settingsTaken(shown.settings)) showRefused(shown);
    return;
  }
  if (shown === null || id !== shown.id) return;
  if (type === 'result' && upToDate(shown) && settingsTaken(shown.settings)) display(shown);
  else if (type === 'name' || type === 'name-check') setDownloads(shown);
});

// ---- Adding pictures ----

// Adds chosen files to the list, each with the form's settings, and shows
// the first of them; the others are converted after it. A MacPaint document,
// or a MacBinary file holding one, is taken as it is (documents.js); a disk
// opens, or says why it does not, and its first document is shown where no
// picture was chosen with it (opendisk.js).
async function addFiles(files) {
  if (files.length === 0) return;
  // Test hook: the mark starts the time to the preview (see display()).
  performance.clearMarks();
  performance.mark('pbm2pntg:chosen');
  const before = statusLine.textContent;
  statusLine.textContent = `${files[0].name}: reading…`;
  const read = [];
  let openedNow = false;
  for (const file of files) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const { opened, disk, refused } = await openFile(bytes, file.name);
    if (disk) state.openDisk(disk);
    else if (refused) state.refuseDisk(refused);
    else read.push({ file: file.name, bytes, opened, name: opened?.name ?? macName(stem(file.name)) });
    openedNow ||= disk !== undefined;
  }
  // Where no picture came, the status line says what it said before, or
  // what the disk's first document is.
  if (statusLine.textContent === `${files[0].name}: reading…`) statusLine.textContent = before;
  if (read.length > 0) {
    const [first] = state.add(read);
    state.show(first);
  } else if (openedNow) {
    const first = state.openedDisk().files.findIndex((file) => file.document);
    if (first >= 0) state.showFile(first);
  }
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
  return stem(state.shown()?.file) || 'picture';
}

// The document shown, the shown picture's or the open disk's file's, with
// the name of its file for a download, ending in .mac; or null.
function shownDocument() {
  const file = state.shownFile();
  if (file) return { document: file.document, file: file.fileName };
  const picture = state.shown();
  const document = picture && documentOf(picture);
  return document ? { document, file: `${baseName()}.mac`, picture } : null;
}

// ---- Events ----

// A reload or close that would lose pictures of the list not yet saved on
// a disk asks first; the browser says the words.
window.addEventListener('beforeunload', (event) => {
  if (state.unsaved().length === 0) return;
  event.preventDefault();
  event.returnValue = '';
});

// The input is cleared once its files are taken, so that choosing the same
// file again reads it again.
fileInput.addEventListener('change', () => {
  const files = [...fileInput.files];
  fileInput.value = '';
  addFiles(files);
});
form.addEventListener('input', (event) => {
  if (event.target === fileInput) return;
  if (event.target.name === 'zoom') preview.dataset.zoom = event.target.value;
  else state.setSettings(formSettings());
});
form.addEventListener('submit', (event) => event.preventDefault());
saveMac.addEventListener('click', () => {
  const shown = shownDocument();
  if (shown) save(shown.document, shown.file, 'application/octet-stream');
});
savePng.addEventListener('click', async () => {
  const shown = shownDocument();
  if (shown) save(await documentPng(shown.document), shown.file.replace(/\.mac$/, '.png'), 'image/png');
});
// A picture's document, or the MacBinary file it was opened from, goes
// through mac-disk --macbinary; a file of the open disk is copied out of it
// in MacBinary, both forks and all, by mac-disk --extract.
saveBin.addEventListener('click', async () => {
  const shown = shownDocument();
  if (!shown) return;
  try {
    if (shown.picture) {
      save(await macbinary(macFile(shown.picture), shown.picture.name), `${baseName()}.bin`, 'application/macbinary');
    } else {
      const disk = state.openedDisk();
      const [file] = await extract(disk.bytes, [state.shownFile().path], { fileName: disk.file });
      save(file.bytes, file.file, 'application/macbinary');
    }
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
  addFiles([...event.dataTransfer.files]);
});

// Fit the width to start with, where the page at 1:1 would not fit in its
// column (on a phone, say).
function fitsAtOneToOne() {
  const style = getComputedStyle(frame);
  const sides = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'];
  return frame.parentElement.clientWidth >= PAGE_COLUMNS + sides.reduce((sum, side) => sum + parseFloat(style[side]), 0);
}
const zoom = fitsAtOneToOne() ? null : form.querySelector('input[name="zoom"][value="fit"]');
if (zoom) zoom.checked = true;
preview.dataset.zoom = form.querySelector('input[name="zoom"]:checked').value;
setDownloads(null);
// The notice for a page whose module does not load, opened as a file: this
// module has loaded.
$('no-module').hidden = true;
// Test hook, which the page itself never reads: data-ready tells the tests
// and the screenshot script that the module has loaded and wired the page.
document.body.dataset.ready = 'true';
