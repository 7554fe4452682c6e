// The page: files in, a module list, and one tab per mode of skarvel. The
// worker does all reading and listing; this side only draws.

import { CreateTextView, ShowText, GoToLine, Redraw } from './textview.js';
import { NameSets, IndexText, Decorate, Definition, Uses } from './links.js';
import { DotGraphs, SafeSvg } from './graph.js';

/* global SKARVEL_WORKER_SOURCE */

// Each tab is the console tool run with these options on the module.
const TABS = [
  { id: 'summary', title: 'Summary', options: ['--summary'] },
  { id: 'source', title: 'Source', options: ['--source'] },
  { id: 'listing', title: 'Annotated listing', options: ['--annotate'] },
  { id: 'json', title: 'JSON', options: ['--json'] },
  { id: 'findings', title: 'Findings', options: ['--check'] },
  { id: 'graph', title: 'Graph', options: ['--cfg'] },
];

const $ = (id) => document.getElementById(id);
const decoder = new TextDecoder();

const state = {
  files: [],        // { id, name, kind, modules: [...] }
  module: null,     // the module shown
  tab: 'summary',
  results: new Map(), // "file/module/tab" -> { status, text, errors, milliseconds }
  names: new Map(),   // "file/module" -> names of the module
  index: null,        // IndexText of the text shown
  query: '',
  history: [],
  timings: [],        // { tab, path, tool, shown } milliseconds, for the tests and the status line
  graphBody: new Map(), // "file/module/graph" -> the body whose graph is shown
};

// ---------------------------------------------------------------------------
// The worker, made from its inlined source: Chromium makes no worker from a
// script file of a page opened from file://, but one from a Blob it does.

const worker = new Worker(URL.createObjectURL(new Blob([SKARVEL_WORKER_SOURCE], { type: 'text/javascript' })));
const waiting = new Map();
let serial = 0;
worker.onmessage = (event) => {
  const { serial: id, answer, failure } = event.data;
  const promise = waiting.get(id);
  waiting.delete(id);
  if (failure !== undefined) promise.reject(new Error(failure));
  else promise.resolve(answer);
};
function Ask(kind, request, transfer = []) {
  serial++;
  const id = serial;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ serial: id, kind, request }, transfer);
  });
}

// ---------------------------------------------------------------------------
// Files in.

async function OpenFiles(fileList) {
  for (const file of fileList) {
    const id = state.files.length;
    const entry = { id, name: file.name, kind: 'reading', modules: [] };
    state.files.push(entry);
    DrawModules();
    Status(`Reading ${file.name}…`);
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const answer = await Ask('open', { id, name: file.name, bytes }, [bytes.buffer]);
      entry.kind = answer.kind;
      entry.modules = answer.modules;
      if (answer.dir !== undefined) entry.whole = { dir: answer.dir, arg: new TextEncoder().encode(answer.name), path: answer.name };
      if (answer.modules.length === 0) entry.modules = [{ path: file.name, error: `no object module in ${file.name}` }];
    } catch (error) {
      entry.kind = 'failed';
      entry.modules = [{ path: file.name, error: error.message }];
    }
    DrawModules();
    Status('');
    const first = entry.modules.find((m) => m.dir !== undefined);
    if (state.module === null && first !== undefined) SelectModule(entry, first);
  }
}

function DrawModules() {
  const list = $('modules');
  const items = [];
  for (const file of state.files) {
    const heading = document.createElement('li');
    heading.className = 'file';
    heading.textContent = file.name;
    items.push(heading);
    for (const module of file.modules) {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      // The line skarvel writes before each module of an archive.
      button.textContent = `==> ${module.path} <==`;
      item.append(button);
      if (module.dir !== undefined) {
        item.className = 'module';
        button.addEventListener('click', () => SelectModule(file, module));
        if (state.module !== null && state.module.module === module) button.className = 'selected';
      } else {
        // A member that could not be read, or that skarvel passed over:
        // its line from skarvel.
        item.className = module.error !== undefined ? 'module broken' : 'module passed';
        button.disabled = true;
        const reason = document.createElement('div');
        reason.className = 'reason';
        reason.textContent = module.error ?? module.note;
        item.append(reason);
      }
      items.push(item);
    }
  }
  list.replaceChildren(...items);
  $('empty').hidden = state.files.length > 0;
}

// ---------------------------------------------------------------------------
// Tabs.

// The findings tab may check the whole file instead of the module: every
// module of a WAD or PK3 taken as one mod, as `skarvel --check mod.pk3`.
function WholeFile(tab) {
  return tab === 'findings' && $('wholefile').checked && state.module.file.whole !== undefined;
}

function Key(tab) {
  const { file, module } = state.module;
  const body = tab === 'source' ? $('body-choice').value : '';
  return WholeFile(tab) ? `${file.id}/file/${tab}` : `${file.id}/${file.modules.indexOf(module)}/${tab}${body}`;
}

// The source tab may show one body: skarvel --source --script N (or
// --function NAME).
function BodyOptions(tab) {
  if (tab !== 'source' || $('body-choice').value === '') return [];
  return JSON.parse($('body-choice').value);
}

async function RunTab(tab) {
  const key = Key(tab);
  if (state.results.has(key)) return state.results.get(key);
  const input = WholeFile(tab) ? state.module.file.whole : state.module.module;
  const options = [...TABS.find((t) => t.id === tab).options, ...BodyOptions(tab)];
  const answer = await Ask('run', { dir: input.dir, options, arg: input.arg });
  const result = {
    status: answer.status,
    text: decoder.decode(answer.output),
    errors: decoder.decode(answer.errors),
    milliseconds: answer.milliseconds,
  };
  if (answer.names !== undefined) state.names.set(key.slice(0, key.lastIndexOf('/')), NameSets(answer.names));
  if (answer.names !== undefined) DrawBodyChoice();
  state.results.set(key, result);
  return result;
}

// The bodies of the module shown, for the source tab; the largest first
// after "every body".
function DrawBodyChoice() {
  const choice = $('body-choice');
  const names = CurrentNames();
  const every = document.createElement('option');
  every.value = '';
  every.textContent = 'every body';
  const options = [every];
  for (const body of [...(names?.bodies ?? [])].sort((a, b) => b.size - a.size).slice(0, 5000)) {
    const option = document.createElement('option');
    option.value = JSON.stringify(body.options);
    option.textContent = `${body.label} (${body.size} instructions)`;
    options.push(option);
  }
  choice.replaceChildren(...options);
  choice.value = '';
}

function SelectModule(file, module) {
  state.module = { file, module };
  $('body-choice').replaceChildren();
  if (CurrentNames() !== null) DrawBodyChoice();
  state.history = [];
  DrawModules();
  ShowTab(state.tab);
  // The names for the links, from the module's JSON document.
  const namesKey = `${file.id}/${file.modules.indexOf(module)}`;
  if (!state.names.has(namesKey)) {
    RunTab('json').then(() => {
      if (state.module !== null && state.module.module === module) Redraw(view);
    });
  }
}

function CommandLine(tab) {
  const input = WholeFile(tab) ? state.module.file.whole : state.module.module;
  const options = [...TABS.find((t) => t.id === tab).options, ...BodyOptions(tab).map((o) => (/^[\w-]+$/.test(o) ? o : JSON.stringify(o)))];
  const path = input.path.startsWith('-') ? `-- ${input.path}` : input.path;
  return `skarvel ${options.join(' ')} ${path}`;
}

async function ShowTab(tab) {
  state.tab = tab;
  $('whole').hidden = tab !== 'findings';
  $('body-choice').hidden = tab !== 'source';
  for (const button of document.querySelectorAll('#tabs button')) {
    button.setAttribute('aria-selected', button.dataset.tab === tab ? 'true' : 'false');
  }
  if (state.module === null) return;
  const shown = state.module;
  const started = performance.now();
  $('command').textContent = CommandLine(tab);
  Status('Working…');
  let result;
  try {
    result = await RunTab(tab);
  } catch (error) {
    result = { status: 1, text: '', errors: `${error.message}\n`, milliseconds: 0 };
  }
  if (state.module !== shown || state.tab !== tab) return;
  $('errors').textContent = result.errors;
  $('errors').hidden = result.errors === '';
  $('exit').textContent = `exit status ${result.status}`;
  state.index = IndexText([]);
  ShowText(view, result.text);
  // The labels of each body are known once the text is in lines.
  state.index = IndexText(view.lines);
  Redraw(view);
  $('uses').hidden = true;
  if (tab === 'graph') await ShowGraph(result);
  else $('graph').hidden = true;
  $('view').hidden = tab === 'graph' && !$('graph').hidden;
  Search(false);
  const milliseconds = performance.now() - started;
  state.timings.push({ tab, path: shown.module.path, tool: result.milliseconds, shown: milliseconds });
  Status(`${TABS.find((t) => t.id === tab).title}: shown in ${milliseconds.toFixed(0)} ms`);
  document.body.dataset.shown = `${tab}:${Key(tab)}`;
}

// The graph tab: one body's graph at a time (a module may have thousands
// of bodies), picked by its name; a block leads to its first instruction
// in the annotated listing.
async function ShowGraph(result) {
  const box = $('graph');
  const graphs = result.status === 0 ? DotGraphs(result.text) : [];
  if (graphs.length === 0) {
    box.hidden = true;
    return;
  }
  const picker = document.createElement('select');
  picker.id = 'body';
  picker.setAttribute('aria-label', 'Body');
  graphs.forEach((graph, index) => {
    const option = document.createElement('option');
    option.value = String(index);
    option.textContent = graph.name;
    picker.append(option);
  });
  const chosen = Math.min(state.graphBody.get(Key('graph')) ?? 0, graphs.length - 1);
  picker.value = String(chosen);
  const figure = document.createElement('figure');
  picker.addEventListener('change', () => {
    state.graphBody.set(Key('graph'), Number(picker.value));
    DrawGraph(figure, graphs[Number(picker.value)].dot);
  });
  box.replaceChildren(picker, figure);
  box.hidden = false;
  await DrawGraph(figure, graphs[chosen].dot);
}

async function DrawGraph(figure, dot) {
  try {
    const { svg } = await Ask('layout', { dot });
    const element = SafeSvg(svg);
    figure.replaceChildren(...(element === null ? [] : [element]));
  } catch (error) {
    figure.textContent = `The graph could not be laid out: ${error.message}`;
  }
  figure.dataset.drawn = String(Number(figure.dataset.drawn ?? 0) + 1);
}

// A block of the graph (node b248 begins at offset 248): its instruction
// in the annotated listing.
async function FollowBlock(node) {
  const title = node.querySelector('title')?.textContent ?? '';
  const match = /^b(\d+)$/.exec(title);
  if (match === null) return;
  await ShowTab('listing');
  const line = view.lines.findIndex((text) => text.startsWith(`${match[1]}:`));
  if (line >= 0) GoToLine(view, line);
}

// ---------------------------------------------------------------------------
// Links and search.

function CurrentNames() {
  if (state.module === null) return null;
  const { file, module } = state.module;
  return state.names.get(`${file.id}/${file.modules.indexOf(module)}`) ?? null;
}

const EMPTY_NAMES = { functions: new Set(), scripts: new Set(), strings: new Set() };

function DecorateRow(text, line) {
  const names = CurrentNames() ?? EMPTY_NAMES;
  return Decorate(state.index, names, state.query, text, line);
}

// A name leads to its definition in the tab shown; a tab that has none
// (the summary or the findings name a function they do not define) leads
// to its definition in the annotated listing. At the definition, and for a
// string, the tab's lines that use it are listed.
async function Follow(target) {
  const [kind, token] = target.dataset.token.split('\u0000');
  const line = Number(target.dataset.line);
  const definition = Definition(state.index, kind, token, line);
  if (definition >= 0 && definition !== line) {
    state.history.push(line);
    GoToLine(view, definition);
    return;
  }
  if (definition < 0 && kind !== 'label' && kind !== 'string' && state.tab !== 'listing') {
    await ShowTab('listing');
    const there = Definition(state.index, kind, token, 0);
    if (there >= 0) GoToLine(view, there);
    else ShowUses(kind, token, 0);
    return;
  }
  ShowUses(kind, token, line);
}

function ShowUses(kind, token, line) {
  const uses = Uses(state.index, kind, token, line);
  const panel = $('uses');
  const heading = document.createElement('h2');
  heading.textContent = `${token}: ${uses.length} ${uses.length === 1 ? 'use' : 'uses'}`;
  const list = document.createElement('ol');
  for (const use of uses.slice(0, 1000)) {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = `${use + 1}: ${view.lines[use].trim().replace(/\s+/g, ' ').slice(0, 120)}`;
    button.addEventListener('click', () => {
      state.history.push(line);
      GoToLine(view, use);
    });
    item.append(button);
    list.append(item);
  }
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'close';
  close.textContent = 'Close';
  close.addEventListener('click', () => {
    panel.hidden = true;
  });
  panel.replaceChildren(heading, list, close);
  panel.hidden = false;
}

function Back() {
  if (state.history.length > 0) GoToLine(view, state.history.pop());
}

// The lines that hold the query, and the next one after the line in sight.
function Search(step) {
  state.query = $('search').value.toLowerCase();
  const count = $('matches');
  if (state.query === '') {
    count.textContent = '';
    Redraw(view);
    return;
  }
  const matches = [];
  view.lines.forEach((text, line) => {
    if (text.toLowerCase().includes(state.query)) matches.push(line);
  });
  count.textContent = `${matches.length} ${matches.length === 1 ? 'line' : 'lines'}`;
  if (step && matches.length > 0) {
    const from = view.flashLine;
    const next = matches.find((line) => line > from) ?? matches[0];
    GoToLine(view, next);
    count.textContent = `${matches.indexOf(next) + 1} of ${matches.length} lines`;
  } else {
    Redraw(view);
  }
}

function Status(text) {
  $('status').textContent = text;
}

// ---------------------------------------------------------------------------

const view = CreateTextView($('view'), DecorateRow);

for (const tab of TABS) {
  const button = document.createElement('button');
  button.type = 'button';
  button.role = 'tab';
  button.dataset.tab = tab.id;
  button.textContent = tab.title;
  button.addEventListener('click', () => ShowTab(tab.id));
  $('tabs').append(button);
}
ShowTab(state.tab);

$('view').addEventListener('click', (event) => {
  const target = event.target.closest('.link');
  if (target !== null) Follow(target);
});
$('graph').addEventListener('click', (event) => {
  const node = event.target.closest('g.node');
  if (node !== null) FollowBlock(node);
});
$('back').addEventListener('click', Back);
$('wholefile').addEventListener('change', () => ShowTab(state.tab));
$('body-choice').addEventListener('change', () => ShowTab(state.tab));
$('search').addEventListener('input', () => Search(false));
$('search').addEventListener('keydown', (event) => {
  if (event.key === 'Enter') Search(true);
});
$('picker').addEventListener('change', (event) => OpenFiles([...event.target.files]));
document.addEventListener('keydown', (event) => {
  if (event.altKey && event.key === 'ArrowLeft') Back();
  if ((event.ctrlKey || event.metaKey) && event.key === 'f' && state.module !== null) {
    event.preventDefault();
    $('search').focus();
  }
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  OpenFiles([...event.dataTransfer.files]);
});

// What the browser tests read: the text and the timings of the tab shown.
window.skarvelPage = {
  shownText: () => view.text ?? '',
  shownErrors: () => $('errors').textContent,
  modulePaths: () =>
    state.files.flatMap((file) => file.modules.map((m) => ({ path: m.path, error: m.error ?? null, note: m.note ?? null }))),
  timings: () => state.timings,
  idle: () => waiting.size === 0,
};
