// A picture of the list converted with its settings, and what the page says
// of the conversion: the status line of one that worked, and where one
// failed, its own words above the converter's or mac-disk's line. Nothing
// here touches the page; the result goes into the page's state.
//   convertPicture(picture, source)
//       resolves to {document (null where none was made), size, fitted,
//       status, message}.
import { documentRefusal } from './documents.js';
import { PAGE_COLUMNS, PAGE_ROWS } from './format.js';
import { PictureTooLarge, Source, fittedSize } from './picture.js';
import { PART, TONES } from './state.js';

// The options of picture() for a picture's settings: a tone of 0 has no
// word, so that a bitmap goes as it is where nothing else changes it.
export function conversionOptions(settings) {
  const options = { fit: settings.fit, dither: settings.dither };
  for (const key of TONES) if (settings[key] !== 0) options[key] = settings[key];
  for (const key of PART) {
    const value = String(settings[key]).trim();
    if (value !== '') options[key] = value;
  }
  return options;
}

// Whether the part of the settings lies within a picture of this size, 2
// columns and 2 rows at least, by the converter's own rule: a far end not
// given is as far as the page or the picture goes, and one given that lies
// more than a page from its near end is taken a page from it.
function axisFits(near, far, span, size) {
  const start = near === '' ? 0 : Number(near);
  let end = far === '' ? Math.min(start + span, size) - 1 : Number(far);
  if (far !== '' && end - start > span - 1) end = start + span - 1;
  return start < end && end < size;
}

function partFits(settings, { width, height }) {
  const value = (key) => String(settings[key]).trim();
  return axisFits(value('left'), value('right'), PAGE_COLUMNS, width)
    && axisFits(value('top'), value('bottom'), PAGE_ROWS, height);
}

const signed = (value) => (value > 0 ? `+${value}` : String(value).replace('-', '−'));

// What the status line says of a conversion that worked.
function describe(input, fitted, settings, milliseconds) {
  const words = [];
  const tones = TONES.filter((key) => settings[key] !== 0);
  const resized = fitted && (fitted.width !== input.size.width || fitted.height !== input.size.height);
  if (input.size) {
    const { width, height } = input.size;
    words.push(`${width} × ${height}`);
    words.push(resized ? `fitted to ${fitted.width} × ${fitted.height}` : 'at its size');
  }
  if (input.bitmap && !resized && tones.length === 0) words.push('a bitmap, taken as it is');
  else words.push(`dithered by ${settings.dither}`);
  for (const key of tones) words.push(`${key} ${signed(settings[key])}`);
  return `${words.join(', ')}, in ${milliseconds} ms.`;
}

// Where the page knows why a conversion failed, its own words for it, which
// the messages area shows above the converter's line: {status, words}, or
// null where the converter's line says it all. The page knows the size of
// the picture fitted and the part asked for, and tells by the converter's
// rule whether the part lies within it.
function explain(picture, input, fitted) {
  const { file } = picture;
  const { fit } = picture.settings;
  if (!input.decoded) {
    return {
      status: `${file}: this browser cannot decode it as a picture, and the converter cannot read it.`,
      words: `This browser cannot decode ${file} as a picture, and the converter cannot read it either. `
        + 'The page takes PNG, JPEG, GIF, WebP, BMP, AVIF and SVG pictures, as far as the browser decodes them, '
        + 'and PBM, PGM, PPM and PAM files.',
    };
  }
  if (!fitted || partFits(picture.settings, fitted)) return null;
  const { width, height } = fitted;
  const resized = width !== input.size.width || height !== input.size.height;
  const fittedWords = resized ? ' once fitted' : '';
  if (width < 2 || height < 2) {
    const larger = fit === 'none' ? '“Fit the page”' : '“Fit the page, enlarged if smaller”';
    return {
      status: `${file}: too small for a page.`,
      words: `${file} is ${width} × ${height} pixels${fittedWords}, and a page needs a picture at least 2 pixels wide `
        + `and 2 high. Choose ${larger} under Size, or enlarge the picture first.`,
    };
  }
  // The part may start past the picture, end before it starts, or leave
  // less than 2 columns or rows inside it; the page's words cover all three.
  return {
    status: `${file}: the part shown is not 2 pixels a side within the picture.`,
    words: `The part shown must lie within the picture, which is ${width} × ${height} pixels${fittedWords}, and be 2 `
      + `columns wide and 2 rows high at least: Left and Right are columns 0 to ${width - 1}, Top and Bottom rows 0 to `
      + `${height - 1}, Right at least Left + 1 and Bottom at least Top + 1.`,
  };
}

// What the page says of a file that starts as a MacPaint document or a
// MacBinary file but does not open as one, above mac-disk's line, which says
// why (the converter's would only say what its first bytes are).
function damaged(picture) {
  return {
    status: `${picture.file}: not a whole MacPaint document.`,
    words: `${picture.file} starts as a MacPaint document or a MacBinary file holding one, but it does not open as one: `
      + 'it may be cut short or damaged. The page opens a document whose 720 rows all unpack, or a MacBinary file '
      + 'holding one, with its header whole.',
  };
}

// What the page says where a picture is too large for the browser to hand
// over.
function tooLarge(picture, error) {
  const megabytes = Math.ceil((error.width * error.height * 4) / 1e6);
  return {
    status: `${picture.file}: too large for this browser to hand to the converter.`,
    words: `${picture.file} is ${error.width} × ${error.height} pixels, and this browser cannot hold the ${megabytes} MB `
      + 'of its pixels that the converter would be handed. Make it smaller first, or use the command line, '
      + 'which reads a picture a row at a time: gm convert \'FILE[0]\' -auto-orient -background white -flatten ppm:- '
      + `| pbm2pntg --dither=${picture.settings.dither} --fit > page.mac`,
  };
}

// Converts a picture with its settings, from the Source given (the shown
// picture's, which keeps what it has decoded) or from a fresh one. The
// result keeps the size of the picture fitted, where it is known, for the
// part's fields.
export async function convertPicture(picture, source) {
  const own = source ?? new Source(picture.bytes, picture.file);
  const { settings } = picture;
  const started = performance.now();
  let converted;
  let failure = null;
  try {
    converted = await own.convert(conversionOptions(settings));
  } catch (error) {
    failure = error;
  } finally {
    if (!source) own.close();
  }
  if (failure) {
    const said = failure instanceof PictureTooLarge ? tooLarge(picture, failure) : null;
    return {
      document: null,
      size: said ? { width: failure.width, height: failure.height } : null,
      fitted: said ? fittedSize(failure.width, failure.height, settings.fit) : null,
      status: said?.status ?? `${picture.file}: the converter stopped with status 1.`,
      message: said ? `${said.words}\n` : `${failure}\n`,
    };
  }
  const { result, input, fitted } = converted;
  if (result.status === 0) {
    const milliseconds = Math.round(performance.now() - started);
    return {
      document: result.document,
      size: input.size,
      fitted,
      status: `${picture.file}: ${describe(input, fitted, settings, milliseconds)}`,
      message: result.message,
    };
  }
  const refusal = input.decoded ? null : await documentRefusal(picture.bytes, picture.file);
  const said = refusal ? damaged(picture) : explain(picture, input, fitted);
  return {
    document: null,
    size: input.size,
    fitted,
    status: said?.status ?? `${picture.file}: the converter stopped with status ${result.status}.`,
    message: said ? `${said.words}\n${refusal ? `${refusal}\n` : result.message}` : result.message,
  };
}
