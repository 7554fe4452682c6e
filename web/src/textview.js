// A text of any length in a scrolling box, drawn as it scrolls: only the
// rows in sight (and a few around them) are in the document, so a listing
// of a million lines opens as fast as one of ten. Every row has the same
// height; a line longer than ROW_CHARS is shown as several rows, so that
// one huge line (a JSON document is one) is drawn piece by piece too.
//
// Text from a file only ever reaches the document as text nodes.

const ROW_HEIGHT = 18; // px; style.css gives .row the same height
const ROW_CHARS = 4000;
const OVERSCAN = 30;

export function CreateTextView(box, decorate) {
  const spacer = document.createElement('div');
  spacer.className = 'spacer';
  const rowsBox = document.createElement('div');
  rowsBox.className = 'rows';
  spacer.append(rowsBox);
  box.replaceChildren(spacer);
  const view = {
    box,
    lines: [],
    rows: [], // { line, start, end }
    firstRowOfLine: [],
    decorate,
    flashLine: -1,
    drawn: '',
  };
  box.addEventListener('scroll', () => Schedule(view));
  new ResizeObserver(() => Schedule(view)).observe(box);
  return view;
}

// Shows `text`, from its top.
export function ShowText(view, text) {
  const lines = text.split('\n');
  // A last line feed ends the last line; it opens no empty one.
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  view.text = text;
  view.lines = lines;
  view.rows = [];
  view.firstRowOfLine = new Array(lines.length);
  let widest = 0;
  for (let line = 0; line < lines.length; line++) {
    const length = lines[line].length;
    view.firstRowOfLine[line] = view.rows.length;
    let start = 0;
    do {
      const end = Math.min(length, start + ROW_CHARS);
      view.rows.push({ line, start, end });
      widest = Math.max(widest, end - start);
      start = end;
    } while (start < length);
  }
  const spacer = view.box.firstChild;
  spacer.style.height = `${view.rows.length * ROW_HEIGHT}px`;
  spacer.style.width = `calc(${widest + 2}ch + 4em)`;
  view.flashLine = -1;
  view.box.scrollTop = 0;
  view.box.scrollLeft = 0;
  Draw(view, true);
}

export function Redraw(view) {
  Draw(view, true);
}

function Schedule(view) {
  if (view.pending) return;
  view.pending = true;
  requestAnimationFrame(() => {
    view.pending = false;
    Draw(view, false);
  });
}

export function VisibleLines(view) {
  const first = Math.floor(view.box.scrollTop / ROW_HEIGHT);
  const last = Math.min(view.rows.length, first + Math.ceil(view.box.clientHeight / ROW_HEIGHT) + 1);
  if (view.rows.length === 0) return { first: 0, last: -1 };
  return { first: view.rows[Math.min(first, view.rows.length - 1)].line, last: view.rows[last - 1].line };
}

function Draw(view, force) {
  const rowCount = view.rows.length;
  const top = Math.floor(view.box.scrollTop / ROW_HEIGHT);
  const inSight = Math.ceil(view.box.clientHeight / ROW_HEIGHT) + 1;
  const first = Math.max(0, top - OVERSCAN);
  const last = Math.min(rowCount, top + inSight + OVERSCAN);
  const key = `${first}:${last}`;
  if (!force && key === view.drawn) return;
  view.drawn = key;
  const rowsBox = view.box.firstChild.firstChild;
  const fragment = document.createDocumentFragment();
  for (let index = first; index < last; index++) {
    const row = view.rows[index];
    const element = document.createElement('div');
    element.className = row.line === view.flashLine ? 'row flash' : 'row';
    element.style.top = `${index * ROW_HEIGHT}px`;
    element.dataset.line = String(row.line);
    const whole = view.lines[row.line];
    const text = row.start === 0 && row.end === whole.length ? whole : whole.slice(row.start, row.end);
    for (const piece of view.decorate(text, row.line)) {
      if (piece.kind === undefined) {
        element.append(document.createTextNode(piece.text));
        continue;
      }
      const span = document.createElement('span');
      span.className = piece.kind;
      span.textContent = piece.text;
      if (piece.token !== undefined) {
        span.dataset.token = piece.token;
        span.dataset.line = String(row.line);
      }
      element.append(span);
    }
    if (text === '') element.append(document.createTextNode(' '));
    fragment.append(element);
  }
  rowsBox.replaceChildren(fragment);
}

// Scrolls line `line` into the upper part of the box and marks it.
export function GoToLine(view, line) {
  if (line < 0 || line >= view.lines.length) return;
  view.flashLine = line;
  const row = view.firstRowOfLine[line];
  view.box.scrollTop = Math.max(0, row * ROW_HEIGHT - view.box.clientHeight / 3);
  Draw(view, true);
}
