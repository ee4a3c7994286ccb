// Picture decoding: any picture that the browser decodes, fitted to the page
// and made 8-bit grey for the converter, or PBM, PGM, PPM and PAM bytes as
// they are. picture() converts one; Source keeps a chosen file and what it
// has made of it, for the page.
import { asBytes } from './bytes.js';
import { convert, inputName } from './converter.js';
import { METHODS, PAGE_COLUMNS, PAGE_ROWS } from './format.js';

export const FITS = ['page', 'enlarge', 'none'];

// Whether bytes start as a PBM, PGM, PPM or PAM file (P1 to P7), which go
// to the converter as they are.
function isAnymap(bytes) {
  return bytes.length >= 2 && bytes[0] === 0x50 && bytes[1] >= 0x31 && bytes[1] <= 0x37;
}

// Whether they are a PBM bitmap (P1 or P4), which has no grey to dither.
function isBitmap(bytes) {
  return isAnymap(bytes) && (bytes[1] === 0x31 || bytes[1] === 0x34);
}

// The size a picture of width x height takes: fitted into the page at its own
// proportions ('page' never enlarges, 'enlarge' does), or kept ('none').
export function fittedSize(width, height, fit = 'page') {
  if (fit === 'none') return { width, height };
  let scale = Math.min(PAGE_COLUMNS / width, PAGE_ROWS / height);
  if (fit !== 'enlarge') scale = Math.min(scale, 1);
  return {
    width: Math.max(1, Math.min(PAGE_COLUMNS, Math.round(width * scale))),
    height: Math.max(1, Math.min(PAGE_ROWS, Math.round(height * scale))),
  };
}

// Draws a decoded picture over white at the given size and returns it as a
// binary PGM of 8-bit grey by Rec. 601 luma.
function greyPGM(bitmap, width, height) {
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.fillStyle = '#fff';
  context.fillRect(0, 0, width, height);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(bitmap, 0, 0, width, height);
  const rgba = context.getImageData(0, 0, width, height).data;
  const header = new TextEncoder().encode(`P5\n${width} ${height}\n255\n`);
  const pgm = new Uint8Array(header.length + width * height);
  pgm.set(header);
  // Y = 0.299 R + 0.587 G + 0.114 B in 16-bit fixed point; the weights add
  // up to 65536, so a grey pixel keeps its value exactly.
  for (let i = 0, o = header.length; i < rgba.length; i += 4, ++o) {
    pgm[o] = (19595 * rgba[i] + 38470 * rgba[i + 1] + 7471 * rgba[i + 2] + 32768) >> 16;
  }
  return pgm;
}

// Decodes a picture in the browser; null where it cannot.
async function decodePicture(bytes) {
  try {
    return await createImageBitmap(new Blob([bytes]));
  } catch {
    return null;
  }
}

// The last part of a file name without its extension.
export function stem(name) {
  const last = String(name ?? '').split(/[/\\]/).pop();
  const dot = last.lastIndexOf('.');
  return dot > 0 ? last.slice(0, dot) : last;
}

// A file to convert and what the converter reads of it. PBM, PGM, PPM and
// PAM bytes go to it as they are. Any other picture that the browser decodes
// goes as a grey PGM, made once for a fit and kept while the fit stays, so
// that a change of method or part converts again without decoding again.
// Bytes the browser cannot decode go to the converter as they are too, which
// says what they are.
export class Source {
  constructor(bytes, name) {
    this.bytes = bytes;
    this.name = name;
    this.bitmap = isAnymap(bytes) ? Promise.resolve(null) : decodePicture(bytes);
    this.fit = null;
    this.prepared = null;
  }

  // Resolves to {bytes, name, dither (whether --dither applies), decoded
  // (false for bytes the browser cannot decode) and, for a picture it
  // decoded, its size (original) and that of the PGM (width, height)}.
  async input(fit) {
    const bitmap = await this.bitmap;
    if (bitmap === null) {
      return {
        bytes: this.bytes,
        name: inputName(this.name, 'picture'),
        dither: !isBitmap(this.bytes),
        decoded: isAnymap(this.bytes),
      };
    }
    if (this.fit !== fit) {
      const size = fittedSize(bitmap.width, bitmap.height, fit);
      this.prepared = { pgm: greyPGM(bitmap, size.width, size.height), ...size };
      this.fit = fit;
    }
    return {
      bytes: this.prepared.pgm,
      name: `${inputName(stem(this.name), 'picture')}.pgm`,
      dither: true,
      decoded: true,
      original: { width: bitmap.width, height: bitmap.height },
      width: this.prepared.width,
      height: this.prepared.height,
    };
  }

  // Converts with the options that picture() takes, the default method the
  // first of METHODS; resolves to the result and the input it was made from.
  async convert({ fit = 'page', dither = METHODS[0], ...options }) {
    if (!FITS.includes(fit)) throw new RangeError(`fit must be one of ${FITS.join(', ')}`);
    const input = await this.input(fit);
    const result = await convert(input.bytes, {
      ...options,
      dither: input.dither ? dither : undefined,
      name: input.name,
    });
    return { result, input };
  }

  close() {
    this.bitmap.then((bitmap) => bitmap?.close());
  }
}

// Converts any picture, as Source does. The result is the converter's
// {status, document, message} with, where the browser decoded the picture,
// the size of the grey image handed over (width, height), or decoded: false
// where it could not.
export async function picture(bytes, options = {}) {
  const source = new Source(asBytes(bytes), options.name);
  try {
    const { result, input } = await source.convert(options);
    if (!input.decoded) return { ...result, decoded: false };
    return input.original ? { ...result, width: input.width, height: input.height } : result;
  } finally {
    source.close();
  }
}
