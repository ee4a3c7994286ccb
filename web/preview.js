// The preview: a document's own bytes unpacked into the page's pixels and
// drawn on a canvas, so that what the page shows is what was written, whole
// or small.
import { HEADER_BYTES, PAGE_COLUMNS, PAGE_ROWS, ROW_BYTES } from './format.js';

// Unpacks a document's rows into their bytes, eight pixels a byte, 1 for
// black, the first the highest bit. Throws where the bytes are not a whole
// document.
function unpackRows(document) {
  const packed = new Uint8Array(ROW_BYTES * PAGE_ROWS);
  let at = HEADER_BYTES;
  let out = 0;
  while (out < packed.length) {
    if (at >= document.length) throw new Error('the document ends before its last row');
    const count = (document[at++] << 24) >> 24;
    if (count >= 0) {
      if (at + count + 1 > document.length || out + count + 1 > packed.length) throw new Error('a literal run past the end');
      packed.set(document.subarray(at, at + count + 1), out);
      at += count + 1;
      out += count + 1;
    } else if (count !== -128) {
      if (at >= document.length || out + 1 - count > packed.length) throw new Error('a repeat run past the end');
      packed.fill(document[at++], out, out + 1 - count);
      out += 1 - count;
    }
  }
  return packed;
}

// Unpacks a document's rows into one byte a pixel, 1 for black. Throws where
// the bytes are not a whole document.
export function pagePixels(document) {
  const packed = unpackRows(document);
  const pixels = new Uint8Array(PAGE_COLUMNS * PAGE_ROWS);
  for (let i = 0; i < pixels.length; ++i) pixels[i] = (packed[i >> 3] >> (7 - (i & 7))) & 1;
  return pixels;
}

// The page's pixels as RGBA words, which are little-endian wherever
// browsers run, in one ImageData that every drawing fills afresh, a byte
// of the rows at a time (putImageData copies it).
let image = null;
function pageImage(document) {
  const packed = unpackRows(document);
  image ??= new ImageData(PAGE_COLUMNS, PAGE_ROWS);
  const words = new Uint32Array(image.data.buffer);
  for (let i = 0, at = 0; i < packed.length; ++i) {
    const byte = packed[i];
    for (let bit = 0x80; bit !== 0; bit >>= 1) words[at++] = byte & bit ? 0xff000000 : 0xffffffff;
  }
  return image;
}

// Draws the page from the document's bytes on a canvas of the page's size,
// black and white.
export function drawDocument(canvas, document) {
  canvas.getContext('2d').putImageData(pageImage(document), 0, 0);
}

// One canvas of the page's size, which every small drawing draws the whole
// page on in turn.
let whole = null;

// Draws a document small, on a canvas of a fraction of the page's size: the
// page drawn whole, then scaled down smoothly, so that its dithers show as
// their greys.
export function drawThumbnail(canvas, document) {
  whole ??= new OffscreenCanvas(PAGE_COLUMNS, PAGE_ROWS);
  drawDocument(whole, document);
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(whole, 0, 0, canvas.width, canvas.height);
}

// The page as a PNG file, made by the browser from a canvas of the page's
// size with the document's pixels drawn on it, black and white: resolves
// to a Blob.
export function documentPng(document) {
  const page = new OffscreenCanvas(PAGE_COLUMNS, PAGE_ROWS);
  drawDocument(page, document);
  return page.convertToBlob({ type: 'image/png' });
}
