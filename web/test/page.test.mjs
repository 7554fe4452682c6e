// The page in a real browser: Debian's Chromium, headless, driven by
// playwright-core, the page opened from file:// as a user opens it. Every
// tab's text is compared with what the native skarvel prints for the same
// module and options, byte for byte, so the page can only show what the
// console tool shows.
//
// Environment (scripts/test-web sets it): SKARVEL, the native skarvel;
// GENBENCH, the benchmark file generator; EXAMPLES, the example files;
// PAGE, build/web/index.html; ARTIFACTS, where screenshots and timings go.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { zipSync } from 'fflate';
import { chromium } from 'playwright-core';

const env = (name) => {
  if (!process.env[name]) throw new Error(`${name} is not set: run scripts/test-web`);
  return process.env[name];
};
const SKARVEL = env('SKARVEL');
const GENBENCH = env('GENBENCH');
const EXAMPLES = env('EXAMPLES');
const PAGE = env('PAGE');
const ARTIFACTS = env('ARTIFACTS');
mkdirSync(ARTIFACTS, { recursive: true });

const TABS = [
  ['summary', ['--summary']],
  ['source', ['--source']],
  ['listing', ['--annotate']],
  ['json', ['--json']],
  ['findings', ['--check']],
  ['graph', ['--cfg']],
];

// The files the page is given, in one folder, where the native tool runs
// too, so that both name them alike.
const work = mkdtempSync(path.join(tmpdir(), 'skarvel-web-test-'));
const example = (name) => readFileSync(path.join(EXAMPLES, name));
const EXAMPLE_FILES = ['module.o', 'module-small.o', 'direct.o', 'scrambled.o', 'library.o', 'mod.wad'];
for (const name of EXAMPLE_FILES) {
  copyFileSync(path.join(EXAMPLES, name), path.join(work, name));
}
// A PK3 of the examples, with a member that is cut short (an object
// module by its first bytes, broken after them) and one that is no module.
writeFileSync(
  path.join(work, 'pack.pk3'),
  zipSync({
    'acs/module.o': example('module.o'),
    'acs/cut.o': example('library.o').subarray(0, 40),
    'maps/MAP01.wad': example('mod.wad'),
    'readme.txt': new TextEncoder().encode('not a module\n'),
    'acs/library.o': example('library.o'),
  }),
);
// A loose file that is not an object file at all.
writeFileSync(path.join(work, 'notes.o'), 'these are notes, not a module\n');

// Every file the page is given at the start, in order.
const INPUTS = [...EXAMPLE_FILES, 'pack.pk3', 'notes.o'];

function Native(args) {
  const run = spawnSync(SKARVEL, args, { cwd: work, maxBuffer: 1 << 30 });
  return { status: run.status, stdout: run.stdout.toString('utf8'), stderr: run.stderr.toString('utf8') };
}

// The modules skarvel finds in a file: its "==> PATH <==" lines, or the
// file itself.
function NativeModules(name) {
  const out = Native([name]).stdout;
  const paths = [...out.matchAll(/^==> (.*) <==$/gm)].map((m) => m[1]);
  return paths.length > 0 ? paths : [name];
}

let browser;
let page;
const requests = [];
const pageErrors = [];

before(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(pathToFileURL(PAGE).href);
  // The examples dropped on the page, as a user drops them; the rest
  // through the file picker.
  const dropped = EXAMPLE_FILES.map((name) => [name, [...readFileSync(path.join(work, name))]]);
  await page.evaluate((files) => {
    const transfer = new DataTransfer();
    for (const [name, data] of files) transfer.items.add(new File([new Uint8Array(data)], name));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, dropped);
  await page.waitForFunction((count) => document.querySelectorAll('#modules .file').length === count, EXAMPLE_FILES.length);
  await page.setInputFiles('#picker', ['pack.pk3', 'notes.o'].map((n) => path.join(work, n)));
  await page.waitForFunction((count) => document.querySelectorAll('#modules .file').length === count &&
    !document.getElementById('status').textContent.startsWith('Reading'), INPUTS.length);
});

after(async () => {
  await browser?.close();
});

async function Show(modulePath, tab) {
  await page.locator('#modules button', { hasText: `==> ${modulePath} <==` }).first().click();
  await page.click(`#tabs button[data-tab=${tab}]`);
  await page.waitForFunction(
    ([p, t]) => document.body.dataset.shown?.startsWith(`${t}:`) && document.getElementById('command').textContent.endsWith(` ${p}`),
    [modulePath, tab],
  );
  // The module's names (for the links) come with its JSON document, which
  // may still be on its way.
  await page.waitForFunction(() => window.skarvelPage.idle());
  return page.evaluate(() => ({
    text: window.skarvelPage.shownText(),
    errors: window.skarvelPage.shownErrors(),
    exit: document.getElementById('exit').textContent,
  }));
}

test('the module list names every module as skarvel does', async () => {
  const shown = await page.evaluate(() => window.skarvelPage.modulePaths());
  const modules = shown.filter((m) => m.error === null && m.note === null).map((m) => m.path);
  const expected = INPUTS.flatMap(NativeModules);
  assert.deepEqual(modules, expected);
});

test('every tab shows what skarvel prints for the same module and options', async () => {
  const modules = INPUTS.flatMap(NativeModules);
  for (const modulePath of modules) {
    for (const [tab, options] of TABS) {
      const shown = await Show(modulePath, tab);
      const native = Native([...options, modulePath]);
      assert.equal(shown.text, native.stdout, `${tab} of ${modulePath}: standard output`);
      assert.equal(shown.errors, native.stderr, `${tab} of ${modulePath}: standard error`);
      assert.equal(shown.exit, `exit status ${native.status}`, `${tab} of ${modulePath}: exit status`);
    }
  }
});

test('the findings of a whole file are what skarvel --check finds in it', async () => {
  for (const [modulePath, file] of [['mod.wad:MAP01/BEHAVIOR', 'mod.wad'], ['pack.pk3:acs/module.o', 'pack.pk3']]) {
    await Show(modulePath, 'findings');
    await page.check('#wholefile');
    await page.waitForFunction((f) => document.getElementById('command').textContent === `skarvel --check ${f}` &&
      document.body.dataset.shown?.includes('/file/'), file);
    await page.waitForFunction(() => window.skarvelPage.idle());
    const native = Native(['--check', file]);
    assert.equal(await page.evaluate(() => window.skarvelPage.shownText()), native.stdout, file);
    assert.equal(await page.evaluate(() => window.skarvelPage.shownErrors()), native.stderr, file);
    await page.uncheck('#wholefile');
  }
});

test('a broken module shows its error beside the others', async () => {
  const cut = await Show('pack.pk3:acs/cut.o', 'listing');
  assert.notEqual(Native(['--annotate', 'pack.pk3:acs/cut.o']).status, 0);
  assert.match(cut.errors, /\S/);
  const notes = await Show('notes.o', 'listing');
  assert.match(notes.errors, /^ERROR: notes\.o is not a compiled ACS file\.$/m);
  // The modules after them are still there and shown.
  const library = await Show('pack.pk3:acs/library.o', 'listing');
  assert.equal(library.text, Native(['--annotate', 'pack.pk3:acs/library.o']).stdout);
});

test('a function name links to its definition, a label to its line in the same body', async () => {
  const { text } = await Show('module.o', 'listing');
  const lines = text.split('\n');
  await page.locator('#view .link.function', { hasText: 'Announce' }).nth(1).click();
  const flashed = await page.locator('#view .row.flash').textContent();
  assert.equal(flashed, lines.find((line) => /^void Announce\(/.test(line)));
  // Back, then a label: the jump of IFNOTGOTO in Clamp to L1 of Clamp.
  await page.click('#back');
  await page.locator('#view .row', { hasText: 'IFNOTGOTO 288' }).locator('.link.label').click();
  const labelLine = Number(await page.locator('#view .row.flash').getAttribute('data-line'));
  assert.equal(lines[labelLine], 'L1:');
  assert.equal(lines[labelLine + 1].split(':')[0], '288');
});

test('a string lists the lines that use it', async () => {
  const { text } = await Show('module.o', 'listing');
  const link = page.locator('#view .link.string').first();
  const token = await link.textContent();
  await link.click();
  const uses = await page.locator('#uses li').allTextContents();
  const expected = text.split('\n').map((line, i) => [line, i]).filter(([line]) => line.includes(token));
  assert.ok(expected.length > 0);
  assert.deepEqual(uses, expected.map(([line, i]) => `${i + 1}: ${line.trim().replace(/\s+/g, ' ')}`));
});

test('search counts the lines that hold the text and moves to the first', async () => {
  const { text } = await Show('mod.wad:MAP01/BEHAVIOR', 'listing');
  await page.fill('#search', 'pushmapvar');
  await page.press('#search', 'Enter');
  const expected = text.split('\n').filter((line) => line.toLowerCase().includes('pushmapvar'));
  assert.match(await page.locator('#matches').textContent(), new RegExp(`^1 of ${expected.length} lines$`));
  assert.equal(await page.locator('#view .row.flash').textContent(), expected[0]);
  assert.ok((await page.locator('#view .row.flash .match').count()) > 0);
  await page.fill('#search', '');
});

// The node statements of one DOT graph (a name, then an attribute list).
function DotNodes(dot) {
  return [...dot.matchAll(/^\s*("(?:[^"\\]|\\.)*"|[A-Za-z_0-9]+)\s*\[/gm)]
    .map((m) => m[1]).filter((name) => !['node', 'edge', 'graph'].includes(name));
}

test('the graph tab draws one node per block, and a block leads to its listing line', async () => {
  const native = Native(['--cfg', 'module.o']);
  const shown = await Show('module.o', 'graph');
  assert.equal(shown.text, native.stdout);
  if (native.status !== 0 || !/digraph/.test(native.stdout)) {
    // Until the tool writes graphs, the tab shows its message.
    assert.equal(shown.errors, native.stderr);
    return;
  }
  const graphs = native.stdout.split(/^(?=digraph )/m);
  assert.equal(await page.locator('#body option').count(), graphs.length);
  // Each body picked draws its own graph, node for node.
  for (const index of [0, graphs.length - 1]) {
    const drawn = Number((await page.locator('#graph figure').getAttribute('data-drawn')) ?? 0);
    await page.selectOption('#body', String(index));
    if (index !== 0) await page.waitForFunction((n) => Number(document.querySelector('#graph figure').dataset.drawn) > n, drawn);
    assert.equal(await page.locator('#graph svg g.node').count(), DotNodes(graphs[index]).length);
  }
  await page.selectOption('#body', '0');
  await page.waitForFunction(() => document.querySelectorAll('#graph svg g.node').length > 1);
  const node = page.locator('#graph svg g.node').nth(1);
  const offset = (await node.locator('title').textContent()).replace(/^b/, '');
  await node.click();
  await page.waitForFunction(() => document.body.dataset.shown?.startsWith('listing:'));
  assert.match(await page.locator('#view .row.flash').textContent(), new RegExp(`^${offset}:`));
});

test('names from a file are shown as text, never as markup', async () => {
  const hostile = '<img src=x onerror="window.hacked=1">.o';
  const bytes = zipSync({ [hostile]: example('module.o') });
  // Dropped, as a user drops a file, rather than picked.
  await page.evaluate(([name, data]) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], name));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, ['<i>pack<i>.pk3', [...bytes]]);
  const path = `<i>pack<i>.pk3:${hostile}`;
  await page.waitForFunction((p) => window.skarvelPage.modulePaths().some((m) => m.path === p), path);
  await page.locator('#modules button', { hasText: `==> ${path} <==` }).click();
  await page.waitForFunction(() => document.body.dataset.shown !== undefined);
  assert.equal(await page.locator('img, i').count(), 0);
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  assert.equal(await page.locator('#modules .file', { hasText: '<i>pack<i>.pk3' }).count(), 1);
});

test('a screenshot of each tab, of the map module', async () => {
  for (const [tab] of TABS) {
    await Show('mod.wad:MAP01/BEHAVIOR', tab);
    await page.screenshot({ path: path.join(ARTIFACTS, `tab-${tab}.png`) });
  }
  // The README's picture (web/screenshot.png is a copy): a fresh page with
  // the example WAD, the decompiled source of its map from script 1 on.
  const fresh = await browser.newPage({ viewport: { width: 1200, height: 720 } });
  try {
    await fresh.goto(pathToFileURL(PAGE).href);
    await fresh.setInputFiles('#picker', [path.join(work, 'mod.wad')]);
    await fresh.locator('#modules button', { hasText: '==> mod.wad:MAP01/BEHAVIOR <==' }).click();
    await fresh.click('#tabs button[data-tab=source]');
    await fresh.waitForFunction(() => document.body.dataset.shown?.startsWith('source:') && window.skarvelPage.idle());
    const text = await fresh.evaluate(() => window.skarvelPage.shownText());
    const line = text.split('\n').findIndex((l) => l.startsWith('script 1'));
    await fresh.locator('#view').evaluate((box, at) => { box.scrollTop = Math.max(0, at * 18 - 8); }, line);
    await fresh.waitForTimeout(100);
    await fresh.screenshot({ path: path.join(ARTIFACTS, 'readme-source.png') });
  } finally {
    await fresh.close();
  }
});

test('a 1 MB module: drawn as it scrolls, and how fast it shows (reported)', async () => {
  const big = path.join(work, 'big.o');
  assert.equal(spawnSync(GENBENCH, ['realistic', 'big', '1M', big]).status, 0);
  // The tab a module opens in is the tab shown: one that is not timed.
  await Show('module.o', 'json');
  await page.setInputFiles('#picker', [big]);
  await page.waitForFunction(() => window.skarvelPage.modulePaths().some((m) => m.path === 'big.o'));
  const figures = [];
  for (const [tab, options] of [['summary', ['--summary']], ['source', ['--source']], ['listing', ['--annotate']]]) {
    // Each tab timed from its click on an idle page: the module is open,
    // nothing else is being worked on.
    await Show('big.o', tab === 'summary' ? 'json' : 'summary');
    await page.waitForFunction(() => window.skarvelPage.idle());
    const shown = await Show('big.o', tab);
    const native = Native([...options, 'big.o']);
    assert.equal(shown.text, native.stdout, `${tab} of big.o`);
    const timing = await page.evaluate((t) => window.skarvelPage.timings().filter((x) => x.tab === t && x.path === 'big.o').pop(), tab);
    const status = native.status === 0 ? '' : ` (exit status ${native.status}: ${native.stderr.split('\n')[0]})`;
    figures.push(`${tab}: shown ${timing.shown.toFixed(0)} ms after the click, ${timing.tool.toFixed(0)} ms of it in skarvel; ${native.stdout.length} bytes of text${status}`);
    if (tab === 'listing') {
      // Only the rows in sight are in the document.
      const rows = await page.locator('#view .row').count();
      assert.ok(shown.text.split('\n').length > 10000 && rows < 200, `${rows} rows drawn`);
      await page.locator('#view').evaluate((box) => { box.scrollTop = box.scrollHeight / 2; });
      await page.waitForFunction(() => Number(document.querySelector('#view .row')?.dataset.line) > 1000);
      const first = Number(await page.locator('#view .row').first().getAttribute('data-line'));
      assert.equal(await page.locator('#view .row').first().textContent(), shown.text.split('\n')[first].replace(/^$/, ' '));
    }
  }
  // The source of its largest body alone: the source tab's first choice
  // after every body.
  await Show('big.o', 'summary');
  await page.click('#tabs button[data-tab=source]');
  await page.waitForFunction(() => window.skarvelPage.idle());
  const largest = await page.locator('#body-choice option').nth(1);
  const [label, value] = [await largest.textContent(), await largest.getAttribute('value')];
  await page.selectOption('#body-choice', value);
  await page.waitForFunction((v) => document.body.dataset.shown?.endsWith(`source${v}`), value);
  await page.waitForFunction(() => window.skarvelPage.idle());
  const body = await page.evaluate(() => window.skarvelPage.shownText());
  const bodyNative = Native(['--source', ...JSON.parse(value), 'big.o']);
  assert.equal(body, bodyNative.stdout);
  const bodyTiming = await page.evaluate(() => window.skarvelPage.timings().filter((x) => x.tab === 'source').pop());
  figures.push(`source of the largest body, ${label}: shown ${bodyTiming.shown.toFixed(0)} ms after the choice, ${bodyTiming.tool.toFixed(0)} ms of it in skarvel; ${bodyNative.stdout.length} bytes of text`);
  await page.selectOption('#body-choice', '');
  const report = `1 MB module (${readFileSync(big).length} bytes), Chromium headless:\n${figures.map((f) => `  ${f}`).join('\n')}\n`;
  writeFileSync(path.join(ARTIFACTS, 'timings.txt'), report);
  console.log(report);
});

test('the page works from a static web host too', async () => {
  // A plain static server on the loopback address, serving build/web/.
  const root = path.dirname(PAGE);
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const served = [];
  const server = createServer((request, response) => {
    served.push(request.url);
    const name = path.basename(new URL(request.url, 'http://localhost').pathname) || 'index.html';
    try {
      const body = readFileSync(path.join(root, name));
      response.writeHead(200, { 'content-type': types[path.extname(name)] ?? 'application/octet-stream' });
      response.end(body);
    } catch (error) {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const hosted = await browser.newPage();
  const failures = [];
  hosted.on('pageerror', (error) => failures.push(error.message));
  try {
    await hosted.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await hosted.setInputFiles('#picker', [path.join(work, 'mod.wad')]);
    await hosted.locator('#modules button', { hasText: '==> mod.wad:MAP01/BEHAVIOR <==' }).click();
    await hosted.click('#tabs button[data-tab=listing]');
    await hosted.waitForFunction(() => document.body.dataset.shown?.startsWith('listing:'));
    const text = await hosted.evaluate(() => window.skarvelPage.shownText());
    assert.equal(text, Native(['--annotate', 'mod.wad:MAP01/BEHAVIOR']).stdout);
    assert.deepEqual(served.sort(), ['/app.js', '/engine.js', '/index.html', '/style.css']);
    assert.deepEqual(failures, []);
  } finally {
    await hosted.close();
    server.close();
  }
});

test('nothing but the page\'s own files was requested, and no script failed', () => {
  const pageDir = pathToFileURL(path.dirname(PAGE)).href + '/';
  const foreign = requests.filter((url) => !url.startsWith(pageDir) && !url.startsWith('blob:') && !url.startsWith('data:'));
  assert.deepEqual(foreign, []);
  assert.deepEqual(pageErrors, []);
});
