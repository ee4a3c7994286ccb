// The page's module. It holds the converter's JavaScript interface, which it
// also puts on window.pbm2pntg for scripts and tests:
//   convert(bytes, {dither, left, right, top, bottom, name})
//       runs the converter on PBM, PGM, PPM or PAM bytes;
//   picture(bytes, {fit, dither, left, right, top, bottom, name})
//       does the same for any picture that the browser decodes, handed to the
//       converter as an 8-bit grey PGM;
//   macbinary(document, name, {date})
//       wraps a document in MacBinary II for a classic Mac.
// Both conversions resolve to {status, document, message}: the converter's
// exit status, the bytes it wrote (empty on failure) and what it printed on
// standard error. Below them is the page itself: choosing or dropping a
// picture, the settings, the preview decoded from the document, downloads.
// Everything runs here; nothing is sent anywhere.
import createConverter from './pbm2pntg.js';

const PAGE_COLUMNS = 576;
const PAGE_ROWS = 720;
const ROW_BYTES = PAGE_COLUMNS / 8;
const HEADER_BYTES = 512;

export const METHODS = ['atkinson', 'floyd-steinberg', 'bayer', 'threshold'];
export const FITS = ['page', 'enlarge', 'none'];

// The converter's WebAssembly, compiled once. Each run gets a fresh instance
// of it, because an instance cannot run main again once it has exited.
let compiled = null;
function converterModule() {
  if (compiled === null) {
    compiled = (async () => {
      const response = await fetch(new URL('pbm2pntg.wasm', import.meta.url));
      if (!response.ok) throw new Error(`pbm2pntg.wasm: ${response.status} ${response.statusText}`);
      // Streaming compilation needs the server to say application/wasm.
      if (response.headers.get('Content-Type') === 'application/wasm') {
        return WebAssembly.compileStreaming(response);
      }
      return WebAssembly.compile(await response.arrayBuffer());
    })();
    compiled.catch(() => { compiled = null; });
  }
  return compiled;
}

// Bytes collected one at a time, as the converter's streams deliver them.
class ByteSink {
  constructor() {
    this.bytes = new Uint8Array(65536);
    this.length = 0;
  }
  push(byte) {
    if (this.length === this.bytes.length) {
      const larger = new Uint8Array(this.bytes.length * 2);
      larger.set(this.bytes);
      this.bytes = larger;
    }
    this.bytes[this.length++] = byte;
  }
  take() {
    return this.bytes.slice(0, this.length);
  }
}

// A name for the converter's input file: the last part of the given name,
// with no character that a path or the command line would read otherwise.
function inputName(name, fallback) {
  const last = String(name ?? '').split(/[/\\]/).pop();
  const safe = last.replace(/[\u0000-\u001f]/g, '_');
  return safe === '' || safe === '.' || safe === '..' ? fallback : safe;
}

function optionWords(options) {
  const words = [];
  if (options.dither !== undefined && options.dither !== null && options.dither !== '') {
    words.push(`--dither=${options.dither}`);
  }
  for (const [flag, key] of [['-l', 'left'], ['-r', 'right'], ['-t', 'top'], ['-b', 'bottom']]) {
    const value = options[key];
    if (value !== undefined && value !== null && value !== '') words.push(flag, String(value));
  }
  return words;
}

// Runs the converter once on bytes, which it reads as a file of the given
// name in its own folder; the name is passed as ./name so that no name is
// taken for an option.
async function run(bytes, options, name) {
  const module = await converterModule();
  const output = new ByteSink();
  const errors = new ByteSink();
  const converter = await createConverter({
    thisProgram: 'pbm2pntg',
    noInitialRun: true,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
    // End of input at once, where a browser would otherwise ask for a line.
    stdin: () => null,
    // The streams arrive a byte at a time, as signed values.
    stdout: (byte) => output.push(byte & 0xff),
    stderr: (byte) => errors.push(byte & 0xff),
  });
  converter.FS.mkdir('/input');
  converter.FS.chdir('/input');
  converter.FS.writeFile(name, bytes);
  let status;
  let failure = '';
  try {
    status = converter.callMain([...optionWords(options), `./${name}`]);
  } catch (error) {
    // The WebAssembly itself stopped (out of memory, for one), and the
    // converter had no word for it.
    status = 1;
    failure = `${error}\n`;
  }
  const message = new TextDecoder().decode(errors.take()) + failure;
  return { status, document: status === 0 ? output.take() : new Uint8Array(0), message };
}

function asBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new TypeError('bytes must be a Uint8Array, an ArrayBuffer or a typed array');
}

// Converts PBM, PGM, PPM or PAM bytes, as `pbm2pntg --dither=M -l L ... ./name`
// does on the command line.
export async function convert(bytes, options = {}) {
  return run(asBytes(bytes), options, inputName(options.name, 'picture.pnm'));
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

function stem(name) {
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
class Source {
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

  // Converts with the options that picture() takes; resolves to the result
  // and the input it was made from.
  async convert({ fit = 'page', dither = 'atkinson', ...options }) {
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

// Unpacks a document's 720 rows into one byte a pixel, 1 for black. Throws
// where the bytes are not a whole document.
export function pagePixels(document) {
  const pixels = new Uint8Array(PAGE_COLUMNS * PAGE_ROWS);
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
  for (let i = 0; i < pixels.length; ++i) pixels[i] = (packed[i >> 3] >> (7 - (i & 7))) & 1;
  return pixels;
}

window.pbm2pntg = { convert, picture, macbinary, METHODS, FITS };

// ---- The page ----

const $ = (id) => document.getElementById(id);
const form = $('settings');
const fileInput = $('file');
const drop = $('drop');
const statusLine = $('status');
const messages = $('messages');
const preview = $('preview');
const frame = $('frame');
const saveMac = $('save-mac');
const saveBin = $('save-bin');

// What the page holds: the chosen file as a Source, the document made of it
// last, and a count that lets a later change supersede a conversion still
// running.
const state = { file: null, source: null, document: null, generation: 0 };

function setting(name) {
  return new FormData(form).get(name);
}

function partOptions() {
  const options = {};
  for (const key of ['left', 'right', 'top', 'bottom']) {
    const value = String(setting(key) ?? '').trim();
    if (value !== '') options[key] = value;
  }
  return options;
}

// Draws the page from the document's bytes: black and white as RGBA words,
// which are little-endian wherever browsers run.
function showDocument(document) {
  const pixels = pagePixels(document);
  const image = new ImageData(PAGE_COLUMNS, PAGE_ROWS);
  const words = new Uint32Array(image.data.buffer);
  for (let i = 0; i < pixels.length; ++i) words[i] = pixels[i] ? 0xff000000 : 0xffffffff;
  preview.getContext('2d').putImageData(image, 0, 0);
}

function setDownloads(enabled) {
  saveMac.disabled = !enabled;
  saveBin.disabled = !enabled;
}

// What the status line says of a conversion that worked.
function describe(input, dither, milliseconds) {
  const words = [];
  if (input.original) {
    const { width, height } = input.original;
    words.push(`${width} × ${height}`);
    words.push(width !== input.width || height !== input.height ? `fitted to ${input.width} × ${input.height}` : 'at its size');
  }
  words.push(input.dither ? `dithered by ${dither}` : 'a bitmap, taken as it is');
  return `${words.join(', ')}, in ${milliseconds} ms.`;
}

// Converts the chosen file with the current settings and shows the result.
async function update() {
  if (state.source === null) return;
  const generation = ++state.generation;
  const dither = setting('dither');
  const started = performance.now();
  let converted;
  try {
    converted = await state.source.convert({ fit: setting('fit'), dither, ...partOptions() });
  } catch (error) {
    converted = { result: { status: 1, document: new Uint8Array(0), message: `${error}\n` }, input: { decoded: true } };
  }
  const { result, input } = converted;
  if (generation !== state.generation) return;
  messages.textContent = result.message;
  if (result.status === 0) {
    state.document = result.document;
    showDocument(result.document);
    frame.classList.remove('stale');
    setDownloads(true);
    statusLine.textContent = `${state.file.name}: ${describe(input, dither, Math.round(performance.now() - started))}`;
  } else {
    state.document = null;
    frame.classList.add('stale');
    setDownloads(false);
    statusLine.textContent = input.decoded
      ? `${state.file.name}: the converter stopped with status ${result.status}.`
      : `${state.file.name}: this browser cannot decode it as a picture, and the converter cannot read it.`;
  }
  performance.mark('pbm2pntg:shown');
  document.body.dataset.shown = String(Number(document.body.dataset.shown ?? 0) + 1);
}

async function choose(file) {
  if (!file) return;
  performance.clearMarks();
  performance.mark('pbm2pntg:chosen');
  state.generation++;
  state.source?.close();
  Object.assign(state, { file, source: null, document: null });
  statusLine.textContent = `${file.name}: reading…`;
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (state.file !== file) return;
  state.source = new Source(bytes, file.name);
  await update();
}

function save(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

function baseName() {
  return stem(state.file?.name) || 'picture';
}

// The input is cleared once its file is taken, so that choosing the same file
// again reads it again.
fileInput.addEventListener('change', () => {
  const [file] = fileInput.files;
  fileInput.value = '';
  choose(file);
});
form.addEventListener('input', (event) => {
  if (event.target.name === 'zoom') {
    preview.dataset.zoom = setting('zoom');
    return;
  }
  if (event.target !== fileInput) update();
});
form.addEventListener('submit', (event) => event.preventDefault());
saveMac.addEventListener('click', () => {
  if (state.document) save(state.document, `${baseName()}.mac`, 'application/octet-stream');
});
saveBin.addEventListener('click', () => {
  if (state.document) save(macbinary(state.document, baseName()), `${baseName()}.bin`, 'application/macbinary');
});

// A picture may be dropped anywhere on the page.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) drop.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  choose(event.dataTransfer.files[0]);
});

preview.dataset.zoom = setting('zoom');
setDownloads(false);
document.body.dataset.ready = 'true';
