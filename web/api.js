// The page's JavaScript interface, which it also puts on window.pbm2pntg for
// scripts and tests:
//   convert(bytes, {fit, dither, contrast, brightness, left, right, top,
//           bottom, name})
//       runs the converter on PBM, PGM, PPM or PAM bytes, fit 'none' (no
//       word, the default), 'page' (--fit) or 'enlarge' (--fit=enlarge);
//   picture(bytes, {fit, dither, contrast, brightness, left, right, top,
//           bottom, name})
//       does the same for any picture that the browser decodes, handed to the
//       converter as a PAM of its RGBA pixels, fit 'page' by default; the
//       converter makes it grey, composites it over white, fits it and sets
//       its tones, as on the command line;
//   disk(items, {size, label, date})
//       puts documents ([{document, name}]) on a floppy disk image, MFS at
//       400 KiB and HFS at 800 and 1440;
//   disk(items, {onto, date})
//       adds them to an existing disk image, given as bytes, and gives it
//       back in its own form with every other file kept;
//   openDisk(bytes)
//       what a disk image holds, as mac-disk lists it, with the MacPaint
//       documents on it copied out;
//   macbinary(document, name, {date})
//       wraps a document in MacBinary II for a classic Mac;
//   openDocument(bytes, fileName)
//       finds the MacPaint document in a file that is one, or a MacBinary
//       file holding one, as mac-disk does.
// Both conversions resolve to {status, document, message}: the converter's
// exit status, the bytes it wrote (empty on failure) and what it printed on
// standard error; picture() adds the fitted picture's width and height. A
// fit they do not know is a RangeError; other values go to the converter,
// which refuses them in its own words. disk() and macbinary() resolve to
// bytes, or reject with mac-disk's message; openDocument() resolves to
// {kind, document, name, what}, or null for a file that is neither;
// openDisk() to {label, format, form, free, files}, each file {path, type,
// creator, dataBytes, resourceBytes} and, for a MacPaint document, its
// document, or rejects with mac-disk's message for bytes it takes for no
// disk.
// Everything runs here; nothing is sent anywhere. The module also exports
// what scripts may use beside them: the fitted size by the converter's
// rule, a name on the Mac made from any text, a disk's listing and a
// document's pixels.
import { convert } from './converter.js';
import { openDocument } from './documents.js';
import { openDisk as openListed } from './opendisk.js';
import { METHODS } from './format.js';
import { disk, macbinary } from './macfiles.js';
import { FITS, picture } from './picture.js';

// A disk's listing and documents, without the file names that the page
// keeps for its downloads.
async function openDisk(bytes) {
  const { label, format, form, free, files } = await openListed(bytes);
  return { label, format, form, free, files: files.map(({ fileName, ...file }) => file) };
}

export { METHODS, FITS, convert, picture, disk, macbinary, openDocument, openDisk };
export { fittedSize } from './picture.js';
export { DISK_SIZES, listDisk } from './macfiles.js';
export { macName } from './names.js';
export { pagePixels } from './preview.js';

window.pbm2pntg = { convert, picture, disk, macbinary, openDocument, openDisk, METHODS, FITS };
