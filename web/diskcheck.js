// What mac-disk says of the disk that the page's list would make, and the
// words the page says of it: whether it takes a picture's name, how much room
// a disk of the documents leaves, or where and why it refuses that disk, and
// a file name for the disk. Nothing here touches the page; disklist.js shows
// what these find.
import { DESKTOP_RESERVE_BYTES } from './format.js';
import { disk, listDisk, macbinary } from './macfiles.js';

const kib = (bytes, round = Math.ceil) => `${round(bytes / 1024)} KiB`;
const plural = (count, one, many) => `${count} ${count === 1 ? one : many}`;

// Whether mac-disk takes a document's name, as --macbinary checks it:
// resolves to '' where it does, else to its refusal.
export async function nameRefusal(document, name) {
  try {
    await macbinary(document, name);
    return '';
  } catch (error) {
    return error.message;
  }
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

// Makes the disk of these documents ([{document, name}]) with these options
// ({size, label}), to see what it would be. Resolves to one of:
//   {empty: true}                      no documents;
//   {bytes, used, room, capacity}      the disk, the bytes its documents
//                                      take, those left for more, and both;
//   {refusal, label: true}             mac-disk refuses the label;
//   {refusal, index, full}             it refuses the documents from
//                                      documents[index] on, because they
//                                      do not fit on it where full.
export async function lookAtDisk(documents, options) {
  if (documents.length === 0) return { empty: true };
  try {
    const bytes = await disk(documents, options);
    const { free } = await listDisk(bytes);
    const used = documents.reduce((sum, { document }) => sum + Math.ceil(document.length / 512) * 512, 0);
    const room = Math.max(0, free - DESKTOP_RESERVE_BYTES);
    return { bytes, used, room, capacity: used + room };
  } catch (error) {
    const full = /^mac-disk: these do not fit /.test(error.message);
    return { refusal: error.message, full, ...await faultOf(documents, options) };
  }
}

// What the page says of a look at the disk: the outcome above, for a list of
// `pictures` pictures, `documents` of them with a document, `pending` still
// being converted and `failed` that the converter made no document of;
// `from` is the name of the first document that mac-disk refuses. mac-disk's
// line names the documents by their files in its run (1.mac:NAME), which
// the page's list does not show, so the page says which in its own words.
export function diskWords(outcome, { pictures, documents, pending, failed, from, size }) {
  const words = [];
  if (outcome.empty) {
    words.push(pictures === 0 ? 'No documents yet.' : 'No documents to put on a disk yet.');
  } else if (outcome.full) {
    const remedy = /try -s 1440/.test(outcome.refusal)
      ? 'choose 1440 KiB, which takes them all, or put them on another disk'
      : 'put them on another disk';
    words.push(`No disk: the documents from “${from}” on do not fit on ${size} KiB; ${remedy}.`);
  } else if (outcome.refusal) {
    words.push('No disk: mac-disk refuses it, and says why below.');
  } else {
    words.push(`${plural(documents, 'document takes', 'documents take')} ${kib(outcome.used)}; `
      + `${kib(outcome.room, Math.floor)} of ${kib(outcome.capacity, Math.floor)} ${outcome.room >= 2048 ? 'are' : 'is'} left.`);
  }
  if (pending > 0) words.push(`${plural(pending, 'picture is', 'pictures are')} still being converted.`);
  if (failed > 0) words.push(`${plural(failed, 'picture', 'pictures')} that did not convert ${failed === 1 ? 'is' : 'are'} left out.`);
  return words.join(' ');
}

// A file name made of the disk's label: what a file system would refuse
// becomes '_'.
export function diskFileName(label) {
  const safe = label.replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, '_').replace(/^[.\s]+|\s+$/g, '');
  return `${safe || 'disk'}.dsk`;
}
