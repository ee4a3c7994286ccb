// Files for a classic Mac, written by the mac-disk program's own C++ built to
// WebAssembly (programs.js), with the words its command line takes:
//   disk(items, {size, label, date})  an HFS floppy disk of documents;
//   macbinary(document, name, {date}) one document in MacBinary II;
//   listDisk(bytes)                   what mac-disk --list says of a disk;
//   documentIn(bytes, fileName)       the MacPaint document that mac-disk
//                                     finds in a file, or why it finds none.
// Every date is the moment's seconds since 1970 in UTC, as mac-disk takes
// SOURCE_DATE_EPOCH, so that the same inputs give the same bytes on every
// machine. A refusal rejects with an Error whose message is mac-disk's line
// on standard error (without its newline).
import createMacDisk from './mac-disk.js';
import { asBytes } from './bytes.js';
import { Program } from './programs.js';

const macDisk = new Program('mac-disk', createMacDisk);

// The disk's file in the program's folder, and the documents' files, 1.mac,
// 2.mac, ... in the order given.
const DISK = 'disk.dsk';
const documentFile = (i) => `${i + 1}.mac`;

export const DISK_SIZES = [800, 1440];

// A MacBinary file's header, before its data fork.
export const MACBINARY_HEADER = 128;

function refusal(message) {
  return new Error(message.replace(/\n$/, ''));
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
// line: they are refused here, in the words that its library uses for them.
function nameWord(name) {
  const text = String(name ?? '');
  if (text === '') throw refusal('mac-disk: the name is empty');
  if (text.includes(':')) throw refusal(`mac-disk: the name "${text}" holds a colon, which separates names`);
  return text;
}

// Runs mac-disk once; resolves to its run, or rejects with its message.
async function run(words, options) {
  const result = await macDisk.run(words, options);
  if (result.status !== 0) throw refusal(result.message || `mac-disk stopped with status ${result.status}`);
  return result;
}

// An HFS disk image holding the documents ([{document, name}], bytes and a
// name each) in the order given, typed PNTG/MPNT: the bytes of
//   SOURCE_DATE_EPOCH=S mac-disk -s SIZE -l LABEL disk.dsk 1.mac:NAME1 2.mac:NAME2 ...
// where S is date's seconds (now by default), SIZE 800 (the default) or 1440
// and LABEL 'MacPaint' by default.
export async function disk(items, { size = 800, label = 'MacPaint', date } = {}) {
  const files = {};
  const words = ['-s', String(size), '-l', String(label), DISK];
  [...items].forEach(({ document, name }, i) => {
    files[documentFile(i)] = asBytes(document);
    words.push(`${documentFile(i)}:${nameWord(name)}`);
  });
  const result = await run(words, { files, env: { SOURCE_DATE_EPOCH: epoch(date) }, keep: [DISK] });
  return result.files[DISK];
}

// A document wrapped in MacBinary II, named name, type PNTG and creator
// MPNT: the bytes of
//   SOURCE_DATE_EPOCH=S mac-disk --macbinary 1.mac:NAME
export async function macbinary(document, name, { date } = {}) {
  const words = ['--macbinary', `${documentFile(0)}:${nameWord(name)}`];
  const result = await run(words, { files: { [documentFile(0)]: asBytes(document) }, env: { SOURCE_DATE_EPOCH: epoch(date) } });
  return result.output;
}

// The MacPaint document in bytes that mac-disk takes as a DOCUMENT, a
// document itself or a MacBinary file holding one, as `mac-disk --macbinary
// 1.mac:Picture` finds it and wraps it again: {document}, or {document:
// null, message} with mac-disk's line where it refuses them, which names the
// file as fileName where given (it read it as 1.mac).
export async function documentIn(bytes, fileName = documentFile(0)) {
  const words = ['--macbinary', `${documentFile(0)}:Picture`];
  const result = await macDisk.run(words, { files: { [documentFile(0)]: asBytes(bytes) } });
  if (result.status !== 0) {
    const message = result.message.replace(/\n$/, '').replace(`mac-disk: ${documentFile(0)}: `, () => `mac-disk: ${fileName}: `);
    return { document: null, message };
  }
  const { output } = result;
  const length = new DataView(output.buffer, output.byteOffset, output.byteLength).getUint32(83);
  return { document: output.slice(MACBINARY_HEADER, MACBINARY_HEADER + length) };
}

// What `mac-disk --list` says of a disk image: {label, free (bytes), files:
// [{type, creator, bytes, name}]}.
export async function listDisk(bytes) {
  const result = await run(['--list', DISK], { files: { [DISK]: asBytes(bytes) } });
  const [labelLine, freeLine, ...lines] = new TextDecoder().decode(result.output).split('\n');
  return {
    label: labelLine.replace(/^label: /, ''),
    free: Number(freeLine.match(/^free: (\d+) bytes$/)?.[1]),
    files: lines.filter((line) => line !== '').map((line) => {
      const [, type, creator, size, name] = line.match(/^(.*?)\/(.*?) +(\d+) (.*)$/u) ?? [];
      return { type, creator, bytes: Number(size), name };
    }),
  };
}

// Mac Roman: ASCII below 0x80; the upper half as the browser's own decoder of
// the encoding gives it.
let macRoman = null;
function macRomanCharacters() {
  if (macRoman === null) {
    macRoman = new Set(new TextDecoder('macintosh').decode(Uint8Array.from({ length: 128 }, (_, i) => 128 + i)));
  }
  return macRoman;
}

// A name that mac-disk takes, made from any text (a file's name, say), for a
// picture on a disk or in a MacBinary file. The text is composed (NFC)
// first, so that a letter and an accent written apart become the one Mac
// Roman letter. A colon, which separates a Mac's names, becomes '-', so that
// "12:30" stays readable; a tab or a line break becomes a space; any other
// control character, and every character that Mac Roman lacks (an emoji, a
// CJK character, an accent that composes with nothing), is dropped, and the
// two spaces that a drop would leave side by side are one. Spaces and
// periods at the start go, since a classic Mac takes a name that starts
// with a period for a driver's. The name is then cut to 31 characters,
// which are 31 bytes of Mac Roman, and the spaces at its end go; where
// nothing is left, it is 'Picture'. mac-disk still checks the names it is
// given.
export function macName(text) {
  const characters = [];
  let dropped = false;
  for (const character of String(text ?? '').normalize('NFC')) {
    const code = character.codePointAt(0);
    let kept = character;
    if (character === ':') kept = '-';
    else if (character === '\t' || character === '\n' || character === '\r') kept = ' ';
    else if (code < 0x20 || code === 0x7f || (code >= 0x80 && !macRomanCharacters().has(character))) kept = null;
    if (kept === null) {
      dropped = true;
      continue;
    }
    if (dropped && isSpace(kept) && isSpace(characters.at(-1))) continue;
    dropped = false;
    characters.push(kept);
  }
  const start = characters.findIndex((character) => !isSpace(character) && character !== '.');
  const cut = start < 0 ? [] : characters.slice(start, start + 31);
  while (cut.length > 0 && isSpace(cut.at(-1))) cut.pop();
  return cut.length > 0 ? cut.join('') : 'Picture';
}

// A space or Mac Roman's no-break space.
function isSpace(character) {
  return character === ' ' || character === '\u00a0';
}
