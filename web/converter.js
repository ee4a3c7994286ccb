// The converter's runs: convert() runs it on PBM, PGM, PPM or PAM bytes as
// the command line does, in a fresh instance of its WebAssembly each time
// (programs.js).
import createConverter from './pbm2pntg.js';
import { asBytes } from './bytes.js';
import { Program } from './programs.js';

const converter = new Program('pbm2pntg', createConverter);

// A name for the converter's input file: the last part of the given name,
// with no character that a path or the command line would read otherwise.
export function inputName(name, fallback) {
  const last = String(name ?? '').split(/[/\\]/).pop();
  const safe = last.replace(/[\u0000-\u001f]/g, '_');
  return safe === '' || safe === '.' || safe === '..' ? fallback : safe;
}

// The words of the fit, 'page' (--fit), 'enlarge' (--fit=enlarge) or
// 'none' (no word).
const FIT_WORDS = { page: ['--fit'], enlarge: ['--fit=enlarge'], none: [] };

function given(value) {
  return value !== undefined && value !== null && value !== '';
}

// The command line's words for the options. A fit other than the three is a
// RangeError; the other values go to the converter as they are given,
// which says what is wrong with one it cannot take.
function optionWords(options) {
  const words = [];
  if (given(options.dither)) words.push(`--dither=${options.dither}`);
  const fit = options.fit ?? 'none';
  if (!Object.hasOwn(FIT_WORDS, fit)) throw new RangeError(`fit must be one of ${Object.keys(FIT_WORDS).join(', ')}`);
  words.push(...FIT_WORDS[fit]);
  for (const key of ['contrast', 'brightness']) if (given(options[key])) words.push(`--${key}=${options[key]}`);
  for (const [flag, key] of [['-l', 'left'], ['-r', 'right'], ['-t', 'top'], ['-b', 'bottom']]) {
    if (given(options[key])) words.push(flag, String(options[key]));
  }
  return words;
}

// Runs the converter once on bytes, which it reads as a file of the given
// name in its own folder; the name is passed as ./name so that no name is
// taken for an option.
async function run(bytes, options, name) {
  const { status, output, message } = await converter.run([...optionWords(options), `./${name}`], { files: { [name]: bytes } });
  return { status, document: status === 0 ? output : new Uint8Array(0), message };
}

// Converts PBM, PGM, PPM or PAM bytes, as `pbm2pntg --dither=M --fit
// --contrast=C --brightness=B -l L ... ./name` does on the command line,
// each word left out where its option is not given (fit 'none', the
// default, has no word). It rejects where no converter can be made, and
// with a RangeError for a fit it does not know.
export async function convert(bytes, options = {}) {
  return run(asBytes(bytes), options, inputName(options.name, 'picture.pnm'));
}
