// The page's worker: every file the page is given is read here, so that the
// page stays responsive while a large module is listed. It holds the
// WebAssembly build of skarvel (createSkarvel, put before this code by the
// build) and runs it as the console runs it, on the files kept in its
// in-memory file system: a tab's text is then exactly what `skarvel` prints.
//
// The WebAssembly build has no libarchive: a ZIP archive (PK3) is unpacked
// here with fflate and written again with its members stored, which the
// build's reader reads (web/api/storedzip.cpp) under the archive's own
// name, so that skarvel walks it, names its modules and selects them
// (`skarvel --json mod.pk3:acs/foo.o`) exactly as on the console.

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

// Writes `bytes` at `dir`/`name` (a file's own name, which has no slash).
function Place({ dir, name, bytes }) {
  let at = '';
  for (const part of dir.split('/').filter((part) => part !== '')) {
    at += '/' + part;
    if (!engine.FS.analyzePath(at).exists) engine.FS.mkdir(at);
  }
  engine.FS.writeFile(`${dir}/${name}`, bytes);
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

// A ZIP archive by its first bytes, as the reader recognises one.
const IsZip = (bytes) => StartsWith(bytes, 'PK\x03\x04') || StartsWith(bytes, 'PK\x05\x06');

// A name as skarvel prints it in text (textout/printablename.h): control
// characters escaped, so that no name can end a line or forge one.
function PrintableName(name) {
  return name.replace(/[\x00-\x1f\x7f]/g, (c) => {
    if (c === '\n') return '\\n';
    if (c === '\t') return '\\t';
    if (c === '\r') return '\\r';
    return `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`;
  });
}

// The modules that skarvel's reader finds in the file `path` of `dir`,
// one entry each: a module names the folder and the path to run it with;
// a member that could not be read, or that was passed over, carries
// skarvel's line about it.
function ModulesOfFile(dir, path) {
  const listing = ListModules(dir, path);
  if (listing.kind === 'none') {
    return { kind: 'none', modules: [{ path: PrintableName(path), dir, arg: encoder.encode(path) }] };
  }
  const modules = listing.steps.map((step) => {
    if (step.kind === 'module') return { path: step.path, dir, arg: HexBytes(step.pathhex), size: step.size };
    if (step.kind === 'note') return { path: step.path, note: step.message };
    return { path: step.path, error: step.message };
  });
  if (listing.nothing !== undefined) modules.push({ path: PrintableName(path), error: listing.nothing });
  return { kind: listing.kind, modules };
}

// The members of a ZIP archive in the order of its central directory,
// each with its bytes or why it could not be unpacked. A broken member is
// found by unpacking the members one by one, only when unpacking them all
// at once failed.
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
      return { name, error: `cannot be unpacked in the browser: ${error.message}` };
    }
  });
}

// A name's bytes as the archive most likely stored them: fflate reads a
// name without the UTF-8 flag byte for byte (as Latin-1), so a name of
// such characters goes back byte for byte; any other is UTF-8.
function NameBytes(name) {
  if (/^[\x00-\xff]*$/.test(name)) {
    return { bytes: Uint8Array.from(name, (c) => c.charCodeAt(0)), utf8: false };
  }
  return { bytes: encoder.encode(name), utf8: true };
}

// A ZIP checksum; the reader does not check it, but a ZIP is not without one.
function Crc32(bytes) {
  let crc = -1;
  for (let i = 0; i < bytes.length; i++) {
    crc ^= bytes[i];
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ -1) >>> 0;
}

// The archive again, every member stored (method 0), in the same order,
// for the reader of the WebAssembly build (web/api/storedzip.cpp); a
// member that could not be unpacked is stored with method 99 and the
// reason as its data.
function StoredZip(members) {
  const parts = [];
  const central = [];
  let offset = 0;
  for (const member of members) {
    const { bytes: name, utf8 } = NameBytes(member.name);
    const data = member.error !== undefined ? encoder.encode(member.error) : member.bytes;
    const method = member.error !== undefined ? 99 : 0;
    const crc = Crc32(data);
    const local = new Uint8Array(30 + name.length);
    const header = new DataView(local.buffer);
    header.setUint32(0, 0x04034b50, true);
    header.setUint16(4, 20, true);
    header.setUint16(6, utf8 ? 0x800 : 0, true);
    header.setUint16(8, method, true);
    header.setUint32(14, crc, true);
    header.setUint32(18, data.length, true);
    header.setUint32(22, data.length, true);
    header.setUint16(26, name.length, true);
    local.set(name, 30);
    const entry = new Uint8Array(46 + name.length);
    const record = new DataView(entry.buffer);
    record.setUint32(0, 0x02014b50, true);
    record.setUint16(4, 20, true);
    record.setUint16(6, 20, true);
    record.setUint16(8, utf8 ? 0x800 : 0, true);
    record.setUint16(10, method, true);
    record.setUint32(16, crc, true);
    record.setUint32(20, data.length, true);
    record.setUint32(24, data.length, true);
    record.setUint16(28, name.length, true);
    record.setUint32(42, offset, true);
    entry.set(name, 46);
    parts.push(local, data);
    central.push(entry);
    offset += local.length + data.length;
  }
  const directorySize = central.reduce((sum, entry) => sum + entry.length, 0);
  const end = new Uint8Array(22);
  const record = new DataView(end.buffer);
  record.setUint32(0, 0x06054b50, true);
  record.setUint16(8, members.length, true);
  record.setUint16(10, members.length, true);
  record.setUint32(12, directorySize, true);
  record.setUint32(16, offset, true);
  const whole = new Uint8Array(offset + directorySize + 22);
  let at = 0;
  for (const part of [...parts, ...central, end]) {
    whole.set(part, at);
    at += part.length;
  }
  return whole;
}

// A file the page was given: into the file system under its own name (a
// ZIP archive, PK3, first unpacked and written again with its members
// stored); then the reader lists its modules, as skarvel finds them.
async function Open({ id, name: given, bytes }) {
  await Engine();
  // A file from a disk has no slash in its name; one made up by a script
  // might.
  const name = given.replaceAll('/', '_');
  const file = { name, bytes, placed: [] };
  files.set(id, file);
  let content = bytes;
  if (IsZip(bytes)) {
    try {
      const members = ZipMembers(bytes);
      if (members.length > 0xffff) throw new Error(`${members.length} members: more than the browser reads`);
      content = StoredZip(members);
    } catch (error) {
      const shown = PrintableName(name);
      return { kind: 'zip', modules: [{ path: shown, error: `Failed to read ${shown}: ${error.message}` }] };
    }
  }
  const placed = { dir: `/files/${id}`, name, bytes: content };
  Place(placed);
  file.placed.push(placed);
  // The file itself, for the checks of all its modules as one mod.
  return { ...ModulesOfFile(placed.dir, name), dir: placed.dir, name };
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
