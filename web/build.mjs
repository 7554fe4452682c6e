// Puts the page together in build/web/ from web/ and the WebAssembly build
// (build/web-wasm/web/skarvel-web.js): scripts/build-web runs it.
//
// Chromium loads no JavaScript module and no worker script from a page
// opened from file://, so the modules of src/ are bundled into classic
// scripts (esbuild): app.js for the page, and the worker's code, with the
// Emscripten glue before it, as one string in engine.js, from which the
// page makes its worker through a Blob.
import { build } from 'esbuild';
import { copyFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [wasmGlue, outDir] = process.argv.slice(2);
if (!wasmGlue || !outDir) {
  console.error('usage: node web/build.mjs <skarvel-web.js> <output folder>');
  process.exit(2);
}

async function Bundle(entry) {
  const result = await build({
    entryPoints: [path.join(here, 'src', entry)],
    bundle: true,
    format: 'iife',
    target: 'es2020',
    write: false,
    legalComments: 'inline',
    logLevel: 'warning',
  });
  return result.outputFiles[0].text;
}

await mkdir(outDir, { recursive: true });
const glue = await readFile(wasmGlue, 'utf8');
const workerCode = await Bundle('worker.js');
const workerSource = `${glue}\n${workerCode}`;
await writeFile(
  path.join(outDir, 'engine.js'),
  '// The worker of the page: the WebAssembly build of skarvel and the code that drives it.\n' +
    `var SKARVEL_WORKER_SOURCE = ${JSON.stringify(workerSource)};\n`,
);
await writeFile(path.join(outDir, 'app.js'), await Bundle('main.js'));
for (const file of ['index.html', 'style.css']) await copyFile(path.join(here, file), path.join(outDir, file));
