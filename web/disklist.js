// The page's list of pictures for a disk, drawn from the page's state
// (state.js): each picture's card (its small preview, its file's name, its
// name on the Mac, what mac-disk or the converter says of it, and buttons
// that show it and remove it), and the disk that the list's documents make,
// with its label, size and room. What a person does here is asked of the
// state, and the cards and the disk are drawn again from it; nothing is
// read back from them.
//
// The page (page.js) makes one DiskList with the elements it works in, the
// state and the page's own part:
//   reveal()                brings the preview into sight, when a card's
//                           button shows its picture;
//   save(bytes, name, type) offers bytes as a download.
import { diskWords, fitButtonWords, fullWords } from './diskcheck.js';
import { PAGE_COLUMNS, PAGE_ROWS } from './format.js';
import { disk } from './macfiles.js';
import { diskFileName } from './names.js';
import { drawThumbnail } from './preview.js';
import { documentOf, macFile, nameRefusal, pending } from './state.js';

export class DiskList {
  #elements;
  #state;
  #page;
  // Each picture's card, by id: its elements and the picture it last drew.
  #cards = new Map();
  // What the empty list says while no disk is open, as the page first says it.
  #emptyWords;

  // elements: {form, empty, items, label, room, meter, message, save,
  // saveFit, newDisk, chooser}, the disk's form and its parts (#disk,
  // #disk-empty, ..., #save-fit, the button that saves the documents that
  // fit, #new-disk, the new disk's label and size), and
  // the file chooser that the keyboard goes back to once the list is empty.
  constructor(elements, state, page) {
    this.#elements = elements;
    this.#state = state;
    this.#page = page;
    this.#emptyWords = elements.empty.textContent;
    const { form, save, saveFit, label } = elements;
    form.addEventListener('input', (event) => {
      if (event.target.closest('#disk-items')) return;
      if (event.target === label) state.setDisk({ label: label.value });
      else if (event.target.name === 'size') state.setDisk({ size: Number(event.target.value) });
    });
    form.addEventListener('submit', (event) => event.preventDefault());
    save.addEventListener('click', () => this.#saveDisk());
    saveFit.addEventListener('click', () => this.#saveDisk(this.#fit()));
    state.listen((change) => this.#changed(change));
    this.#drawDisk();
  }

  #changed({ type, id }) {
    if (type === 'added') this.#addCard(this.#state.picture(id));
    else if (type === 'removed') this.#removeCard(id);
    else if (type === 'look' || type === 'opened') this.#drawDisk();
    else if (type === 'shown') this.#pressShown();
    if (id !== null && this.#cards.has(id)) this.#drawCard(id);
  }

  // ---- Cards ----

  #addCard(picture) {
    const { id, file } = picture;
    const li = document.createElement('li');
    li.className = 'item';
    const showButton = document.createElement('button');
    showButton.type = 'button';
    showButton.className = 'show';
    showButton.setAttribute('aria-pressed', 'false');
    showButton.setAttribute('aria-label', `Show ${file}`);
    const thumbnail = document.createElement('canvas');
    thumbnail.width = PAGE_COLUMNS / 8;
    thumbnail.height = PAGE_ROWS / 8;
    showButton.append(thumbnail);
    const fileName = document.createElement('p');
    fileName.className = 'file';
    fileName.textContent = file;
    const label = document.createElement('label');
    const nameInput = document.createElement('input');
    Object.assign(nameInput, { type: 'text', name: 'mac-name', value: picture.name, autocomplete: 'off', spellcheck: false });
    nameInput.setAttribute('aria-describedby', `item-${id}-message`);
    // Every item's field is "Name on the Mac"; a screen reader also says
    // whose, as the item's buttons do.
    nameInput.setAttribute('aria-label', `Name on the Mac of ${file}`);
    label.append('Name on the Mac ', nameInput);
    const note = document.createElement('p');
    note.className = 'refusal';
    note.id = `item-${id}-message`;
    const removeButton = document.createElement('button');
    removeButton.type = 'button';
    removeButton.className = 'remove';
    removeButton.textContent = 'Remove';
    removeButton.setAttribute('aria-label', `Remove ${file}`);
    li.append(showButton, fileName, label, note, removeButton);
    this.#cards.set(id, { li, showButton, thumbnail, nameInput, note, removeButton, drawn: null });
    this.#elements.items.append(li);
    this.#elements.empty.hidden = true;

    showButton.addEventListener('click', () => {
      this.#page.reveal();
      this.#state.show(id);
    });
    nameInput.addEventListener('input', () => this.#state.setName(id, nameInput.value));
    removeButton.addEventListener('click', () => {
      const next = this.#state.remove(id);
      // The keyboard stays in the list: on the next picture's Remove, or the
      // chooser once there is none.
      (this.#cards.get(next)?.removeButton ?? this.#elements.chooser).focus();
    });
  }

  #removeCard(id) {
    this.#cards.get(id)?.li.remove();
    this.#cards.delete(id);
    this.#elements.empty.hidden = this.#cards.size > 0;
  }

  #pressShown() {
    const shown = this.#state.shown()?.id;
    for (const [id, card] of this.#cards) card.showButton.setAttribute('aria-pressed', String(id === shown));
  }

  // Draws a card from its picture as the state holds it: its small preview
  // where its document changed, its name where it is not the field's, and
  // what is known of it.
  #drawCard(id) {
    const picture = this.#state.picture(id);
    const card = this.#cards.get(id);
    const document = documentOf(picture);
    if (card.drawn === null || document !== documentOf(card.drawn)) {
      if (document) drawThumbnail(card.thumbnail, document);
      else card.thumbnail.getContext('2d').clearRect(0, 0, card.thumbnail.width, card.thumbnail.height);
    }
    card.drawn = picture;
    if (card.nameInput.value !== picture.name) card.nameInput.value = picture.name;
    const failed = !pending(picture) && document === null;
    const refusal = nameRefusal(picture) ?? '';
    const atFault = this.#state.look()?.fault === id;
    card.li.classList.toggle('failed', failed);
    card.li.classList.toggle('at-fault', atFault);
    let note = refusal;
    if (note === '' && atFault) note = 'mac-disk stops at this one: see why below.';
    if (pending(picture)) note = 'Converting…';
    else if (failed) note = 'Not on the disk: the converter made no document of it.';
    card.note.textContent = note;
    card.nameInput.setAttribute('aria-invalid', String(refusal !== '' || atFault));
  }

  // ---- The disk ----

  // Draws the last look at the disk, and every card, as which of them
  // mac-disk stops at may have changed.
  #drawDisk() {
    const { label, meter, room, message, save, saveFit, newDisk } = this.#elements;
    const state = this.#state;
    const opened = state.openedDisk();
    const look = state.look();
    // An open disk has its own label and size.
    newDisk.hidden = opened !== null;
    this.#elements.empty.textContent = opened
      ? 'The pictures you choose are listed here, each with its name on the Mac, to add them to the disk open above.'
      : this.#emptyWords;
    save.textContent = opened ? `Save the disk (${opened.file})` : 'Save the disk (.dsk)';
    const outcome = look?.outcome ?? { empty: true };
    const pictures = state.pictures();
    const entries = state.documents();
    const waiting = pictures.filter(pending).length;
    for (const id of this.#cards.keys()) this.#drawCard(id);
    label.setAttribute('aria-invalid', String(look?.labelRefused === true));
    if (outcome.made) {
      meter.max = outcome.capacity;
      meter.value = outcome.used;
    } else {
      meter.value = 0;
    }
    room.textContent = diskWords(outcome, {
      pictures: pictures.length,
      documents: entries.length,
      pending: waiting,
      failed: pictures.length - entries.length - waiting,
      from: state.picture(look?.fault)?.name,
      size: state.disk().size,
      opened: opened?.label,
    });
    // Documents that do not fit are said in the page's words; any other
    // refusal in mac-disk's, whose line names the document by its name.
    message.textContent = outcome.full ? fullWords(outcome, { size: state.disk().size, opened: opened?.label }) : outcome.refusal ?? '';
    save.disabled = !outcome.made || waiting > 0;
    const fit = this.#fit();
    saveFit.hidden = fit === 0;
    saveFit.disabled = fit === 0 || waiting > 0;
    if (fit > 0) saveFit.textContent = fitButtonWords(fit, opened?.file);
    // Test hook, which the page itself never reads: data-disk counts the
    // looks at the disk shown (data-busy says whether more work is to come).
    if (look) document.body.dataset.disk = String(Number(document.body.dataset.disk ?? 0) + 1);
  }

  // How many documents, the first of the list's, fit on the disk where the
  // last look found that they do not all fit: those before the first that
  // does not. 0 where they all fit, or where the list has changed since.
  #fit() {
    const look = this.#state.look();
    if (!look?.outcome.full || this.#state.wantsLook()) return 0;
    return look.outcome.index ?? 0;
  }

  // Saves the disk of the list's documents, or of the first count of them:
  // a new disk named by its label, or the open disk with them added, in its
  // own form and under its own file's name.
  async #saveDisk(count = Infinity) {
    const pictures = this.#state.documents().slice(0, count);
    const documents = pictures.map((picture) => ({ document: macFile(picture), name: picture.name }));
    if (documents.length === 0) return;
    const options = this.#state.diskOptions();
    const name = this.#state.openedDisk()?.file ?? diskFileName(options.label);
    try {
      // Made anew, so that its dates are the moment it is saved.
      this.#page.save(await disk(documents, options), name, 'application/octet-stream');
      this.#state.markSaved(pictures.map((picture) => picture.id));
    } catch (error) {
      this.#elements.message.textContent = error.message;
    }
  }
}
