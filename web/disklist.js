// The page's list of pictures for a disk: each picture an item, with its
// card in the list (its small preview, its name on the Mac and what is said
// of it), and the disk that the list's documents make, with its label, size
// and room (diskcheck.js asks mac-disk). The work that the list needs is
// done one job at a time, in the background: the shown picture's conversion
// first, then those of pictures not shown, checks of names, and a new look
// at the disk after each change. A MacPaint document chosen as it is, or a
// MacBinary file holding one, is an item with its page from the start.
//
// The page (page.js) makes one DiskList with the elements it works in and
// the page's own part:
//   convert(item)         converts an item with its settings; resolves to
//                         whether the result is still wanted and is kept
//                         in the item (its document, status and message);
//   show(item)            shows an item, when its card's button is pressed;
//   removed(item, next)   an item was taken off the list, next the one that
//                         takes its place (undefined where none is left);
//   drawn(item)           an item's card was drawn again, with what is now
//                         known of its document and its name;
//   save(bytes, name, type) offers bytes as a download.
import { diskFileName, diskWords, lookAtDisk, nameRefusal } from './diskcheck.js';
import { openDocument } from './documents.js';
import { PAGE_COLUMNS, PAGE_ROWS } from './format.js';
import { disk, macName } from './macfiles.js';
import { stem } from './picture.js';
import { drawThumbnail } from './preview.js';

export class DiskList {
  // The list's pictures, in its order; the disk made at the last look, to
  // say that one can be saved; whether the list has changed since that look
  // began; the shown picture's conversion while it runs; whether work() is
  // running.
  #items = [];
  #nextId = 1;
  #diskBytes = null;
  #dirty = false;
  #shownWork = null;
  #working = false;
  #elements;
  #page;

  // elements: {form, empty, items, label, room, meter, message, save,
  // chooser}, the disk's form and its parts (#disk, #disk-empty, ...), and
  // the file chooser that the keyboard goes back to once the list is empty.
  constructor(elements, page) {
    this.#elements = elements;
    this.#page = page;
    const { form, save } = elements;
    form.addEventListener('input', (event) => {
      if (event.target.closest('#disk-items')) return;
      this.#changed();
    });
    form.addEventListener('submit', (event) => event.preventDefault());
    save.addEventListener('click', () => this.#saveDisk());
    save.disabled = true;
    this.#setBusy();
  }

  // Adds files to the end of the list, each with these settings, to be
  // converted in turn, except the MacPaint documents among them, which are
  // taken as they are (documents.js); resolves to their items.
  async add(files, settings) {
    const items = [];
    for (const file of files) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      items.push(this.#newItem(file, bytes, settings, await openDocument(bytes, file.name)));
    }
    for (const item of items) {
      item.pending = !item.opened;
      this.#items.push(item);
      this.#elements.items.append(item.element);
      this.#draw(item);
    }
    this.#elements.empty.hidden = true;
    this.#dirty = true;
    return items;
  }

  // Marks an item's card as the one shown.
  press(shown) {
    for (const item of this.#items) item.showButton.setAttribute('aria-pressed', String(item === shown));
  }

  // Takes a conversion kept in an item into the list: its card drawn again
  // and, for a new document, its name checked again and the disk looked at.
  converted(item) {
    if (item.document) item.nameChecked = false;
    this.#draw(item);
    this.#dirty = true;
  }

  // Puts the shown picture's conversion, a promise, before the list's own
  // work, which waits for it; resolves as it does.
  first(job) {
    this.#shownWork = job;
    this.#setBusy();
    return job.finally(() => {
      if (this.#shownWork === job) this.#shownWork = null;
    });
  }

  // Starts the list's work unless it is running already.
  schedule() {
    if (!this.#working) this.#work();
  }

  // ---- Items ----

  // One picture of the list, with its card: a button that shows it (its
  // small preview), its file's name, its name on the Mac, what mac-disk or
  // the converter says of it, and a button that removes it. A document
  // opened as it is (opened, from openDocument()) has its page and its name
  // from the start, and is never converted.
  #newItem(file, bytes, settings, opened) {
    const id = this.#nextId++;
    const item = {
      id,
      file: file.name,
      bytes,
      settings: { ...settings },
      name: macName(stem(file.name)),
      document: null,
      status: '',
      message: '',
      tried: false,
      pending: false,
      generation: 0,
      nameChecked: false,
      nameMessage: '',
      removed: false,
      opened,
    };
    if (opened) {
      Object.assign(item, {
        name: opened.name,
        document: opened.document,
        status: `${item.file}: ${opened.what}, shown as it is.`,
        tried: true,
      });
    }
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
    // Every item's field is "Name on the Mac"; a screen reader also says
    // whose, as the item's buttons do.
    nameInput.setAttribute('aria-label', `Name on the Mac of ${item.file}`);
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

    showButton.addEventListener('click', () => this.#page.show(item));
    nameInput.addEventListener('input', () => {
      item.name = nameInput.value;
      item.nameChecked = false;
      this.#changed();
    });
    removeButton.addEventListener('click', () => this.#remove(item));
    return item;
  }

  // Draws an item's small preview and says what is known of it.
  #draw(item) {
    if (item.document) drawThumbnail(item.thumbnail, item.document);
    else item.thumbnail.getContext('2d').clearRect(0, 0, item.thumbnail.width, item.thumbnail.height);
    item.element.classList.toggle('failed', item.tried && !item.document);
    let note = item.nameMessage;
    if (note === '' && item.element.classList.contains('at-fault')) note = 'mac-disk stops at this one: see why below.';
    if (!item.tried) note = 'Converting…';
    else if (!item.document) note = 'Not on the disk: the converter made no document of it.';
    item.note.textContent = note;
    item.nameInput.setAttribute('aria-invalid', String(item.nameMessage !== '' || item.element.classList.contains('at-fault')));
    this.#page.drawn(item);
  }

  #remove(item) {
    const index = this.#items.indexOf(item);
    if (index < 0) return;
    this.#items.splice(index, 1);
    item.removed = true;
    item.element.remove();
    const next = this.#items[index] ?? this.#items[index - 1];
    this.#page.removed(item, next);
    // The keyboard stays in the list: on the next picture's Remove, or the
    // chooser once there is none.
    (next?.removeButton ?? this.#elements.chooser).focus();
    this.#elements.empty.hidden = this.#items.length > 0;
    this.#changed();
  }

  // Whether mac-disk takes a picture's name.
  async #checkName(item) {
    item.nameChecked = true;
    const { name } = item;
    const refusal = await nameRefusal(item.document, name);
    if (item.removed || item.name !== name) return;
    item.nameMessage = refusal;
    this.#draw(item);
  }

  // ---- The disk ----

  #options() {
    return { size: Number(new FormData(this.#elements.form).get('size')), label: this.#elements.label.value };
  }

  #documents() {
    return this.#items.filter((item) => item.document);
  }

  // Something that the disk is made of changed: it is looked at again.
  #changed() {
    this.#dirty = true;
    this.schedule();
  }

  // Makes the disk of the list's documents, as it stands, to say how much
  // room is left on it, or why mac-disk refuses it.
  async #lookAtDisk() {
    const entries = this.#documents();
    const outcome = await lookAtDisk(entries.map(({ document, name }) => ({ document, name })), this.#options());
    // A change meanwhile: work() looks again.
    if (this.#dirty) return;
    this.#showDisk(outcome, entries);
  }

  #showDisk(outcome, entries) {
    const { label, meter, room, message, save } = this.#elements;
    const pending = this.#items.filter((item) => !item.tried).length;
    const failed = this.#items.filter((item) => item.tried && !item.document).length;
    for (const item of this.#items) item.element.classList.toggle('at-fault', item === entries[outcome.index]);
    for (const item of this.#items) this.#draw(item);
    label.setAttribute('aria-invalid', String(outcome.label === true));
    this.#diskBytes = outcome.bytes ?? null;
    if (this.#diskBytes === null) {
      meter.value = 0;
    } else {
      meter.max = outcome.capacity;
      meter.value = outcome.used;
    }
    room.textContent = diskWords(outcome, {
      pictures: this.#items.length,
      documents: entries.length,
      pending,
      failed,
      from: entries[outcome.index]?.name,
      size: this.#options().size,
    });
    message.textContent = outcome.refusal ?? '';
    save.disabled = this.#diskBytes === null || pending > 0;
    // Test hook, which the page itself never reads: data-disk counts the
    // looks at the disk shown (data-busy says whether more work is to come).
    document.body.dataset.disk = String(Number(document.body.dataset.disk ?? 0) + 1);
  }

  async #saveDisk() {
    const documents = this.#documents().map(({ document, name }) => ({ document, name }));
    const options = this.#options();
    try {
      // Made anew, so that its dates are the moment it is saved.
      this.#page.save(await disk(documents, options), diskFileName(options.label), 'application/octet-stream');
    } catch (error) {
      this.#elements.message.textContent = error.message;
    }
  }

  // ---- The work, one job at a time ----

  // Test hook, which the page itself never reads: data-busy is 'true' while
  // a conversion or the list's work is still to be done.
  #setBusy() {
    document.body.dataset.busy = String(this.#working || this.#shownWork !== null);
  }

  async #work() {
    this.#working = true;
    this.#setBusy();
    try {
      for (;;) {
        // The shown picture first.
        if (this.#shownWork) {
          await this.#shownWork;
          continue;
        }
        const pending = this.#items.find((item) => item.pending);
        if (pending) {
          if (await this.#page.convert(pending)) this.converted(pending);
          continue;
        }
        const unchecked = this.#items.find((item) => item.document && !item.nameChecked);
        if (unchecked) {
          await this.#checkName(unchecked);
          continue;
        }
        if (this.#dirty) {
          this.#dirty = false;
          await this.#lookAtDisk();
          continue;
        }
        break;
      }
    } finally {
      this.#working = false;
      this.#setBusy();
    }
  }
}
