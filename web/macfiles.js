// Files for a classic Mac: a name in Mac Roman, and a document wrapped in
// MacBinary II so that it keeps its type and creator on the way there.
import { asBytes } from './bytes.js';

// Mac Roman: ASCII below 0x80; the upper half as the browser's own decoder of
// the encoding gives it.
let macRoman = null;
function macRomanTable() {
  if (macRoman === null) {
    macRoman = new Map();
    const upper = new TextDecoder('macintosh').decode(Uint8Array.from({ length: 128 }, (_, i) => 128 + i));
    [...upper].forEach((character, i) => macRoman.set(character, 128 + i));
  }
  return macRoman;
}

// A file name for a Mac: in Mac Roman, 1 to 31 bytes, with no ':' (the path
// separator there) and no control character. What Mac Roman lacks becomes '_'.
export function macName(name) {
  const table = macRomanTable();
  const bytes = [];
  for (const character of String(name ?? '').normalize('NFC')) {
    const code = character.codePointAt(0);
    let byte;
    if (character === ':') byte = 0x2d;
    else if (code < 0x20 || code === 0x7f) byte = 0x5f;
    else if (code < 0x80) byte = code;
    else byte = table.get(character) ?? 0x5f;
    if (bytes.length === 31) break;
    bytes.push(byte);
  }
  return bytes.length > 0 ? Uint8Array.from(bytes) : new TextEncoder().encode('Untitled');
}

// CRC-16/XMODEM (polynomial 0x1021, starting at 0), as MacBinary II uses it.
function crc16(bytes) {
  let crc = 0;
  for (const byte of bytes) {
    crc ^= byte << 8;
    for (let bit = 0; bit < 8; ++bit) crc = crc & 0x8000 ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
  }
  return crc;
}

// Seconds since the start of 1904 in local time, as a classic Mac keeps dates.
function macSeconds(date) {
  const local = date.getTime() / 1000 - date.getTimezoneOffset() * 60;
  return Math.max(0, Math.min(0xffffffff, Math.floor(local + 2082844800)));
}

// Wraps a document in MacBinary II: a 128-byte header with the name, type
// PNTG, creator MPNT, the data length, the dates (options.date, now by
// default) and the header's CRC, then the data padded to a multiple of 128.
export function macbinary(document, name, options = {}) {
  document = asBytes(document);
  const header = new Uint8Array(128);
  const view = new DataView(header.buffer);
  const macname = macName(name);
  header[1] = macname.length;
  header.set(macname, 2);
  header.set(new TextEncoder().encode('PNTGMPNT'), 65);
  view.setUint32(83, document.length);
  const seconds = macSeconds(options.date ?? new Date());
  view.setUint32(91, seconds);
  view.setUint32(95, seconds);
  header[122] = 129; // written by MacBinary II
  header[123] = 129; // and readable by it
  view.setUint16(124, crc16(header.subarray(0, 124)));
  const file = new Uint8Array(128 + Math.ceil(document.length / 128) * 128);
  file.set(header);
  file.set(document, 128);
  return file;
}
