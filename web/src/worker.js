// The page's worker: every file the page is given is read here, so that the
// page stays responsive while a large module is listed. It holds the
// WebAssembly build of skarvel (createSkarvel, put before this code by the
// build) and runs it as the console runs it, on the files kept in its
// in-memory file system: a tab's text is then exactly what `skarvel` prints.
//
// ZIP archives (PK3) are unpacked here with fflate, since the WebAssembly
// build has no libarchive; each object module or WAD found in one is put
// into the file system under the name that skarvel's PATH gives it
// ("mod.pk3:acs/foo.o"), so that the console's own command line names it.

import { unzipSync } from 'fflate';
import { Graphviz } from '@hpcc-js/wasm-graphviz';
import { NamesOfModule } from './links.js';

/* global createSkarvel */

let engine = null;      // the Emscripten module, made on first use
let graphviz = null;    // Graphviz, loaded with the first graph
const files = new Map(); // id -> { name, bytes, placed: [{ dir, name, bytes }] }
const encoder = new TextEncoder();

async function Engine() {
  if (engine === null) {
    engine = await createSkarvel({ print() {}, printErr() {} });
    // A fresh module has an empty file system: put back what the files
    // opened so far had put there.
    for (const file of files.values()) for (const placed of file.placed) Place(placed);
  }
  return engine;
}

// Writes `bytes` at `dir`/`name`; the folders that `name` names are made
// on the way (a ZIP member's name has them).
function Place({ dir, name, bytes }) {
  const fs = engine.FS;
  MakeFolders(fs, dir);
  const parts = name.split('/');
  let at = dir;
  for (const part of parts.slice(0, -1)) {
    at = at + '/' + part;
    try {
      fs.mkdir(at);
    } catch (error) {
      // it is there already, or ".." or an empty part: resolved by the
      // file system as the tool would resolve it
    }
  }
  fs.writeFile(dir + '/' + name, bytes);
}

function MakeFolders(fs, dir) {
  let at = '';
  for (const part of dir.split('/').filter((part) => part !== '')) {
    at += '/' + part;
    try {
      fs.mkdir(at);
    } catch (error) {
      // exists
    }
  }
}

function CString(bytes) {
  const pointer = engine._malloc(bytes.length + 1);
  engine.HEAPU8.set(bytes, pointer);
  engine.HEAPU8[pointer + bytes.length] = 0;
  return pointer;
}

// What a result handle holds, copied out of the module's memory.
function TakeResult(handle) {
  const heap = () => engine.HEAPU8;
  const output = engine._skarvel_web_output(handle);
  const errors = engine._skarvel_web_errors(handle);
  const result = {
    status: engine._skarvel_web_status(handle),
    output: heap().slice(output, output + engine._skarvel_web_output_size(handle)),
    errors: heap().slice(errors, errors + engine._skarvel_web_errors_size(handle)),
  };
  engine._skarvel_web_free(handle);
  return result;
}

// `skarvel ARGS...` in folder `dir`; each argument is a byte array.
function RunTool(dir, args) {
  engine.FS.chdir(dir);
  const all = [encoder.encode('skarvel'), ...args];
  const pointers = all.map(CString);
  const argv = engine._malloc(4 * pointers.length);
  pointers.forEach((pointer, i) => {
    engine.HEAP32[(argv >> 2) + i] = pointer;
  });
  const result = TakeResult(engine._skarvel_web_run(pointers.length, argv));
  pointers.forEach((pointer) => engine._free(pointer));
  engine._free(argv);
  return result;
}

function ListModules(dir, path) {
  engine.FS.chdir(dir);
  const pointer = CString(encoder.encode(path));
  const result = TakeResult(engine._skarvel_web_modules(pointer));
  engine._free(pointer);
  return JSON.parse(new TextDecoder().decode(result.output));
}

function HexBytes(hex) {
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
  return bytes;
}

function StartsWith(bytes, text) {
  if (bytes.length < text.length) return false;
  for (let i = 0; i < text.length; i++) if (bytes[i] !== text.charCodeAt(i)) return false;
  return true;
}

// The reader's own tests of the first bytes (reader/archives.h).
const IsObjectModule = (bytes) =>
  StartsWith(bytes, 'ACS\0') || StartsWith(bytes, 'ACSE') || StartsWith(bytes, 'ACSe');
const IsWad = (bytes) => StartsWith(bytes, 'IWAD') || StartsWith(bytes, 'PWAD');
const IsZip = (bytes) => StartsWith(bytes, 'PK\x03\x04') || StartsWith(bytes, 'PK\x05\x06');
const Is7z = (bytes) => StartsWith(bytes, '7z\xbc\xaf\x27\x1c');

// The modules that skarvel's reader finds in the file `path` of `dir`,
// one entry each: a module names the folder and the path to run it with.
function ModulesOfFile(dir, path) {
  const listing = ListModules(dir, path);
  if (listing.kind === 'none') {
    return [{ path, dir, arg: encoder.encode(path) }];
  }
  return listing.steps.map((step) =>
    step.error !== undefined
      ? { path: step.path, error: step.error }
      : { path: step.path, dir, arg: HexBytes(step.pathhex), size: step.size },
  );
}

// The members of a ZIP archive in the order of its central directory (the
// order in which skarvel's reader visits them), each with its bytes or
// why it could not be read. A broken member is found by reading the
// members one by one, only when reading them all at once failed.
function ZipMembers(bytes) {
  const names = [];
  let all;
  try {
    all = unzipSync(bytes, {
      filter(entry) {
        names.push(entry.name);
        return true;
      },
    });
  } catch (error) {
    all = null;
  }
  if (all !== null) return names.map((name) => ({ name, bytes: all[name] }));
  if (names.length === 0) throw new Error('not a readable ZIP archive');
  return names.map((name) => {
    try {
      return { name, bytes: unzipSync(bytes, { filter: (entry) => entry.name === name })[name] };
    } catch (error) {
      return { name, error: error.message };
    }
  });
}

function OpenZip(id, file) {
  const modules = [];
  let members;
  try {
    members = ZipMembers(file.bytes);
  } catch (error) {
    return [{ path: file.name, error: `Failed to read ${file.name}: ${error.message}` }];
  }
  members.forEach((member, index) => {
    const path = `${file.name}:${member.name}`;
    if (member.error !== undefined) {
      modules.push({ path, error: `Failed to read ${path}: ${member.error}` });
      return;
    }
    if (member.name.endsWith('/') || member.bytes === undefined) return;
    const module = IsObjectModule(member.bytes);
    if (!module && !IsWad(member.bytes)) return;
    // Each member in a folder of its own: names such as "a/../b" resolve
    // inside it and cannot meet another member's file.
    const placed = { dir: `/files/${id}/${index}`, name: path, bytes: member.bytes };
    Place(placed);
    file.placed.push(placed);
    if (module) modules.push({ path, dir: placed.dir, arg: encoder.encode(path), size: member.bytes.length });
    else modules.push(...ModulesOfFile(placed.dir, path));
  });
  return modules;
}

async function Open({ id, name, bytes }) {
  await Engine();
  const file = { name, bytes, placed: [] };
  files.set(id, file);
  if (IsZip(bytes)) return { kind: 'zip', modules: OpenZip(id, file) };
  if (Is7z(bytes)) {
    return {
      kind: '7z',
      modules: [
        {
          path: name,
          error: `Failed to read ${name}: 7z archives (PK7) cannot be read in the browser; run skarvel on it`,
        },
      ],
    };
  }
  const placed = { dir: `/files/${id}`, name, bytes };
  Place(placed);
  file.placed.push(placed);
  return { kind: IsWad(bytes) ? 'wad' : 'none', modules: ModulesOfFile(placed.dir, name) };
}

// `skarvel OPTIONS... PATH`, with "--" before a PATH that begins with a
// dash, as a user would type it.
async function Run({ dir, options, arg }) {
  await Engine();
  const args = options.map((option) => encoder.encode(option));
  if (arg[0] === 0x2d) args.push(encoder.encode('--'));
  args.push(arg);
  const started = performance.now();
  const result = RunTool(dir, args);
  result.milliseconds = performance.now() - started;
  // The names for the page's links, taken from the JSON document here, so
  // that a large document is not parsed on the page's thread.
  if (options.includes('--json')) result.names = NamesOfModule(new TextDecoder().decode(result.output));
  return result;
}

async function Layout({ dot }) {
  if (graphviz === null) graphviz = await Graphviz.load();
  return { svg: graphviz.dot(dot) };
}

const handlers = { open: Open, run: Run, layout: Layout };

self.onmessage = async (event) => {
  const { serial, kind, request } = event.data;
  try {
    const answer = await handlers[kind](request);
    const transfer = [];
    if (answer.output) transfer.push(answer.output.buffer, answer.errors.buffer);
    self.postMessage({ serial, answer }, transfer);
  } catch (error) {
    // A module that aborted (out of memory, say) is dropped; the next
    // request makes a new one from the files kept here.
    if (error instanceof WebAssembly.RuntimeError) engine = null;
    self.postMessage({ serial, failure: String(error && error.message ? error.message : error) });
  }
};
