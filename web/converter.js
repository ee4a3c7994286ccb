// The converter's runs: its WebAssembly, compiled once, and a fresh instance
// of it for each conversion, since an instance cannot run main again once it
// has exited. convert() runs it on PBM, PGM, PPM or PAM bytes as the command
// line does.
import createConverter from './pbm2pntg.js';
import { ByteSink, asBytes } from './bytes.js';

// The compiled module, once it has been fetched; a failed fetch or
// compilation is forgotten, so that the next run tries again.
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

// A fresh instance of the converter, its standard output and error going to
// the given sinks. It rejects where the WebAssembly cannot be fetched,
// compiled or instantiated, or its runtime fails to start: emscripten's own
// promise would then wait for an instance that never comes.
async function newConverter(output, errors) {
  const module = await converterModule();
  return new Promise((resolve, reject) => {
    createConverter({
      thisProgram: 'pbm2pntg',
      noInitialRun: true,
      instantiateWasm(imports, receive) {
        // receive() starts the runtime, which may throw too.
        WebAssembly.instantiate(module, imports)
          .then((instance) => receive(instance, module))
          .catch(reject);
        return {};
      },
      // End of input at once, where a browser would otherwise ask for a line.
      stdin: () => null,
      // The streams arrive a byte at a time, as signed values.
      stdout: (byte) => output.push(byte & 0xff),
      stderr: (byte) => errors.push(byte & 0xff),
    }).then(resolve, reject);
  });
}

// Runs the converter once on bytes, which it reads as a file of the given
// name in its own folder; the name is passed as ./name so that no name is
// taken for an option.
async function run(bytes, options, name) {
  const output = new ByteSink();
  const errors = new ByteSink();
  const converter = await newConverter(output, errors);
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

// Converts PBM, PGM, PPM or PAM bytes, as `pbm2pntg --dither=M -l L ... ./name`
// does on the command line. It rejects where no converter can be made.
export async function convert(bytes, options = {}) {
  return run(asBytes(bytes), options, inputName(options.name, 'picture.pnm'));
}
