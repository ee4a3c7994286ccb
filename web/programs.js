// The project's programs, built to WebAssembly by web/CMakeLists.txt: the
// converter (pbm2pntg.js and .wasm) and mac-disk (mac-disk.js and .wasm).
// Each program's WebAssembly is compiled once, and every run is a fresh
// instance of it, since an instance cannot run main again once it has
// exited. A run takes the words that the command line takes, its files in
// emscripten's file system in memory, its standard output and error
// collected, and nothing else: no file of this machine, no network.
import { ByteSink } from './bytes.js';

// The folder, in memory, that a run's files are written to and that it
// starts in.
const FOLDER = '/work';

export class Program {
  // name: the program's name, its argv[0] and the stem of its .wasm file;
  // factory: the emscripten module's factory (createConverter, ...).
  constructor(name, factory) {
    this.name = name;
    this.factory = factory;
    this.compiled = null;
  }

  // The compiled module, once it has been fetched; a failed fetch or
  // compilation is forgotten, so that the next run tries again.
  module() {
    if (this.compiled === null) {
      const file = `${this.name}.wasm`;
      this.compiled = (async () => {
        const response = await fetch(new URL(file, import.meta.url));
        if (!response.ok) throw new Error(`${file}: ${response.status} ${response.statusText}`);
        // Streaming compilation needs the server to say application/wasm.
        if (response.headers.get('Content-Type') === 'application/wasm') {
          return WebAssembly.compileStreaming(response);
        }
        return WebAssembly.compile(await response.arrayBuffer());
      })();
      this.compiled.catch(() => { this.compiled = null; });
    }
    return this.compiled;
  }

  // A fresh instance, its standard output and error going to the given
  // sinks and env set in its environment before its runtime starts. It
  // rejects where the WebAssembly cannot be fetched, compiled or
  // instantiated, or its runtime fails to start: emscripten's own promise
  // would then wait for an instance that never comes.
  async instance(output, errors, env) {
    const module = await this.module();
    const variables = Object.entries(env);
    return new Promise((resolve, reject) => {
      this.factory({
        thisProgram: this.name,
        noInitialRun: true,
        instantiateWasm(imports, receive) {
          // receive() starts the runtime, which may throw too.
          WebAssembly.instantiate(module, imports)
            .then((instance) => receive(instance, module))
            .catch(reject);
          return {};
        },
        // The C library reads its environment once, as the runtime starts.
        preRun: variables.length === 0 ? [] : [(started) => {
          for (const [key, value] of variables) started.ENV[key] = value;
        }],
        // End of input at once, where a browser would otherwise ask for a line.
        stdin: () => null,
        // The streams arrive a byte at a time, as signed values.
        stdout: (byte) => output.push(byte & 0xff),
        stderr: (byte) => errors.push(byte & 0xff),
      }).then(resolve, reject);
    });
  }

  // Runs the program once: files ({name: bytes}) are written into its
  // folder first, and the folders named in folders made there empty; words
  // are its arguments after its name, env ({NAME: value}) its environment's
  // additions. Resolves to {status, output (the bytes of standard output),
  // message (standard error as text), files (the bytes of each name of keep
  // that the run left in its folder), folders (for each of folders, the
  // bytes of every file the run left in it, by name)}. It rejects where no
  // instance can be made.
  async run(words, { files = {}, env = {}, keep = [], folders = [] } = {}) {
    const output = new ByteSink();
    const errors = new ByteSink();
    const program = await this.instance(output, errors, env);
    program.FS.mkdir(FOLDER);
    program.FS.chdir(FOLDER);
    // The file takes the caller's bytes themselves rather than a copy (a
    // picture's pixels may be hundreds of megabytes); no run writes to its
    // input files.
    for (const [name, bytes] of Object.entries(files)) program.FS.writeFile(name, bytes, { canOwn: true });
    for (const folder of folders) program.FS.mkdir(folder);
    let status;
    let failure = '';
    try {
      status = program.callMain(words);
    } catch (error) {
      // The WebAssembly itself stopped (out of memory, for one), and the
      // program had no word for it.
      status = 1;
      failure = `${error}\n`;
    }
    const kept = {};
    for (const name of keep) {
      try {
        kept[name] = program.FS.readFile(name);
      } catch {
        // The run left no such file.
      }
    }
    const left = {};
    for (const folder of folders) {
      left[folder] = {};
      for (const name of program.FS.readdir(folder)) {
        if (name !== '.' && name !== '..') left[folder][name] = program.FS.readFile(`${folder}/${name}`);
      }
    }
    return { status, output: output.take(), message: new TextDecoder().decode(errors.take()) + failure, files: kept, folders: left };
  }
}
