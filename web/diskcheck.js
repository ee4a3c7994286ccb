// What mac-disk says of the disk that the page's list would make, and the
// words the page says of it: whether it takes a picture's name, how much room
// a disk of the documents leaves, or where and why it refuses that disk.
// mac-disk says where and why as data (macfiles.js): the index of the
// document it stops at, whether the label is at fault, and whether a larger
// disk takes them all. Nothing here touches the page; disklist.js shows
// what these find.
import { DESKTOP_RESERVE_BYTES } from './format.js';
import { disk, listDisk, macbinary } from './macfiles.js';

const kib = (bytes, round = Math.ceil) => `${round(bytes / 1024)} KiB`;
const plural = (count, one, many) => `${count} ${count === 1 ? one : many}`;

// Whether mac-disk takes a document's name, as --macbinary checks it:
// resolves to '' where it does, else to its line saying why not.
export async function nameRefusal(document, name) {
  try {
    await macbinary(document, name);
    return '';
  } catch (error) {
    return error.message;
  }
}

// Makes the disk of these documents ([{document, name}]) with these options
// ({size, label} for a new disk, {onto, fileName} to add them to an open
// one), to see what it would be. Resolves to one of:
//   {empty: true}                      no documents;
//   {made: true, used, room, capacity} the disk is made: the bytes its
//                                      documents take, those left for
//                                      more, and both;
//   {refusal, label, index, full, larger, room, missing}
//                                      mac-disk refuses it, in the words of
//                                      refusal, its line: at the label
//                                      where label, at documents[index]
//                                      where index is a number (the first
//                                      name it cannot take, the second of
//                                      two names it takes as one, or the
//                                      first document that does not fit, so
//                                      that the index before it fit),
//                                      because they do not fit where full,
//                                      and a disk of larger KiB takes them
//                                      all where larger is a number; room
//                                      is what runs out ('blocks',
//                                      'catalog', 'ids', or null) and
//                                      missing the bytes that blocks lack
//                                      (or null).
export async function lookAtDisk(documents, options) {
  if (documents.length === 0) return { empty: true };
  try {
    const bytes = await disk(documents, options);
    const { free } = await listDisk(bytes);
    const used = documents.reduce((sum, { document }) => sum + Math.ceil(document.length / 512) * 512, 0);
    const room = Math.max(0, free - DESKTOP_RESERVE_BYTES);
    return { made: true, used, room, capacity: used + room };
  } catch (error) {
    const refusal = error.refusal ?? { fault: 'stopped', message: error.message };
    return {
      refusal: refusal.message,
      label: refusal.label === true,
      index: Number.isInteger(refusal.document) ? refusal.document : null,
      full: refusal.fault === 'no_room',
      larger: Number.isInteger(refusal.fitsOn) ? refusal.fitsOn : null,
      room: typeof refusal.room === 'string' ? refusal.room : null,
      missing: Number.isInteger(refusal.missing) ? refusal.missing : null,
    };
  }
}

// What the page says of a look at the disk: the outcome above, for a list of
// `pictures` pictures, `documents` of them with a document, `pending` still
// being converted and `failed` that the converter made no document of;
// `from` is the name of the document that mac-disk stops at; `size` the new
// disk's, or `opened` the label of the open disk that they go onto. mac-disk's line
// names the documents by their files in its run (1.mac:NAME), which the
// page's list does not show, so the page says which in its own words.
export function diskWords(outcome, { pictures, documents, pending, failed, from, size, opened }) {
  const words = [];
  const onto = opened === undefined ? `${size} KiB` : `“${opened}”`;
  if (outcome.empty) {
    if (opened !== undefined) words.push(pictures === 0 ? 'No documents to add yet.' : 'No documents to add to the disk yet.');
    else words.push(pictures === 0 ? 'No documents yet.' : 'No documents to put on a disk yet.');
  } else if (outcome.full) {
    const remedy = outcome.larger !== null
      ? `choose ${outcome.larger} KiB, which takes them all, or put them on another disk`
      : 'put them on another disk';
    words.push(`No disk: the documents from “${from}” on do not fit on ${onto}; ${remedy}.`);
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

// What the page says below the disk where its documents do not fit, in
// place of mac-disk's line, which names the files of its run and its own
// options: what runs out, from the refusal's data, and how many fit, the
// documents before the first that does not.
export function fullWords(outcome, { size, opened }) {
  // "an 800 KiB disk", "a 1440 KiB disk", or the open disk by its label.
  const disk = opened !== undefined ? `the disk “${opened}”` : `${/^(8|11|18)/.test(String(size)) ? 'an' : 'a'} ${size} KiB disk`;
  const why = {
    blocks: outcome.missing > 0
      ? `The documents need ${kib(outcome.missing)} more than ${disk} holds.`
      : `The documents need more room than ${disk} holds.`,
    catalog: `Their names need more room than the catalog of ${disk} has.`,
    ids: 'The disk runs out of the numbers that its catalog gives each file.',
  }[outcome.room] ?? `They do not fit on ${disk}.`;
  const fit = outcome.index ?? 0;
  const them = fit === 1 ? 'it' : 'them';
  const save = opened !== undefined ? `save the disk with ${them} added` : `save ${them} on a disk of ${fit === 1 ? 'its' : 'their'} own`;
  return fit > 0 ? `${why} The first ${plural(fit, 'document fits', 'documents fit')}: ${save} with the button below.` : why;
}

// The words of the button that saves the documents that fit, on a new
// disk or on the open one, of the file's name given.
export function fitButtonWords(fit, file = '.dsk') {
  return fit === 1 ? `Save the 1 that fits (${file})` : `Save the ${fit} that fit (${file})`;
}
