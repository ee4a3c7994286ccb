// MacPaint documents opened on the page: a file that is a MacPaint document
// already (a .mac file), or a MacBinary file holding one (a .bin file, as
// mac-disk --macbinary and the page write them), goes on the list with its
// own page instead of being converted. mac-disk decides which files these
// are, with the checks it makes of every DOCUMENT on its command line: a
// MacPaint document is a 512-byte header that starts with three zeros and a
// version (0, 2 or 3), then 720 rows that each unpack by PackBits to 72
// bytes; a MacBinary file has zeros where every version of its header keeps
// them, a name of 1 to 63 bytes, the CRC of MacBinary II or III (or the
// zeros of the first version), and the whole data fork, which must be such a
// document. Any other file goes to the converter, as before.
//   openDocument(bytes, fileName)
//       resolves to {kind, document, name, what} for a document or a
//       MacBinary file holding one, else to null.
import { documentIn, MACBINARY_HEADER } from './macfiles.js';
import { macName, stem } from './names.js';

// Whether bytes start as a MacPaint document's header does.
function mightBeDocument(bytes) {
  return bytes.length >= 4 && bytes[0] === 0 && bytes[1] === 0 && bytes[2] === 0 && [0, 2, 3].includes(bytes[3]);
}

// Whether they start as a MacBinary header does: a zero byte, the name's
// length, and zeros at 74 and 82.
function mightBeMacBinary(bytes) {
  return bytes.length >= MACBINARY_HEADER && bytes[0] === 0 && bytes[1] >= 1 && bytes[1] <= 63
    && bytes[74] === 0 && bytes[82] === 0;
}

// What mac-disk finds in bytes that start as a document or a MacBinary file
// (documentIn()), its words naming them as fileName; null for any other
// bytes, and where mac-disk cannot be run.
async function lookAt(bytes, fileName) {
  if (!mightBeDocument(bytes) && !mightBeMacBinary(bytes)) return null;
  try {
    return await documentIn(bytes, fileName);
  } catch {
    return null;
  }
}

// The name in a MacBinary header, which is Mac Roman.
function headerName(bytes) {
  return new TextDecoder('macintosh').decode(bytes.subarray(2, 2 + bytes[1]));
}

// What a chosen file is, where it is a MacPaint document or a MacBinary file
// holding one: {kind: 'document' or 'macbinary', document (its bytes, the
// data fork of a MacBinary file), name (a name on the Mac: the header's, else
// the file's stem, made one that mac-disk takes), what (words that say what
// it is)}. Resolves to null for any other file, and where mac-disk cannot
// be run, so that the converter has the file and says what it is. The first
// bytes are looked at here, so that a picture goes on at once; a name's
// length in the second byte tells a MacBinary file from a document, whose
// second byte is zero.
export async function openDocument(bytes, fileName) {
  const document = (await lookAt(bytes))?.document ?? null;
  if (document === null) return null;
  if (bytes[1] === 0) {
    return { kind: 'document', document, name: macName(stem(fileName)), what: 'a MacPaint document' };
  }
  const name = headerName(bytes);
  return {
    kind: 'macbinary',
    document,
    name: macName(name),
    what: `a MacBinary file holding a MacPaint document, named “${name}” in its header`,
  };
}

// Why a file that starts as a MacPaint document or a MacBinary file does not
// open as one, in mac-disk's words, about the file of the name given; null
// for any other file, or where mac-disk cannot be run. The page says it where
// the converter, which reads such a file no further than its first bytes,
// cannot read it either.
export async function documentRefusal(bytes, fileName) {
  return (await lookAt(bytes, fileName))?.refusal?.message ?? null;
}
