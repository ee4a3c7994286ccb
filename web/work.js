// The work that the page's state asks for, one job at a time, in the
// background: the shown picture's conversion first, then those of the other
// pictures in the list's order, then checks of the names on the Mac, then a
// look at the disk once it has changed. Each job reads the state as it
// stands when it starts and hands its outcome back to the state, which keeps
// it only where it is still wanted. While a slider moves, the shown picture
// is converted again once the running conversion is done, for its last
// settings rather than for every step.
import { convertPicture } from './conversion.js';
import { lookAtDisk, nameRefusal } from './diskcheck.js';
import { Source } from './picture.js';
import { documentOf, macFile, nameRefusal as checkedName, wantsConversion } from './state.js';

export class Work {
  #state;
  #busy;
  #running = false;
  // The shown picture's file as a Source, which keeps what it has decoded,
  // so that a change of its settings converts again without decoding again.
  #source = null;

  // busy(flag) is told whether work is still to be done.
  constructor(state, busy) {
    this.#state = state;
    this.#busy = busy;
    state.listen(({ type }) => {
      if (type === 'shown' || type === 'removed') this.#keepSource();
      this.schedule();
    });
    busy(false);
  }

  // Starts the work where there is any and none is running.
  schedule() {
    if (this.#running || this.#next() === null) return;
    this.#running = true;
    this.#busy(true);
    // After the change that asked for it has been told to everyone.
    queueMicrotask(() => this.#work());
  }

  // The next job, as a function that does it, or null.
  #next() {
    const state = this.#state;
    const shown = state.shown();
    if (shown && wantsConversion(shown)) return () => this.#convert(shown);
    const other = state.pictures().find(wantsConversion);
    if (other) return () => this.#convert(other);
    const unchecked = state.pictures().find((picture) => documentOf(picture) !== null && checkedName(picture) === null);
    if (unchecked) return () => this.#checkName(unchecked);
    if (state.wantsLook()) return () => this.#lookAtDisk();
    return null;
  }

  async #work() {
    try {
      for (let job = this.#next(); job !== null; job = this.#next()) await job();
    } finally {
      this.#running = false;
      this.#busy(false);
    }
  }

  #keepSource() {
    const shown = this.#state.shown();
    if (this.#source?.id === shown?.id) return;
    this.#source?.source.close();
    this.#source = shown && shown.opened === null ? { id: shown.id, source: new Source(shown.bytes, shown.file) } : null;
  }

  async #convert(picture) {
    const generation = this.#state.startConversion(picture.id);
    const source = this.#source?.id === picture.id ? this.#source.source : null;
    const result = await convertPicture(picture, source);
    this.#state.setResult(picture.id, generation, result);
  }

  async #checkName(picture) {
    const document = documentOf(picture);
    const refusal = await nameRefusal(document, picture.name);
    this.#state.setNameCheck(picture.id, picture.name, document, refusal);
  }

  // Makes the disk of the list's documents as they stand (a new one, or the
  // open disk with them added), to say how much room is left on it, or why
  // mac-disk refuses it and at which picture.
  async #lookAtDisk() {
    const state = this.#state;
    const version = state.diskVersion();
    const entries = state.documents();
    const items = entries.map((picture) => ({ document: macFile(picture), name: picture.name }));
    let outcome;
    try {
      outcome = await lookAtDisk(items, state.diskOptions());
    } catch (error) {
      outcome = { refusal: error.message, label: false, index: null, full: false, larger: null };
    }
    state.setLook(version, outcome, entries[outcome.index]?.id ?? null);
  }
}
