// The page's state, kept here and nowhere else: the pictures chosen, in the
// order of the disk, each with its settings, its conversion and its name on
// the Mac; the picture shown; the settings that the form shows; the disk's
// size and label; and the last look at the disk. The other modules read it
// and ask it for changes through the functions below; each change is told
// to every listener, as {type, id}, in the order the changes were made.
//
// A picture is a frozen record, replaced by a new one at each change, so
// that a listener may tell a changed picture from the one it last drew:
//   id, file (its file's name), bytes (its file's bytes),
//   opened      a MacPaint document taken as it is ({kind, what}, from
//               openDocument()), or null for a picture to convert;
//   settings    {fit, dither, contrast, brightness, left, right, top,
//               bottom}, the part's fields as typed;
//   wanted      the generation of its settings, counted up at each change;
//   converting  the generation being converted, or null;
//   result      the last conversion kept, or null before the first:
//               {generation, document (null where none was made), size,
//               fitted, status, message};
//   name        its name on the Mac;
//   nameCheck   what mac-disk said of a name for a document: {name,
//               document, refusal ('' where it takes it)}, or null.
// The disk's look is {version, outcome, fault (the id of the picture at
// which mac-disk stops, or null), labelRefused}, or null before the first.
// A disk opened on the page, where there is one, is what the pictures go
// onto in place of a new disk: {file (its file's name), bytes, label,
// format, form, free, files}, as openDisk() gives it; one of its files may
// be shown in place of a picture. A disk that mac-disk refused to open is
// kept as {file, words, message} until another opens or is refused.
// What was saved on a disk is kept too, so that the page asks before a
// reload or close would lose pictures that were not (unsaved()).
import { METHODS } from './format.js';

export const PART = ['left', 'right', 'top', 'bottom'];
export const TONES = ['contrast', 'brightness'];

// The form's settings as the page first shows them.
export const FIRST_SETTINGS = Object.freeze({
  fit: 'page', dither: METHODS[0], contrast: 0, brightness: 0, left: '', right: '', top: '', bottom: '',
});

// A part field's value that the page takes: a column or row counted from 0,
// in digits, or nothing. A number such as 1e3, -1, 1.5 or 0x10 is refused
// rather than read some other way.
export function partTaken(value) {
  return /^[0-9]*$/.test(String(value).trim());
}

export function settingsTaken(settings) {
  return PART.every((key) => partTaken(settings[key]));
}

// The document that a picture has now, or null.
export function documentOf(picture) {
  return picture.result?.document ?? null;
}

// The bytes that mac-disk is given for a picture, on a disk or in MacBinary:
// a MacBinary file opened as it is goes as the file itself, which mac-disk
// takes whole (both forks, its dates); any other picture as its document.
export function macFile(picture) {
  return picture.opened?.kind === 'macbinary' ? picture.bytes : documentOf(picture);
}

// Whether a picture is still to be converted a first time.
export function pending(picture) {
  return picture.result === null;
}

// Whether its result is for its settings as they are.
export function upToDate(picture) {
  return picture.result !== null && picture.result.generation === picture.wanted;
}

// Whether a conversion is wanted: its settings changed since its result (or
// it has none), they are taken, and no conversion of them is running.
export function wantsConversion(picture) {
  return picture.opened === null && !upToDate(picture) && picture.converting !== picture.wanted
    && settingsTaken(picture.settings);
}

// What mac-disk said of its name as it is, for its document as it is:
// a refusal, '' where it takes it, or null where it has not been asked.
export function nameRefusal(picture) {
  const check = picture.nameCheck;
  const current = check !== null && check.name === picture.name && check.document === documentOf(picture);
  return current ? check.refusal : null;
}

export class PageState {
  #pictures = [];
  #nextId = 1;
  #shown = null;
  #settings = FIRST_SETTINGS;
  #disk = Object.freeze({ size: 800, label: 'MacPaint' });
  // Counted up at each change that the disk is made of, so that a look at
  // the disk started before one is not shown.
  #diskVersion = 0;
  #look = null;
  #opened = null;
  #refused = null;
  // The index of the open disk's file shown, or null.
  #shownFile = null;
  // The document of each picture as it was last saved on a disk, by id.
  #saved = new Map();
  #listeners = [];
  #changes = [];
  #telling = false;

  // settings: the form's as the page starts; disk: {size, label}.
  constructor({ settings = FIRST_SETTINGS, disk = {} } = {}) {
    this.#settings = Object.freeze({ ...FIRST_SETTINGS, ...settings });
    this.#disk = Object.freeze({ ...this.#disk, ...disk });
  }

  // ---- Reading ----

  pictures() {
    return this.#pictures;
  }

  picture(id) {
    return this.#pictures.find((picture) => picture.id === id) ?? null;
  }

  // The picture shown, or null.
  shown() {
    return this.picture(this.#shown);
  }

  // The settings that the form shows: the shown picture's, or those that
  // the next pictures chosen take.
  settings() {
    return this.#settings;
  }

  disk() {
    return this.#disk;
  }

  // The disk opened, or null.
  openedDisk() {
    return this.#opened;
  }

  // The last disk that mac-disk refused to open, or null.
  refusedDisk() {
    return this.#refused;
  }

  // The open disk's file shown in place of a picture, or null.
  shownFile() {
    return this.#shownFile === null ? null : this.#opened?.files[this.#shownFile] ?? null;
  }

  // What the list's documents go onto: the open disk ({onto, fileName}), or
  // a new disk of the chosen size and label ({size, label}); the options
  // of disk() in macfiles.js.
  diskOptions() {
    return this.#opened ? { onto: this.#opened.bytes, fileName: this.#opened.file } : this.#disk;
  }

  diskVersion() {
    return this.#diskVersion;
  }

  look() {
    return this.#look;
  }

  // The pictures that go on the disk, those with a document, in order.
  documents() {
    return this.#pictures.filter((picture) => documentOf(picture) !== null);
  }

  // The pictures of the list that a reload or close would lose: each one
  // still being converted, or whose document as it is now has not been
  // saved on a disk. Those that the converter made no document of are not
  // counted, as no disk can hold them.
  unsaved() {
    return this.#pictures.filter((picture) => pending(picture)
      || (documentOf(picture) !== null && this.#saved.get(picture.id) !== documentOf(picture)));
  }

  // Calls listener(change) at each change, {type, id}; returns a function
  // that stops it.
  listen(listener) {
    this.#listeners.push(listener);
    return () => {
      this.#listeners = this.#listeners.filter((other) => other !== listener);
    };
  }

  // ---- Changing ----

  // Adds pictures to the end of the list, each {file, bytes, name, opened},
  // with the form's settings; a document opened as it is has its page from
  // the start. Returns their ids.
  add(files) {
    const ids = [];
    for (const { file, bytes, opened, name } of files) {
      const id = this.#nextId++;
      const result = opened && Object.freeze({
        generation: 0, document: opened.document, size: null, fitted: null, status: `${file}: ${opened.what}, shown as it is.`, message: '',
      });
      this.#pictures = [...this.#pictures, Object.freeze({
        id, file, bytes, opened: opened ? Object.freeze({ kind: opened.kind, what: opened.what }) : null, settings: this.#settings,
        wanted: 0, converting: null, result: result || null, name, nameCheck: null,
      })];
      ids.push(id);
      this.#tell('added', id);
    }
    if (ids.length > 0) this.#diskChanged();
    return ids;
  }

  // Takes a picture off the list; the one after it (or else before it) is
  // shown where it was. Returns the id of that one, or null.
  remove(id) {
    const index = this.#pictures.findIndex((picture) => picture.id === id);
    if (index < 0) return null;
    this.#pictures = this.#pictures.filter((picture) => picture.id !== id);
    this.#saved.delete(id);
    const next = this.#pictures[index] ?? this.#pictures[index - 1] ?? null;
    this.#tell('removed', id);
    this.#diskChanged();
    if (this.#shown === id) {
      this.#shown = next?.id ?? null;
      if (next) this.#settings = next.settings;
      this.#tell('shown', this.#shown);
    }
    return next?.id ?? null;
  }

  // Shows a picture, whose settings the form then shows.
  show(id) {
    const picture = this.picture(id);
    if (!picture) return;
    this.#shown = id;
    this.#shownFile = null;
    this.#settings = picture.settings;
    this.#tell('shown', id);
  }

  // The form's settings changed: they are the shown picture's, unless it is
  // a document opened as it is, and the next pictures'.
  setSettings(settings) {
    this.#settings = Object.freeze({ ...this.#settings, ...settings });
    const shown = this.shown();
    if (shown && shown.opened === null) this.#change(shown.id, { settings: this.#settings, wanted: shown.wanted + 1 });
    this.#tell('settings', this.#shown);
  }

  // A conversion of a picture's settings as they are starts; returns their
  // generation, for setResult().
  startConversion(id) {
    const picture = this.picture(id);
    this.#change(id, { converting: picture.wanted });
    this.#tell('converting', id);
    return picture.wanted;
  }

  // A conversion is done: its result is kept unless a later one is kept
  // already, or the picture is gone.
  setResult(id, generation, result) {
    const picture = this.picture(id);
    if (!picture) return;
    const converting = picture.converting === generation ? null : picture.converting;
    if (picture.result && picture.result.generation > generation) {
      this.#change(id, { converting });
      return;
    }
    const before = documentOf(picture);
    this.#change(id, { converting, result: Object.freeze({ generation, ...result }) });
    this.#tell('result', id);
    if (before !== null || result.document !== null) this.#diskChanged();
  }

  setName(id, name) {
    if (!this.picture(id)) return;
    this.#change(id, { name });
    this.#tell('name', id);
    this.#diskChanged();
  }

  // What mac-disk says of a name for a document: refusal, or ''.
  setNameCheck(id, name, document, refusal) {
    if (!this.picture(id)) return;
    this.#change(id, { nameCheck: Object.freeze({ name, document, refusal }) });
    this.#tell('name-check', id);
  }

  // Shows a file of the open disk, by its index, in place of a picture.
  showFile(index) {
    if (!this.#opened?.files[index]) return;
    this.#shown = null;
    this.#shownFile = index;
    this.#tell('shown', null);
  }

  // Opens a disk ({file, bytes, label, format, form, free, files}), which
  // the list's documents go onto from now on, in place of the one open.
  openDisk(disk) {
    this.#opened = Object.freeze({ ...disk, files: Object.freeze(disk.files.map((file) => Object.freeze({ ...file }))) });
    this.#refused = null;
    this.#unshowFile();
    this.#tell('opened', null);
    this.#diskChanged();
  }

  // Closes the open disk: the list's documents go onto a new disk again.
  closeDisk() {
    if (this.#opened === null) return;
    this.#opened = null;
    this.#unshowFile();
    this.#tell('opened', null);
    this.#diskChanged();
  }

  // A disk that mac-disk refused to open: {file, words, message}. Nothing
  // else changes.
  refuseDisk(refused) {
    this.#refused = Object.freeze({ ...refused });
    this.#tell('refused', null);
  }

  // The disk's size and label.
  setDisk(disk) {
    this.#disk = Object.freeze({ ...this.#disk, ...disk });
    this.#tell('disk', null);
    this.#diskChanged();
  }

  // A look at the disk made for a version of it: kept where nothing has
  // changed since it began. outcome is diskcheck.js's lookAtDisk(); fault
  // the id of the picture at which mac-disk stops, or null.
  setLook(version, outcome, fault) {
    if (version !== this.#diskVersion) return;
    this.#look = Object.freeze({ version, outcome, fault, labelRefused: outcome.label === true });
    this.#tell('look', fault);
  }

  // Whether the disk has changed since the look that is kept.
  wantsLook() {
    return (this.#look?.version ?? 0) !== this.#diskVersion;
  }

  // These pictures are saved on a disk with their documents as they are.
  markSaved(ids) {
    for (const id of ids) {
      const picture = this.picture(id);
      if (picture) this.#saved.set(id, documentOf(picture));
    }
    this.#tell('saved', null);
  }

  // ---- Inside ----

  // A file of the disk was shown, and is no more.
  #unshowFile() {
    if (this.#shownFile === null) return;
    this.#shownFile = null;
    this.#tell('shown', null);
  }

  #change(id, changes) {
    this.#pictures = this.#pictures.map((picture) => (picture.id === id ? Object.freeze({ ...picture, ...changes }) : picture));
  }

  #diskChanged() {
    ++this.#diskVersion;
    this.#tell('disk-changed', null);
  }

  // Tells every listener of a change, once those of the changes before it
  // are told: a listener that changes the state in turn is told of its own
  // change after the others have been told of this one.
  #tell(type, id) {
    this.#changes.push({ type, id });
    if (this.#telling) return;
    this.#telling = true;
    try {
      while (this.#changes.length > 0) {
        const change = this.#changes.shift();
        for (const listener of this.#listeners) listener(change);
      }
    } finally {
      this.#telling = false;
    }
  }
}
