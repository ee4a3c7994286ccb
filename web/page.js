// The page's module, its entry. It holds the JavaScript interface, which it
// also puts on window.pbm2pntg for scripts and tests:
//   convert(bytes, {dither, left, right, top, bottom, name})
//       runs the converter on PBM, PGM, PPM or PAM bytes;
//   picture(bytes, {fit, dither, left, right, top, bottom, name})
//       does the same for any picture that the browser decodes, handed to the
//       converter as an 8-bit grey PGM;
//   disk(items, {size, label, date})
//       puts documents ([{document, name}]) on an HFS floppy disk image;
//   macbinary(document, name, {date})
//       wraps a document in MacBinary II for a classic Mac.
// Both conversions resolve to {status, document, message}: the converter's
// exit status, the bytes it wrote (empty on failure) and what it printed on
// standard error. disk() and macbinary() resolve to bytes, or reject with
// mac-disk's message. Below them is the page itself: choosing or dropping
// pictures, the list of them that goes on a disk, the settings of the one
// shown, its preview decoded from its document, downloads. Everything runs
// here; nothing is sent anywhere.
//
// The work is done by the modules beside it: converter.js (the converter's
// runs), macfiles.js (mac-disk's runs), programs.js (the WebAssembly of
// both), picture.js (decoding pictures), preview.js (documents drawn) and
// format.js (the page's geometry, the dither methods and the disk's
// reserve, made by the build from the libraries' own files).
import { convert } from './converter.js';
import { DESKTOP_RESERVE_BYTES, METHODS, PAGE_COLUMNS, PAGE_ROWS } from './format.js';
import { disk, listDisk, macbinary, macName } from './macfiles.js';
import { FITS, Source, picture, stem } from './picture.js';
import { drawDocument, drawThumbnail } from './preview.js';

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
const diskForm = $('disk');
const diskEmpty = $('disk-empty');
const diskItems = $('disk-items');
const diskLabel = $('disk-label');
const diskRoom = $('disk-room');
const diskMeter = $('disk-meter');
const diskMessage = $('disk-message');
const saveDisk = $('save-disk');

const FIRST_STATUS = statusLine.textContent;
const PART = ['left', 'right', 'top', 'bottom'];

// What the page holds: the pictures chosen, in the list's order, each an
// item (see newItem); the one shown, with its file as a Source that keeps
// what it has decoded, and the one whose page the preview last drew; and
// the work still to do for the list, which work() does one job at a time:
// conversions of pictures not shown, checks of names, and a new look at the
// disk (diskDirty). shownWork is the shown picture's conversion while it
// runs, which goes before that work.
const state = {
  items: [],
  shown: null,
  source: null,
  shownWork: null,
  drawn: null,
  diskDirty: false,
  diskBytes: null,
  working: false,
  nextId: 1,
};

// ---- Settings ----

function setting(name) {
  return new FormData(form).get(name);
}

// The form's settings for a picture, as the form holds them.
function currentSettings() {
  const settings = { fit: setting('fit'), dither: setting('dither') };
  for (const key of PART) settings[key] = String(setting(key) ?? '').trim();
  return settings;
}

// Puts a picture's settings back in the form.
function applySettings(settings) {
  for (const name of ['fit', 'dither']) {
    const input = form.querySelector(`input[name="${name}"][value="${settings[name]}"]`);
    if (input) input.checked = true;
  }
  for (const key of PART) form.elements[key].value = settings[key];
}

// The options of picture() for those settings.
function conversionOptions(settings) {
  const options = { fit: settings.fit, dither: settings.dither };
  for (const key of PART) if (settings[key] !== '') options[key] = settings[key];
  return options;
}

// ---- Converting ----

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

// Converts a picture with its settings, from the Source given (the shown
// picture's, which keeps its decoded picture) or from a fresh one; resolves
// to whether the result is still wanted and has been kept in the item.
async function convertItem(item, source) {
  const generation = ++item.generation;
  item.pending = false;
  const own = source ?? new Source(item.bytes, item.file);
  const { dither } = item.settings;
  const started = performance.now();
  let converted;
  try {
    converted = await own.convert(conversionOptions(item.settings));
  } catch (error) {
    converted = { result: { status: 1, document: new Uint8Array(0), message: `${error}\n` }, input: { decoded: true } };
  } finally {
    if (!source) own.close();
  }
  if (generation !== item.generation || item.removed) return false;
  const { result, input } = converted;
  item.tried = true;
  item.message = result.message;
  if (result.status === 0) {
    item.document = result.document;
    item.status = `${item.file}: ${describe(input, dither, Math.round(performance.now() - started))}`;
    item.nameChecked = false;
  } else {
    item.document = null;
    item.status = input.decoded
      ? `${item.file}: the converter stopped with status ${result.status}.`
      : `${item.file}: this browser cannot decode it as a picture, and the converter cannot read it.`;
  }
  drawItem(item);
  state.diskDirty = true;
  return true;
}

// Converts the shown picture with the form's settings and shows the result.
async function update() {
  const item = state.shown;
  if (item === null) return;
  item.settings = currentSettings();
  const work = convertItem(item, state.source);
  state.shownWork = work;
  setBusy();
  const kept = await work;
  if (state.shownWork === work) state.shownWork = null;
  if (kept && state.shown === item) display(item);
  schedule();
}

// ---- The picture shown ----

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
  if (item.document) {
    drawDocument(preview, item.document);
    frame.classList.remove('stale');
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
    state.source = new Source(item.bytes, item.file);
    applySettings(item.settings);
    for (const other of state.items) other.showButton.setAttribute('aria-pressed', String(other === item));
  }
  if (!item.tried) {
    statusLine.textContent = `${item.file}: converting…`;
    return update();
  }
  display(item);
  return Promise.resolve();
}

function clearPreview() {
  preview.getContext('2d').clearRect(0, 0, preview.width, preview.height);
  state.drawn = null;
}

// The page as it first was, once the list is empty.
function showNothing() {
  state.source?.close();
  Object.assign(state, { shown: null, source: null });
  statusLine.textContent = FIRST_STATUS;
  messages.textContent = '';
  clearPreview();
  frame.classList.remove('stale');
  setDownloads(null);
}

// ---- The list ----

// One picture of the list, with its elements: a button that shows it (its
// small preview), its file's name, its name on the Mac, what mac-disk or the
// converter says of it, and a button that removes it.
function newItem(file, bytes, settings) {
  const id = state.nextId++;
  const item = {
    id,
    file: file.name,
    bytes,
    settings: { ...settings },
    name: macName(stem(file.name) || 'Untitled'),
    document: null,
    status: '',
    message: '',
    tried: false,
    pending: false,
    generation: 0,
    nameChecked: false,
    nameMessage: '',
    removed: false,
  };
  const li = document.createElement('li');
  li.className = 'item';
  const showButton = document.createElement('button');
  showButton.type = 'button';
  showButton.className = 'show';
  showButton.setAttribute('aria-pressed', 'false');
  showButton.setAttribute('aria-label', `Show ${item.file}`);
  const thumbnail = document.createElement('canvas');
  thumbnail.width = PAGE_COLUMNS / 8;
  thumbnail.height = PAGE_ROWS / 8;
  showButton.append(thumbnail);
  const fileName = document.createElement('p');
  fileName.className = 'file';
  fileName.textContent = item.file;
  const label = document.createElement('label');
  const nameInput = document.createElement('input');
  Object.assign(nameInput, { type: 'text', name: 'mac-name', value: item.name, autocomplete: 'off', spellcheck: false });
  nameInput.setAttribute('aria-describedby', `item-${id}-message`);
  label.append('Name on the Mac ', nameInput);
  const note = document.createElement('p');
  note.className = 'refusal';
  note.id = `item-${id}-message`;
  const removeButton = document.createElement('button');
  removeButton.type = 'button';
  removeButton.className = 'remove';
  removeButton.textContent = 'Remove';
  removeButton.setAttribute('aria-label', `Remove ${item.file}`);
  li.append(showButton, fileName, label, note, removeButton);
  Object.assign(item, { element: li, showButton, thumbnail, nameInput, note, removeButton });

  showButton.addEventListener('click', () => show(item));
  nameInput.addEventListener('input', () => {
    item.name = nameInput.value;
    item.nameChecked = false;
    state.diskDirty = true;
    schedule();
  });
  removeButton.addEventListener('click', () => removeItem(item));
  return item;
}

// Draws an item's small preview and says what is known of it.
function drawItem(item) {
  if (item.document) drawThumbnail(item.thumbnail, item.document);
  else item.thumbnail.getContext('2d').clearRect(0, 0, item.thumbnail.width, item.thumbnail.height);
  item.element.classList.toggle('failed', item.tried && !item.document);
  let note = item.nameMessage;
  if (note === '' && item.element.classList.contains('at-fault')) note = 'mac-disk stops at this one: see why below.';
  if (!item.tried) note = 'Converting…';
  else if (!item.document) note = 'Not on the disk: the converter made no document of it.';
  item.note.textContent = note;
  item.nameInput.setAttribute('aria-invalid', String(item.nameMessage !== '' || item.element.classList.contains('at-fault')));
  if (state.shown === item) setDownloads(item);
}

// Adds chosen files to the list, each with the form's settings, and shows
// the first of them; the others are converted after it.
async function addItems(files) {
  if (files.length === 0) return;
  // Test hook: the mark starts the time to the preview (see display()).
  performance.clearMarks();
  performance.mark('pbm2pntg:chosen');
  statusLine.textContent = `${files[0].name}: reading…`;
  const settings = currentSettings();
  const items = [];
  for (const file of files) items.push(newItem(file, new Uint8Array(await file.arrayBuffer()), settings));
  for (const item of items) {
    item.pending = true;
    state.items.push(item);
    diskItems.append(item.element);
    drawItem(item);
  }
  diskEmpty.hidden = true;
  state.diskDirty = true;
  await show(items[0]);
}

function removeItem(item) {
  const index = state.items.indexOf(item);
  if (index < 0) return;
  state.items.splice(index, 1);
  item.removed = true;
  item.element.remove();
  const next = state.items[index] ?? state.items[index - 1];
  if (state.shown === item) {
    if (next) show(next);
    else showNothing();
  }
  // The keyboard stays in the list: on the next picture's Remove, or the
  // chooser once there is none.
  (next?.removeButton ?? fileInput).focus();
  diskEmpty.hidden = state.items.length > 0;
  state.diskDirty = true;
  schedule();
}

// ---- The disk ----

function diskOptions() {
  return { size: Number(new FormData(diskForm).get('size')), label: diskLabel.value };
}

const kib = (bytes, round = Math.ceil) => `${round(bytes / 1024)} KiB`;
const plural = (count, one, many) => `${count} ${count === 1 ? one : many}`;

// Whether mac-disk takes a picture's name, as --macbinary checks it.
async function checkName(item) {
  item.nameChecked = true;
  const { name } = item;
  let refusal = '';
  try {
    await macbinary(item.document, name);
  } catch (error) {
    refusal = error.message;
  }
  if (item.removed || item.name !== name) return;
  item.nameMessage = refusal;
  drawItem(item);
}

// Where mac-disk stops on a disk that it refuses: the label, if it refuses
// that alone, else the last of the shortest run of leading documents that
// it refuses, which is the first name it cannot take, the second of two
// names it takes as one, or the first document that does not fit.
async function faultOf(documents, options) {
  try {
    await disk([{ document: documents[0].document, name: 'Untitled' }], options);
  } catch {
    return { label: true };
  }
  let low = 0;
  let high = documents.length;
  while (high - low > 1) {
    const middle = (low + high) >> 1;
    try {
      await disk(documents.slice(0, middle), options);
      low = middle;
    } catch {
      high = middle;
    }
  }
  return { index: high - 1 };
}

// Makes the disk of the list's documents, as it stands, to say how much room
// is left on it, or why mac-disk refuses it.
async function lookAtDisk() {
  const entries = state.items.filter((item) => item.document);
  const documents = entries.map(({ document, name }) => ({ document, name }));
  const options = diskOptions();
  let outcome;
  if (documents.length === 0) {
    outcome = { empty: true };
  } else {
    try {
      const bytes = await disk(documents, options);
      const { free } = await listDisk(bytes);
      const used = documents.reduce((sum, { document }) => sum + Math.ceil(document.length / 512) * 512, 0);
      outcome = { bytes, used, room: Math.max(0, free - DESKTOP_RESERVE_BYTES) };
    } catch (error) {
      outcome = { refusal: error.message, ...await faultOf(documents, options) };
    }
  }
  // A change meanwhile: work() looks again.
  if (state.diskDirty) return;
  showDisk(outcome, entries);
}

function showDisk(outcome, entries) {
  const pending = state.items.filter((item) => !item.tried).length;
  const failed = state.items.filter((item) => item.tried && !item.document).length;
  for (const item of state.items) item.element.classList.toggle('at-fault', item === entries[outcome.index]);
  for (const item of state.items) drawItem(item);
  diskLabel.setAttribute('aria-invalid', String(outcome.label === true));
  state.diskBytes = outcome.bytes ?? null;
  const words = [];
  if (outcome.empty) {
    words.push(state.items.length === 0 ? 'No documents yet.' : 'No documents to put on a disk yet.');
    diskMeter.value = 0;
  } else if (outcome.refusal) {
    words.push('No disk: mac-disk refuses it, and says why below.');
    diskMeter.value = 0;
  } else {
    const capacity = outcome.used + outcome.room;
    words.push(`${plural(entries.length, 'document takes', 'documents take')} ${kib(outcome.used)}; `
      + `${kib(outcome.room, Math.floor)} of ${kib(capacity, Math.floor)} ${outcome.room >= 2048 ? 'are' : 'is'} left.`);
    diskMeter.max = capacity;
    diskMeter.value = outcome.used;
  }
  if (pending > 0) words.push(`${plural(pending, 'picture is', 'pictures are')} still being converted.`);
  if (failed > 0) words.push(`${plural(failed, 'picture', 'pictures')} that did not convert ${failed === 1 ? 'is' : 'are'} left out.`);
  diskRoom.textContent = words.join(' ');
  diskMessage.textContent = outcome.refusal ?? '';
  saveDisk.disabled = state.diskBytes === null || pending > 0;
  // Test hook, which the page itself never reads: data-disk counts the looks
  // at the disk shown (data-busy says whether more work is to come).
  document.body.dataset.disk = String(Number(document.body.dataset.disk ?? 0) + 1);
}

// ---- The work for the list, one job at a time ----

// Test hook, which the page itself never reads: data-busy is 'true' while a
// conversion or the list's work is still to be done.
function setBusy() {
  document.body.dataset.busy = String(state.working || state.shownWork !== null);
}

function schedule() {
  if (!state.working) work();
}

async function work() {
  state.working = true;
  setBusy();
  try {
    for (;;) {
      // The shown picture first.
      if (state.shownWork) {
        await state.shownWork;
        continue;
      }
      const pending = state.items.find((item) => item.pending);
      if (pending) {
        await convertItem(pending);
        continue;
      }
      const unchecked = state.items.find((item) => item.document && !item.nameChecked);
      if (unchecked) {
        await checkName(unchecked);
        continue;
      }
      if (state.diskDirty) {
        state.diskDirty = false;
        await lookAtDisk();
        continue;
      }
      break;
    }
  } finally {
    state.working = false;
    setBusy();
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
  return stem(state.shown?.file) || 'picture';
}

// A file name made of the disk's label: what a file system would refuse
// becomes '_'.
function diskFileName(label) {
  const safe = label.replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, '_').replace(/^[.\s]+|\s+$/g, '');
  return `${safe || 'disk'}.dsk`;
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
  if (event.target !== fileInput) update();
});
form.addEventListener('submit', (event) => event.preventDefault());
diskForm.addEventListener('input', (event) => {
  if (event.target.closest('#disk-items')) return;
  state.diskDirty = true;
  schedule();
});
diskForm.addEventListener('submit', (event) => event.preventDefault());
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
saveDisk.addEventListener('click', async () => {
  const documents = state.items.filter((item) => item.document).map(({ document, name }) => ({ document, name }));
  const options = diskOptions();
  try {
    // Made anew, so that its dates are the moment it is saved.
    save(await disk(documents, options), diskFileName(options.label), 'application/octet-stream');
  } catch (error) {
    diskMessage.textContent = error.message;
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

preview.dataset.zoom = setting('zoom');
setDownloads(null);
saveDisk.disabled = true;
setBusy();
// Test hook, which the page itself never reads: data-ready tells the tests
// and the screenshot script that the module has loaded and wired the page.
document.body.dataset.ready = 'true';
