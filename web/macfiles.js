// Files for a classic Mac, written by the mac-disk program's own C++ built to
// WebAssembly (programs.js), with the words its command line takes:
//   disk(items, {size, label, date})  a floppy disk of documents;
//   disk(items, {onto, date})         the documents added to a disk;
//   macbinary(document, name, {date}) one document in MacBinary II;
//   listDisk(bytes)                   what mac-disk --list --json says of a
//                                     disk;
//   extract(bytes, paths, {data})     files copied out of a disk, in
//                                     MacBinary II or their data forks;
//   documentIn(bytes, fileName)       the MacPaint document that mac-disk
//                                     finds in a file, or why it finds none.
// Every run is given --json, so that mac-disk says what it finds and why it
// refuses as data: a listing is one JSON object on standard output, and a
// refusal one on standard error, {fault, message, document, label, fitsOn,
// ...}, whose message is the line it prints for a person. Every date is the
// moment's seconds since 1970 in UTC, as mac-disk takes SOURCE_DATE_EPOCH,
// so that the same inputs give the same bytes on every machine. A refusal
// rejects with an Error whose message is mac-disk's line and whose refusal
// is mac-disk's object.
import createMacDisk from './mac-disk.js';
import { asBytes } from './bytes.js';
import { Program } from './programs.js';

const macDisk = new Program('mac-disk', createMacDisk);

// The disk's file in the program's folder, and the documents' files, 1.mac,
// 2.mac, ... in the order given.
const DISK = 'disk.dsk';
const documentFile = (i) => `${i + 1}.mac`;

export const DISK_SIZES = [400, 800, 1440];

// A MacBinary file's header, before its data fork.
export const MACBINARY_HEADER = 128;

// The folder in a run that files copied out of a disk go into.
const FOLDER = 'out';

// The name of a disk that a person chose, in the run that opens it, so that
// mac-disk's lines name it as the page does; a name that the run's file
// system cannot hold as one file, or that a document of the run takes,
// becomes disk.dsk. An existing disk is read and written in its own form,
// whatever its name says.
function diskFile(fileName) {
  const taken = fileName === undefined || fileName === '.' || fileName === '..' || !/^[^/]+$/.test(fileName)
    || /^[0-9]+\.mac$/.test(fileName) || fileName === FOLDER;
  return taken ? DISK : fileName;
}

// An Error for a refusal: its message is mac-disk's line, and its refusal
// the object that says what was refused.
function refusalError(refusal) {
  return Object.assign(new Error(refusal.message), { refusal });
}

// mac-disk's refusal in a run that failed: the JSON object it wrote on
// standard error. Where there is none (the WebAssembly itself stopped, and
// the program had no word for it), the refusal is {fault: 'stopped'} with
// what the run left there.
function refusalOf(result) {
  try {
    const refusal = JSON.parse(result.message);
    if (typeof refusal?.fault === 'string' && typeof refusal.message === 'string') return refusal;
  } catch {
    // Not mac-disk's object.
  }
  return { fault: 'stopped', message: result.message.trimEnd() || `mac-disk stopped with status ${result.status}` };
}

// SOURCE_DATE_EPOCH for a Date: whole seconds since 1970-01-01 00:00 UTC.
// mac-disk says which moments a Mac can keep.
function epoch(date = new Date()) {
  const time = date instanceof Date ? date.getTime() : NaN;
  if (!Number.isFinite(time)) throw new TypeError('date must be a valid Date');
  return String(Math.floor(time / 1000));
}

// DOCUMENT:NAME takes everything after the last colon as the name, so a
// name with a colon, or an empty one, cannot reach mac-disk on a command
// line: they are refused here as mac-disk refuses a name, in the words that
// its library uses for them; document is the name's index among the run's
// documents.
function nameWord(name, document) {
  const text = String(name ?? '');
  const refused = (nameFault, words) => refusalError({ fault: 'bad_name', message: `mac-disk: ${words}`, document, name: text, nameFault });
  if (text === '') throw refused('empty', 'the name is empty');
  if (text.includes(':')) throw refused('colon', `the name "${text}" holds a colon, which separates names`);
  return text;
}

// Runs mac-disk once with --json; resolves to its run, or rejects with its
// refusal.
async function run(words, options) {
  const result = await macDisk.run(['--json', ...words], options);
  if (result.status !== 0) throw refusalError(refusalOf(result));
  return result;
}

// A disk image holding the documents ([{document, name}], bytes and a name
// each) in the order given, typed PNTG/MPNT: the bytes of
//   SOURCE_DATE_EPOCH=S mac-disk -s SIZE -l LABEL disk.dsk 1.mac:NAME1 2.mac:NAME2 ...
// where S is date's seconds (now by default), SIZE 400 (MFS), 800 (the
// default) or 1440 and LABEL 'MacPaint' by default. With onto, the bytes of
// an existing disk, the documents are added to it instead, and it comes back
// in its own form, every other file kept: the bytes of
//   SOURCE_DATE_EPOCH=S mac-disk --add DISK 1.mac:NAME1 2.mac:NAME2 ...
// (size and label then do not apply); fileName names that disk in
// mac-disk's lines.
export async function disk(items, { size = 800, label = 'MacPaint', date, onto, fileName } = {}) {
  const disk = onto === undefined ? DISK : diskFile(fileName);
  const files = onto === undefined ? {} : { [disk]: asBytes(onto) };
  const words = onto === undefined ? ['-s', String(size), '-l', String(label), DISK] : ['--add', '--', disk];
  [...items].forEach(({ document, name }, i) => {
    files[documentFile(i)] = asBytes(document);
    words.push(`${documentFile(i)}:${nameWord(name, i)}`);
  });
  const result = await run(words, { files, env: { SOURCE_DATE_EPOCH: epoch(date) }, keep: [disk] });
  return result.files[disk];
}

// A document wrapped in MacBinary II, named name, type PNTG and creator
// MPNT: the bytes of
//   SOURCE_DATE_EPOCH=S mac-disk --macbinary 1.mac:NAME
export async function macbinary(document, name, { date } = {}) {
  const words = ['--macbinary', `${documentFile(0)}:${nameWord(name, 0)}`];
  const result = await run(words, { files: { [documentFile(0)]: asBytes(document) }, env: { SOURCE_DATE_EPOCH: epoch(date) } });
  return result.output;
}

// The MacPaint document in bytes that mac-disk takes as a DOCUMENT, a
// document itself or a MacBinary file holding one, as `mac-disk --macbinary
// -- FILE:Picture` finds it and wraps it again: {document}, or {document:
// null, refusal} with mac-disk's refusal. The file has the name fileName in
// the run, so that the refusal names it as the page does; a name that the
// run's file system cannot hold as one file becomes 1.mac.
export async function documentIn(bytes, fileName = documentFile(0)) {
  const file = fileName !== '.' && fileName !== '..' && /^[^/]+$/.test(fileName) ? fileName : documentFile(0);
  const words = ['--json', '--macbinary', '--', `${file}:Picture`];
  const result = await macDisk.run(words, { files: { [file]: asBytes(bytes) } });
  if (result.status !== 0) return { document: null, refusal: refusalOf(result) };
  const { output } = result;
  const length = new DataView(output.buffer, output.byteOffset, output.byteLength).getUint32(83);
  return { document: output.slice(MACBINARY_HEADER, MACBINARY_HEADER + length) };
}

// What `mac-disk --list --json` says of a disk image: {label, format, form,
// free (bytes), files: [{path, type, creator, dataBytes, resourceBytes,
// created, modified}]}, where path joins folders' names by colons. fileName
// names the disk in a refusal's line.
export async function listDisk(bytes, fileName) {
  const disk = diskFile(fileName);
  const result = await run(['--list', '--', disk], { files: { [disk]: asBytes(bytes) } });
  return JSON.parse(new TextDecoder().decode(result.output));
}

// Files copied out of a disk image by their paths (as listDisk() gives
// them), in one run of
//   mac-disk --extract [--data] -C out DISK PATH...
// each as a MacBinary II file, or with data its data fork alone. Resolves
// to mac-disk's account of each, in the order given, with its bytes:
// [{path, file (the name mac-disk wrote it under, which every system
// takes), type, creator, dataBytes, resourceBytes, bytes}].
export async function extract(bytes, paths, { data = false, fileName } = {}) {
  const disk = diskFile(fileName);
  const words = ['--extract', ...(data ? ['--data'] : []), '-C', FOLDER, '--', disk, ...paths];
  const result = await run(words, { files: { [disk]: asBytes(bytes) }, folders: [FOLDER] });
  const { files } = JSON.parse(new TextDecoder().decode(result.output));
  return files.map((file) => ({ ...file, bytes: result.folders[FOLDER][file.file] }));
}
