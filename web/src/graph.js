// The control-flow graph of a body: skarvel --cfg writes Graphviz's DOT
// text, the worker lays it out into SVG, and the SVG is brought into the
// page through the SVG parser and a list of allowed elements and
// attributes. The labels in it come from the file: no script, event
// handler or outside reference may come with them.

const ELEMENTS = new Set([
  'svg', 'g', 'title', 'path', 'polygon', 'polyline', 'ellipse', 'circle', 'rect', 'line', 'text',
  'tspan', 'defs', 'desc',
]);
const ATTRIBUTES = new Set([
  'width', 'height', 'viewBox', 'transform', 'class', 'id', 'd', 'points', 'cx', 'cy', 'rx', 'ry',
  'r', 'x', 'y', 'x1', 'y1', 'x2', 'y2', 'fill', 'stroke', 'stroke-width', 'stroke-dasharray',
  'font-family', 'font-size', 'font-weight', 'font-style', 'text-anchor', 'preserveAspectRatio',
  'xmlns', 'fill-opacity', 'stroke-opacity', 'opacity',
]);

// The DOT documents in a text (skarvel --cfg writes one per body), each
// with the name its first line gives it.
export function DotGraphs(text) {
  const start = /^\s*(?:strict\s+)?(?:di)?graph\b\s*("(?:[^"\\]|\\.)*"|[A-Za-z0-9_.]*)/gm;
  const starts = [];
  let match;
  while ((match = start.exec(text)) !== null) {
    const quoted = match[1].startsWith('"');
    starts.push({ at: match.index, name: quoted ? match[1].slice(1, -1).replace(/\\(.)/g, '$1') : match[1] });
  }
  return starts.map((graph, i) => ({
    name: graph.name,
    dot: text.slice(graph.at, i + 1 < starts.length ? starts[i + 1].at : text.length),
  }));
}

function Clean(source, target) {
  for (const child of source.childNodes) {
    if (child.nodeType === Node.TEXT_NODE) {
      target.append(document.createTextNode(child.textContent));
      continue;
    }
    if (child.nodeType !== Node.ELEMENT_NODE) continue;
    const name = child.localName;
    if (name === 'a') {
      // A node's link (Graphviz's URL attribute) is dropped, its drawing kept.
      Clean(child, target);
      continue;
    }
    if (!ELEMENTS.has(name)) continue;
    const copy = document.createElementNS('http://www.w3.org/2000/svg', name);
    for (const attribute of child.attributes) {
      if (ATTRIBUTES.has(attribute.name) && !/url\s*\(/i.test(attribute.value)) copy.setAttribute(attribute.name, attribute.value);
    }
    Clean(child, copy);
    target.append(copy);
  }
}

// The SVG element of Graphviz's output, rebuilt from allowed parts only.
export function SafeSvg(svgText) {
  const parsed = new DOMParser().parseFromString(svgText, 'image/svg+xml');
  const root = parsed.documentElement;
  if (root.localName !== 'svg') return null;
  const holder = document.createElementNS('http://www.w3.org/2000/svg', 'g');
  Clean({ childNodes: [root] }, holder);
  return holder.firstChild;
}
