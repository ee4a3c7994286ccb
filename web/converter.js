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
  const { status, output, message } = await converter.run([...optionWords(options), `./${name}`], { files: { [name]: bytes } });
  return { status, document: status === 0 ? output : new Uint8Array(0), message };
}

// Converts PBM, PGM, PPM or PAM bytes, as `pbm2pntg --dither=M -l L ... ./name`
// does on the command line. It rejects where no converter can be made.
export async function convert(bytes, options = {}) {
  return run(asBytes(bytes), options, inputName(options.name, 'picture.pnm'));
}
