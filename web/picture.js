// Pictures for the converter. PBM, PGM, PPM and PAM bytes go to it as they
// are; any other picture that the browser decodes goes as a PAM of its RGBA
// pixels at its own size (an SVG drawn at the size it is fitted to, since it
// has no pixels of its own). Grey, transparency, the fit and the tones are
// the converter's work (--fit, --contrast, --brightness), done as on the
// command line; the page only decodes. picture() converts one; Source keeps
// a chosen file and what it has made of it, for the page.
import { asBytes } from './bytes.js';
import { convert, inputName } from './converter.js';
import { METHODS, PAGE_COLUMNS, PAGE_ROWS } from './format.js';
import { stem } from './names.js';

export const FITS = ['page', 'enlarge', 'none'];

// The picture could not be handed to the converter: the browser refused
// the memory or the canvas that its pixels need.
export class PictureTooLarge extends Error {
  constructor(width, height) {
    super(`the picture is ${width} × ${height} pixels, more than this browser can hand to the converter`);
    this.name = 'PictureTooLarge';
    this.width = width;
    this.height = height;
  }
}

// Whether bytes start as a PBM, PGM, PPM or PAM file (P1 to P7), which go
// to the converter as they are.
function isAnymap(bytes) {
  return bytes.length >= 2 && bytes[0] === 0x50 && bytes[1] >= 0x31 && bytes[1] <= 0x37;
}

// Whether they are a PBM bitmap (P1 or P4), which has no grey to dither.
function isBitmap(bytes) {
  return isAnymap(bytes) && (bytes[1] === 0x31 || bytes[1] === 0x34);
}

// The start of the bytes as text, one character a byte.
function head(bytes, length = 4096) {
  return new TextDecoder('latin1').decode(bytes.subarray(0, length));
}

// Whether the bytes look like an SVG drawing: markup, perhaps after a byte
// order mark, an XML declaration, comments or a doctype, with an <svg
// element near the start.
function isSvg(bytes) {
  const text = head(bytes).replace(/^\xef\xbb\xbf/, '').trimStart();
  return text.startsWith('<') && /<svg[\s>]/.test(text);
}

// The first bytes of the pictures that browsers decode: PNG, JPEG, GIF,
// BMP, WebP (a RIFF file of WEBP) and AVIF (an ISO file's ftyp box), as
// text, one character a byte, at the offset where each stands.
const SIGNATURES = [[0, '\x89PNG'], [0, '\xff\xd8\xff'], [0, 'GIF8'], [0, 'BM'], [8, 'WEBP'], [4, 'ftyp']];

// Whether bytes start as a picture that the page converts: one that the
// browser decodes, an SVG drawing, or a PBM, PGM, PPM or PAM file. The page
// asks mac-disk whether a file is a disk only where it starts otherwise, so
// that a picture goes to the converter without a run that would copy it.
export function startsAsPicture(bytes) {
  const text = head(bytes, 16);
  return isAnymap(bytes) || isSvg(bytes) || SIGNATURES.some(([at, start]) => text.startsWith(start, at));
}

// The width and height in a PBM, PGM, PPM or PAM header, or null where it
// does not give them plainly in its first 4 KiB. They serve the page's own
// words only (the size that the part counts in); the converter reads the
// file itself and is the judge of it.
function anymapSize(bytes) {
  const text = head(bytes);
  const found = text[1] === '7'
    ? [text.match(/\nWIDTH[ \t]+(\d+)/), text.match(/\nHEIGHT[ \t]+(\d+)/)]
    : [text.slice(2).replace(/#[^\n\r]*/g, ' ').match(/^\s+(\d+)\s+(\d+)\s/)];
  const numbers = found.length === 1 ? found[0]?.slice(1) : found.map((match) => match?.[1]);
  if (!numbers || numbers.some((number) => number === undefined)) return null;
  const [width, height] = numbers.map(Number);
  return { width, height };
}

// n / d rounded to the nearest integer, halves upward, for n >= 0 and d > 0;
// exact while n stays below 2^53.
function roundedQuotient(n, d) {
  const t = n + Math.floor(d / 2);
  return (t - (t % d)) / d;
}

// The size that the converter fits a width x height picture to: under
// 'page' (--fit) one larger than the page, under 'enlarge' (--fit=enlarge)
// any, into the page at its own proportions, at least 2 pixels a side; the
// size as it is otherwise. The same integer rule as fit_size in
// bitloom/levels.cpp, which the tests hold it to.
export function fittedSize(width, height, fit = 'page') {
  const larger = width > PAGE_COLUMNS || height > PAGE_ROWS;
  if (width <= 0 || height <= 0 || fit === 'none' || (fit === 'page' && !larger)) return { width, height };
  if (width * PAGE_ROWS >= height * PAGE_COLUMNS) {
    return { width: PAGE_COLUMNS, height: Math.max(2, roundedQuotient(height * PAGE_COLUMNS, width)) };
  }
  return { width: Math.max(2, roundedQuotient(width * PAGE_ROWS, height)), height: PAGE_ROWS };
}

// An empty PAM of RGBA pixels, 8 bits a sample, and where its pixels start.
// A RangeError where the browser refuses the memory.
function emptyPAM(width, height) {
  const header = new TextEncoder().encode(`P7\nWIDTH ${width}\nHEIGHT ${height}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n`);
  const pam = new Uint8Array(header.length + width * height * 4);
  pam.set(header);
  return { pam, at: header.length };
}

// A 2D context to read pixels from; PictureTooLarge where the browser makes
// none of that size.
function canvasContext(width, height, picture) {
  let context = null;
  try {
    context = new OffscreenCanvas(width, height).getContext('2d', { willReadFrequently: true });
  } catch {
    // The browser refuses the size.
  }
  if (context === null) throw new PictureTooLarge(picture.width, picture.height);
  context.imageSmoothingEnabled = false;
  return context;
}

// The pieces that a picture is read in, at most this many pixels across and
// this many in all, so that only the PAM holds the whole picture.
const TILE_COLUMNS = 4096;
const TILE_PIXELS = 1 << 22;

// Copies an ImageBitmap's pixels straight into the PAM, where the browser
// copies a video frame out as RGBA (WebCodecs): three times as fast as a
// canvas, and no canvas to hold. A frame keeps the pixels as the file
// stores them, with the turn or mirroring that a photo's EXIF orientation
// asks for only noted beside them, so only a frame that says it has none
// is copied. Resolves to false where it cannot be, and the canvas reads it.
async function copyFrame(bitmap, pixels) {
  if (typeof VideoFrame !== 'function') return false;
  let frame = null;
  try {
    frame = new VideoFrame(bitmap, { timestamp: 0, alpha: 'keep' });
    if (frame.rotation !== 0 || frame.flip !== false) return false;
    if (frame.allocationSize({ format: 'RGBA' }) !== pixels.length) return false;
    await frame.copyTo(pixels, { format: 'RGBA' });
    return true;
  } catch {
    return false;
  } finally {
    frame?.close();
  }
}

// The RGBA pixels of a decoded image (an ImageBitmap, or an <img> drawn at
// its size) as a PAM: copied as a video frame where the browser can, or
// else drawn on a canvas, which turns it as its EXIF orientation says, and
// read back a tile at a time. Both keep colours multiplied by their
// opacity, so a pixel that is neither transparent nor opaque may come back
// a little off; the others come back exactly.
async function rgbaPAM(image, width, height) {
  let made;
  try {
    made = emptyPAM(width, height);
  } catch (error) {
    if (error instanceof RangeError) throw new PictureTooLarge(width, height);
    throw error;
  }
  const { pam, at } = made;
  if (image instanceof ImageBitmap && await copyFrame(image, pam.subarray(at))) return pam;
  const tileWidth = Math.min(width, TILE_COLUMNS);
  const tileHeight = Math.max(1, Math.min(height, Math.floor(TILE_PIXELS / tileWidth)));
  const context = canvasContext(tileWidth, tileHeight, { width, height });
  for (let y = 0; y < height; y += tileHeight) {
    const rows = Math.min(tileHeight, height - y);
    for (let x = 0; x < width; x += tileWidth) {
      const columns = Math.min(tileWidth, width - x);
      context.clearRect(0, 0, tileWidth, tileHeight);
      context.drawImage(image, x, y, columns, rows, 0, 0, columns, rows);
      const tile = context.getImageData(0, 0, columns, rows).data;
      if (columns === width) {
        pam.set(tile, at + y * width * 4);
      } else {
        for (let row = 0; row < rows; ++row) {
          pam.set(tile.subarray(row * columns * 4, (row + 1) * columns * 4), at + ((y + row) * width + x) * 4);
        }
      }
    }
  }
  return pam;
}

// Decodes a picture and makes its PAM, once; the decoded image is let go at
// once, so that only the PAM is kept. Resolves to {pam, width, height},
// null where the browser cannot decode it, or {tooLarge} where it cannot
// hand it over. Colours are taken as the file gives them, with no colour
// space conversion and no multiplying by the opacity where the browser
// allows it.
async function decodePicture(bytes) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes]), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch {
    return null;
  }
  const { width, height } = bitmap;
  try {
    return { pam: await rgbaPAM(bitmap, width, height), width, height };
  } catch (error) {
    if (error instanceof PictureTooLarge) return { tooLarge: error };
    throw error;
  } finally {
    bitmap.close();
  }
}

// ---- SVG ----

// The sizes in an SVG's width and height that have a size of their own, in
// CSS pixels; null for percentages, font-relative units and the like.
const UNITS = { '': 1, px: 1, in: 96, cm: 96 / 2.54, mm: 96 / 25.4, q: 96 / 101.6, pt: 4 / 3, pc: 16 };

function svgLength(text) {
  const match = /^\s*([+]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)\s*([a-z]*)\s*$/i.exec(text ?? '');
  const unit = match && UNITS[match[2].toLowerCase()];
  const length = unit ? Number(match[1]) * unit : NaN;
  return length > 0 && Number.isFinite(length) ? length : null;
}

// An SVG's root element, parsed; null where it is no SVG.
function parseSvg(bytes) {
  const text = new TextDecoder().decode(bytes);
  const document = new DOMParser().parseFromString(text, 'image/svg+xml');
  const root = document.documentElement;
  if (root.localName !== 'svg' || root.namespaceURI !== 'http://www.w3.org/2000/svg') return null;
  if (document.getElementsByTagNameNS('*', 'parsererror').length > 0) return null;
  return root;
}

// The size an SVG takes of itself, in CSS pixels: its width and height; one
// of them and the proportions of its viewBox; its viewBox's; or where it
// says nothing, 300 x 150, as a browser draws an image of no size.
function svgSize(root) {
  let width = svgLength(root.getAttribute('width'));
  let height = svgLength(root.getAttribute('height'));
  const box = (root.getAttribute('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
  const ratio = box.length === 4 && box[2] > 0 && box[3] > 0 ? box[2] / box[3] : null;
  if (width === null && height === null && ratio !== null) [width, height] = [box[2], box[3]];
  if (ratio !== null) {
    width ??= height * ratio;
    height ??= width / ratio;
  }
  return { width: width ?? 300, height: height ?? 150 };
}

// Draws an SVG at its fitted size, its vectors drawn at that size rather
// than its pixels scaled, and resolves to {pam, width, height} of that size
// and {original}, its own size rounded to whole pixels; null where the
// browser cannot draw it, {tooLarge} where it cannot hand it over. The
// drawing goes to an <img> as a data: address, which draws it with no
// script and nothing fetched.
async function drawSvg(bytes, fit) {
  const root = parseSvg(bytes);
  if (root === null) return null;
  const own = svgSize(root);
  const original = { width: Math.max(1, Math.round(own.width)), height: Math.max(1, Math.round(own.height)) };
  const { width, height } = fittedSize(original.width, original.height, fit);
  // Its own size becomes its viewBox, where it has none, so that the
  // drawing scales with the new width and height.
  if (!root.hasAttribute('viewBox')) root.setAttribute('viewBox', `0 0 ${own.width} ${own.height}`);
  root.setAttribute('width', String(width));
  root.setAttribute('height', String(height));
  const image = new Image();
  image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(new XMLSerializer().serializeToString(root))}`;
  try {
    await image.decode();
  } catch {
    return null;
  }
  try {
    return { pam: await rgbaPAM(image, width, height), width, height, original };
  } catch (error) {
    if (error instanceof PictureTooLarge) return { tooLarge: error };
    throw error;
  }
}

// Whether an option of the conversion is given: a tone of '' or none is not.
function given(value) {
  return value !== undefined && value !== null && value !== '';
}

// A file to convert and what the converter reads of it. PBM, PGM, PPM and
// PAM bytes go to it as they are. Any other picture that the browser
// decodes goes as a PAM of its pixels, made once and kept, so that a change
// of method, size, tone or part converts again without decoding again; an
// SVG is drawn again for each size. Bytes the browser cannot decode go to
// the converter as they are too, which says what they are.
export class Source {
  constructor(bytes, name) {
    this.bytes = bytes;
    this.name = name;
    this.kind = isAnymap(bytes) ? 'anymap' : isSvg(bytes) ? 'svg' : 'picture';
    this.decoded = this.kind === 'picture' ? decodePicture(bytes) : null;
    this.drawn = null;
    this.drawnFit = null;
  }

  // Resolves to {bytes, name, kind, decoded (false for bytes that the
  // browser cannot decode), bitmap (true for a PBM), size (the picture's
  // own, where known)}; throws PictureTooLarge.
  async input(fit) {
    if (this.kind === 'anymap') {
      return {
        bytes: this.bytes,
        name: inputName(this.name, 'picture'),
        kind: 'anymap',
        decoded: true,
        bitmap: isBitmap(this.bytes),
        size: anymapSize(this.bytes),
      };
    }
    let made;
    if (this.kind === 'svg') {
      if (this.drawnFit !== fit) {
        this.drawn = drawSvg(this.bytes, fit);
        this.drawnFit = fit;
      }
      made = await this.drawn;
    } else {
      made = await this.decoded;
    }
    if (made === null) return { bytes: this.bytes, name: inputName(this.name, 'picture'), kind: this.kind, decoded: false, size: null };
    if (made.tooLarge) throw made.tooLarge;
    return {
      bytes: made.pam,
      name: `${inputName(stem(this.name), 'picture')}.pam`,
      kind: this.kind,
      decoded: true,
      size: made.original ?? { width: made.width, height: made.height },
    };
  }

  // Converts with the options that picture() takes, the default method the
  // first of METHODS; resolves to the result, the input it was made from,
  // the words' options and the fitted size (where the size is known).
  async convert({ fit = 'page', dither = METHODS[0], contrast, brightness, ...options }) {
    if (!FITS.includes(fit)) throw new RangeError(`fit must be one of ${FITS.join(', ')}`);
    const input = await this.input(fit);
    const tones = {};
    if (given(contrast)) tones.contrast = contrast;
    if (given(brightness)) tones.brightness = brightness;
    // A bitmap has no grey to dither, and goes as it is unless a fit or a
    // tone is asked for, which need the dither.
    const changes = fit !== 'none' || Object.keys(tones).length > 0;
    const dithered = changes || !isBitmap(input.bytes);
    const words = { ...options, ...tones, fit, dither: dithered ? dither : undefined, name: input.name };
    const result = await convert(input.bytes, words);
    const fitted = input.size && fittedSize(input.size.width, input.size.height, fit);
    return { result, input, words, fitted };
  }

  close() {
    this.decoded?.then((made) => {
      if (made) made.pam = null;
    });
  }
}

// Converts any picture, as Source does. The result is the converter's
// {status, document, message} with the size of the picture fitted (width,
// height), which -l -r -t -b count in, where it is known, or decoded: false
// where the browser could not decode the bytes. It rejects with
// PictureTooLarge where the browser cannot hand the picture over.
export async function picture(bytes, options = {}) {
  const source = new Source(asBytes(bytes), options.name);
  try {
    const { result, input, fitted } = await source.convert(options);
    if (!input.decoded) return { ...result, decoded: false };
    return fitted ? { ...result, width: fitted.width, height: fitted.height } : result;
  } finally {
    source.close();
  }
}
