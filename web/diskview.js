// The disk opened on the page, drawn from the page's state (state.js): its
// label, format, form and free room, and its files, each MacPaint document
// with a small preview (a button that shows it whole in the preview) and
// every other file by its name, type, creator and size; a button that
// closes it; and why mac-disk refused the last disk that did not open.
// Nothing is read back from what it draws.
//
// The page (page.js) makes one DiskView with the elements it works in, the
// state and the page's own part:
//   reveal()   brings the preview into sight, when a file's button shows it.
import { PAGE_COLUMNS, PAGE_ROWS } from './format.js';
import { drawThumbnail } from './preview.js';

const count = (number, one, many) => `${number.toLocaleString('en')} ${number === 1 ? one : many}`;

// A fork's length in the page's words.
const bytes = (number) => count(number, 'byte', 'bytes');

// What the page says of a file that is not a MacPaint document.
export function fileWords({ type, creator, dataBytes, resourceBytes }) {
  const forks = [];
  if (dataBytes > 0 || resourceBytes === 0) forks.push(`${bytes(dataBytes)} of data`);
  if (resourceBytes > 0) forks.push(`${bytes(resourceBytes)} of resources`);
  return `Type ${type}, creator ${creator}: ${forks.join(' and ')}`;
}

export class DiskView {
  #elements;
  #state;
  #page;
  // The show button of each document drawn, by the file's index.
  #buttons = new Map();
  #drawn = null;

  // elements: {section, heading, label, format, form, free, files, close,
  // refusal, chooser}: #opened and its parts, the close button, the line for
  // a disk refused, and the file chooser that the keyboard goes back to once
  // the disk is closed.
  constructor(elements, state, page) {
    this.#elements = elements;
    this.#state = state;
    this.#page = page;
    elements.close.addEventListener('click', () => {
      state.closeDisk();
      elements.chooser.focus();
    });
    state.listen(({ type }) => {
      if (type === 'opened') this.#draw();
      else if (type === 'refused') this.#drawRefusal();
      else if (type === 'shown') this.#pressShown();
    });
    this.#draw();
  }

  #draw() {
    const disk = this.#state.openedDisk();
    if (disk === this.#drawn) return;
    this.#drawn = disk;
    const { section, heading, label, format, form, free, files } = this.#elements;
    this.#drawRefusal();
    section.hidden = disk === null;
    files.replaceChildren();
    this.#buttons.clear();
    if (disk === null) return;
    heading.textContent = `The disk open: ${disk.file}`;
    label.textContent = disk.label;
    format.textContent = disk.format;
    form.textContent = disk.form;
    free.textContent = `${Math.floor(disk.free / 1024)} KiB`;
    if (disk.files.length === 0) {
      const li = document.createElement('li');
      li.className = 'none';
      li.textContent = 'No files.';
      files.append(li);
    }
    disk.files.forEach((file, index) => files.append(this.#fileItem(file, index)));
    this.#pressShown();
    // Test hook, which the page itself never reads: the mark ends the time
    // from choosing a disk until every preview of it is drawn, which the
    // page's benchmark measures, and data-opened counts the disks drawn.
    performance.mark('pbm2pntg:opened');
    document.body.dataset.opened = String(Number(document.body.dataset.opened ?? 0) + 1);
  }

  #fileItem(file, index) {
    const li = document.createElement('li');
    li.className = 'item disk-file';
    const name = document.createElement('p');
    name.className = 'file';
    name.textContent = file.path;
    const note = document.createElement('p');
    note.className = 'kind';
    if (file.document) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'show';
      button.setAttribute('aria-pressed', 'false');
      button.setAttribute('aria-label', `Show ${file.path}`);
      const thumbnail = document.createElement('canvas');
      thumbnail.width = PAGE_COLUMNS / 8;
      thumbnail.height = PAGE_ROWS / 8;
      button.append(thumbnail);
      try {
        drawThumbnail(thumbnail, file.document);
        note.textContent = `MacPaint document, ${bytes(file.dataBytes)}`;
      } catch {
        button.disabled = true;
        note.textContent = `MacPaint document, ${bytes(file.dataBytes)}, whose page does not unpack`;
      }
      button.addEventListener('click', () => {
        this.#page.reveal();
        this.#state.showFile(index);
      });
      this.#buttons.set(index, button);
      li.append(button);
    } else {
      li.classList.add('other');
      note.textContent = fileWords(file);
    }
    li.append(name, note);
    return li;
  }

  #pressShown() {
    const shown = this.#state.shownFile();
    const files = this.#state.openedDisk()?.files ?? [];
    for (const [index, button] of this.#buttons) button.setAttribute('aria-pressed', String(files[index] === shown));
  }

  #drawRefusal() {
    const refused = this.#state.refusedDisk();
    this.#elements.refusal.textContent = refused ? `${refused.words}\n${refused.message}` : '';
  }
}
