// Names in a tab's text as links. The names come from the module's JSON
// document (skarvel --json): its functions, named scripts and strings; the
// labels (L1, L2, ...) of the annotated listing are found in the text,
// where each body has its own. A name links to where the text defines it
// (a function's or script's header line, a label's own line); at its
// definition, and for a string, it lists where the text uses it.
//
// Nothing here is told how a tab lays out its text, so that the tabs of
// modes added later link the same way: a definition is the first line that
// begins at the left margin and holds the name (for a function, followed
// by an opening parenthesis).

// The names of a module's JSON document, as lists (they cross from the
// worker to the page); NameSets makes them quick to look up.
export function NamesOfModule(documentText) {
  // `bodies`: each function and script, for the source tab's choice of one
  // (skarvel --function NAME, --script N or NAME), with its size.
  const names = { functions: [], scripts: [], strings: [], bodies: [] };
  let module;
  try {
    module = JSON.parse(documentText);
  } catch (error) {
    return names;
  }
  if (module === null || typeof module !== 'object') return names;
  const list = (value) => (Array.isArray(value) ? value : []);
  for (const fn of list(module.functions)) if (typeof fn?.name === 'string' && fn.name !== '') names.functions.push(fn.name);
  for (const script of list(module.scripts)) if (typeof script?.name === 'string') names.scripts.push(script.name);
  for (const string of list(module.strings)) if (typeof string?.text === 'string') names.strings.push(string.text);
  for (const fn of list(module.functions)) {
    if (typeof fn?.name !== 'string' || fn.name === '' || fn.imported) continue;
    names.bodies.push({ label: `function ${fn.name}`, options: ['--function', fn.name], size: list(fn.instructions).length });
  }
  for (const script of list(module.scripts)) {
    const key = typeof script?.name === 'string' ? script.name : String(script?.number);
    const label = typeof script?.name === 'string' ? `script "${script.name}"` : `script ${script?.number}`;
    names.bodies.push({ label, options: ['--script', key], size: list(script?.instructions).length });
  }
  return names;
}

export function NameSets(names) {
  return {
    functions: new Set(names.functions),
    scripts: new Set(names.scripts),
    strings: new Set(names.strings),
    bodies: names.bodies,
  };
}

const WORD = /[A-Za-z_][A-Za-z0-9_]*/y;
const QUOTED = /"((?:[^"\\]|\\.)*)"/y;
const LABEL = /^L[0-9]+$/;

// Per text: which body each line is in (a body opens with a line "{"), and
// where each label and name is defined, worked out on first use.
export function IndexText(lines) {
  const body = new Int32Array(lines.length);
  const labels = new Map(); // "body:L3" -> line
  let current = -1;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (line.startsWith('{')) current++;
    body[i] = current;
    if (line.length > 1 && line[0] === 'L' && line.endsWith(':')) {
      const label = line.slice(0, -1);
      if (LABEL.test(label)) labels.set(`${current}:${label}`, i);
    }
  }
  return { lines, body, labels, definitions: new Map() };
}

function TokenKind(names, word) {
  if (names.functions.has(word)) return 'function';
  return undefined;
}

// The pieces of one row of a line: plain text and links, with the matches
// of `query` marked.
export function Decorate(index, names, query, text, line) {
  const pieces = [];
  let plain = '';
  const flush = () => {
    if (plain !== '') pieces.push(...MarkMatches(plain, query));
    plain = '';
  };
  let at = 0;
  while (at < text.length) {
    const c = text.charCodeAt(at);
    let token;
    let kind;
    let length = 0;
    if (c === 34) {
      QUOTED.lastIndex = at;
      const quoted = QUOTED.exec(text);
      if (quoted !== null) {
        length = quoted[0].length;
        if (names.strings.has(quoted[1])) kind = 'string';
        else if (names.scripts.has(quoted[1])) kind = 'script';
        token = quoted[0];
      }
    } else if ((c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95) {
      const before = at > 0 ? text.charCodeAt(at - 1) : 32;
      if (!(before >= 48 && before <= 57)) {
        WORD.lastIndex = at;
        const word = WORD.exec(text);
        length = word[0].length;
        token = word[0];
        kind = TokenKind(names, token);
        if (kind === undefined && LABEL.test(token) && index.labels.has(`${index.body[line]}:${token}`)) kind = 'label';
      }
    }
    if (length === 0) {
      plain += text[at];
      at++;
      continue;
    }
    if (kind === undefined) {
      plain += text.slice(at, at + length);
    } else {
      flush();
      pieces.push({ text: text.slice(at, at + length), kind: `link ${kind}`, token: `${kind}\u0000${token}` });
    }
    at += length;
  }
  flush();
  return pieces;
}

function MarkMatches(text, query) {
  if (query === '') return [{ text }];
  const pieces = [];
  const lower = text.toLowerCase();
  let at = 0;
  for (;;) {
    const found = lower.indexOf(query, at);
    if (found < 0) break;
    if (found > at) pieces.push({ text: text.slice(at, found) });
    pieces.push({ text: text.slice(found, found + query.length), kind: 'match' });
    at = found + query.length;
  }
  if (at < text.length) pieces.push({ text: text.slice(at) });
  return pieces;
}

function Occurs(line, token) {
  let at = line.indexOf(token);
  while (at >= 0) {
    const before = at > 0 ? line[at - 1] : ' ';
    const after = line[at + token.length] ?? ' ';
    const word = (ch) => /[A-Za-z0-9_]/.test(ch);
    if (token.startsWith('"') || (!word(before) && !word(after))) return true;
    at = line.indexOf(token, at + 1);
  }
  return false;
}

// The line that defines the token, or -1.
export function Definition(index, kind, token, line) {
  if (kind === 'label') return index.labels.get(`${index.body[line]}:${token}`) ?? -1;
  if (kind === 'string') return -1;
  const key = `${kind}\u0000${token}`;
  if (index.definitions.has(key)) return index.definitions.get(key);
  let found = -1;
  for (let i = 0; i < index.lines.length && found < 0; i++) {
    const text = index.lines[i];
    if (text === '' || text[0] === ' ' || text[0] === '\t' || text.startsWith('//')) continue;
    if (kind === 'function' ? Occurs(text, token) && text.includes(`${token}(`) : Occurs(text, token)) found = i;
  }
  index.definitions.set(key, found);
  return found;
}

// Every line that holds the token (for a label, in its own body), but its
// definition.
export function Uses(index, kind, token, line) {
  const uses = [];
  const definition = Definition(index, kind, token, line);
  const body = index.body[line];
  for (let i = 0; i < index.lines.length; i++) {
    if (i === definition) continue;
    if (kind === 'label' && index.body[i] !== body) continue;
    if (Occurs(index.lines[i], token)) uses.push(i);
  }
  return uses;
}
