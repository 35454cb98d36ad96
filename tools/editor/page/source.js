// Edits of the effect source TEXT that keep what a person wrote: comments, key order,
// their own line breaks. jsonc-parser finds where things are and applies the edits;
// the placing of new keys (schema order, the text's own indent step, one line when short) is ours.
import * as jsonc from './vendor/jsonc-parser/lib/esm/main.js';

export const parseOptions = {disallowComments: false, allowTrailingComma: false, allowEmptyContent: false};

export function parse(text) {
  const errors = [];
  const value = jsonc.parse(text, errors, parseOptions);
  return {value, errors};
}

// The first parse error as {line, column, message} (1-based), or null.
export function firstError(text) {
  const errors = [];
  jsonc.parse(text, errors, parseOptions);
  if (!errors.length) return null;
  const e = errors[0];
  const before = text.slice(0, e.offset);
  const line = before.split('\n').length;
  const column = e.offset - before.lastIndexOf('\n');
  return {line, column, message: jsonc.printParseErrorCode(e.error)};
}

function tree(text) {
  return jsonc.parseTree(text, [], parseOptions);
}

export function nodeAt(text, path) {
  return jsonc.findNodeAtLocation(tree(text), path);
}

// Every comment of a text, in order (for "this save drops these comments").
export function comments(text) {
  const scanner = jsonc.createScanner(text, false);
  const found = [];
  for (let kind = scanner.scan(); kind !== jsonc.SyntaxKind.EOF; kind = scanner.scan()) {
    if (kind === jsonc.SyntaxKind.LineCommentTrivia || kind === jsonc.SyntaxKind.BlockCommentTrivia)
      found.push(scanner.getTokenValue().trim());
  }
  return found;
}

// Comments of `before` that `after` no longer has (a multiset difference).
export function lostComments(before, after) {
  const left = new Map();
  for (const c of comments(after)) left.set(c, (left.get(c) || 0) + 1);
  const lost = [];
  for (const c of comments(before)) {
    const n = left.get(c) || 0;
    if (n) left.set(c, n - 1);
    else lost.push(c);
  }
  return lost;
}

// --- Layout of new values ------------------------------------------------------------

function isScalar(v) {
  return v === null || typeof v !== 'object';
}

export function number(v) {
  if (!Number.isFinite(v)) return String(v);
  // Sums and steps give binary fractions (0.30000000000000004): written as people type
  // them. 15 digits keep every number a person types (123456789, 0.123456789) as typed.
  const r = Number.parseFloat(v.toPrecision(15));
  return String(Object.is(r, -0) ? 0 : r);
}

function scalar(v) {
  if (typeof v !== 'number') return JSON.stringify(v);
  // JSON has no Infinity or NaN: a source holding one would no longer parse.
  if (!Number.isFinite(v)) throw new RangeError(`${v} is not a number a source can hold`);
  return number(v);
}

function oneLine(v) {
  if (isScalar(v)) return scalar(v);
  if (Array.isArray(v)) return '[' + v.map(oneLine).join(', ') + ']';
  return (
    '{' +
    Object.keys(v)
      .map((k) => JSON.stringify(k) + ': ' + oneLine(v[k]))
      .join(', ') +
    '}'
  );
}

function flat(v) {
  // Short values of scalars (and arrays of scalars) stay on one line, as people write them.
  if (isScalar(v)) return true;
  const items = Array.isArray(v) ? v : Object.values(v);
  return items.every((x) => isScalar(x) || (Array.isArray(x) && x.every(isScalar)));
}

// The text's own indent step: its lines' least indentation (a tab when it indents with
// tabs), two spaces when nothing is indented.
export function indentUnit(text) {
  let least = null;
  for (const m of text.matchAll(/\n([ \t]+)\S/g)) {
    if (m[1][0] === '\t') return '\t';
    if (least === null || m[1].length < least.length) least = m[1];
  }
  return least || '  ';
}

// The text of a value on a line indented by `indent` (its whitespace), the value itself
// starting at `column`; nested lines are indented a `unit` more each.
export function layout(v, indent = '', forceLines = false, column = indent.length, unit = '  ') {
  if (typeof indent === 'number') indent = ' '.repeat(indent);
  const one = oneLine(v);
  if (!forceLines && flat(v) && one.length + column <= 78) return one;
  if (isScalar(v)) return one;
  const pad = indent + unit;
  if (Array.isArray(v)) {
    if (!v.length) return '[]';
    return '[\n' + v.map((x) => pad + layout(x, pad, isNode(x), pad.length, unit)).join(',\n') + '\n' + indent + ']';
  }
  const keys = Object.keys(v);
  if (!keys.length) return '{}';
  return (
    '{\n' +
    keys
      .map(
        (k) =>
          pad + JSON.stringify(k) + ': ' + layout(v[k], pad, false, pad.length + JSON.stringify(k).length + 2, unit),
      )
      .join(',\n') +
    '\n' +
    indent +
    '}'
  );
}

function isNode(v) {
  return v && typeof v === 'object' && !Array.isArray(v) && ('render' in v || 'children' in v || 'name' in v);
}

// --- Positions -------------------------------------------------------------------------

function lineStart(text, offset) {
  return text.lastIndexOf('\n', offset - 1) + 1;
}

function lineEnd(text, offset) {
  const n = text.indexOf('\n', offset);
  return n < 0 ? text.length : n;
}

function indentAt(text, offset) {
  const start = lineStart(text, offset);
  return /^[ \t]*/.exec(text.slice(start))[0];
}

function startsLine(text, offset) {
  return /^[ \t]*$/.test(text.slice(lineStart(text, offset), offset));
}

// After a value at `end`: spaces, an optional comma, spaces, an optional comment that ends
// on this line. Returns {comma (offset or -1), eol (true when nothing else follows on the
// line), to (the offset after all of it)}.
function tail(text, end) {
  let i = end;
  const skip = () => {
    while (i < text.length && (text[i] === ' ' || text[i] === '\t')) i++;
  };
  skip();
  let comma = -1;
  if (text[i] === ',') {
    comma = i;
    i++;
    skip();
  }
  if (text.startsWith('//', i)) {
    i = lineEnd(text, i);
    if (text[i - 1] === '\r') i--; // the line ends in \r\n: what follows goes before both
  } else if (text.startsWith('/*', i)) {
    const close = text.indexOf('*/', i + 2);
    if (close >= 0 && text.slice(i, close).indexOf('\n') < 0) {
      i = close + 2;
      skip();
    }
  }
  const eol = i >= text.length || text[i] === '\n' || text[i] === '\r';
  return {comma, eol, to: i};
}

// New text is laid out with \n: a text whose lines end in \r\n gets \r\n in it too.
function apply(text, edits) {
  if (text.includes('\r\n')) edits = edits.map((e) => ({...e, content: e.content.replace(/\r?\n/g, '\r\n')}));
  return jsonc.applyEdits(text, edits);
}

// Insert `item` (text of a property "key": value, or of an array element) as child number
// `index` of the container node.
function insertItem(text, container, index, item, itemIndent) {
  const kids = container.children || [];
  const multi = text.slice(container.offset, container.offset + container.length).includes('\n');
  if (!kids.length) {
    const inner = text.slice(container.offset + 1, container.offset + container.length - 1);
    if (multi || item.includes('\n')) {
      const base = indentAt(text, container.offset);
      const pad = itemIndent != null ? itemIndent : base + indentUnit(text);
      // Keep comments that sat inside the empty container.
      const kept = inner.trim() ? '\n' + pad + inner.trim() : '';
      return apply(text, [
        {offset: container.offset + 1, length: container.length - 2, content: kept + '\n' + pad + item + '\n' + base},
      ]);
    }
    return apply(text, [{offset: container.offset + 1, length: container.length - 2, content: item}]);
  }
  const valueOf = (k) => k; // property nodes and elements both span their own text
  if (index > 0) {
    const prev = valueOf(kids[index - 1]);
    const prevEnd = prev.offset + prev.length;
    const t = tail(text, prevEnd);
    const hasNext = index < kids.length;
    if (multi && t.eol) {
      const pad = indentAt(text, prev.offset);
      const edits = [];
      if (!hasNext && t.comma < 0) edits.push({offset: prevEnd, length: 0, content: ','});
      edits.push({offset: t.to, length: 0, content: '\n' + pad + item + (hasNext ? ',' : '')});
      return apply(text, edits);
    }
    if (t.comma >= 0) return apply(text, [{offset: t.comma + 1, length: 0, content: ' ' + item + ','}]);
    return apply(text, [{offset: prevEnd, length: 0, content: ', ' + item}]);
  }
  const next = kids[0];
  if (multi && startsLine(text, next.offset)) {
    const pad = indentAt(text, next.offset);
    return apply(text, [{offset: lineStart(text, next.offset), length: 0, content: pad + item + ',\n'}]);
  }
  return apply(text, [{offset: next.offset, length: 0, content: item + ', '}]);
}

// Remove child number `index` of the container, with its own line when it has one.
function removeItem(text, container, index) {
  const kids = container.children;
  const kid = kids[index];
  const end = kid.offset + kid.length;
  const t = tail(text, end);
  const last = index === kids.length - 1;
  if (startsLine(text, kid.offset) && t.eol && kids.length > 1) {
    const from = lineStart(text, kid.offset);
    const to = Math.min(text.length, lineEnd(text, t.to) + 1);
    const edits = [{offset: from, length: to - from, content: ''}];
    if (last) {
      // The one before becomes the last: its comma goes.
      const prev = kids[index - 1];
      const pt = tail(text, prev.offset + prev.length);
      if (pt.comma >= 0) edits.push({offset: pt.comma, length: 1, content: ''});
    }
    return apply(text, edits);
  }
  if (kids.length === 1) {
    return apply(text, [{offset: container.offset + 1, length: container.length - 2, content: ''}]);
  }
  if (!last) {
    return apply(text, [{offset: kid.offset, length: kids[index + 1].offset - kid.offset, content: ''}]);
  }
  const prev = kids[index - 1];
  return apply(text, [{offset: prev.offset + prev.length, length: end - (prev.offset + prev.length), content: ''}]);
}

// --- Edits by path ---------------------------------------------------------------------

// Set the value at `path` (keys and indexes) to `value`; `undefined` removes it.
// `keyOrder(objectPath)` gives the key order of the object at that path, for new keys.
export function set(text, path, value, keyOrder) {
  const root = tree(text);
  const existing = jsonc.findNodeAtLocation(root, path);
  if (value === undefined) {
    if (!existing) return text;
    const parent = existing.parent.type === 'property' ? existing.parent.parent : existing.parent;
    const item = existing.parent.type === 'property' ? existing.parent : existing;
    return removeItem(text, parent, parent.children.indexOf(item));
  }
  const unit = indentUnit(text);
  if (existing) {
    return apply(text, [
      {
        offset: existing.offset,
        length: existing.length,
        content: layout(
          value,
          indentAt(text, existing.offset),
          isNode(value),
          existing.offset - lineStart(text, existing.offset),
          unit,
        ),
      },
    ]);
  }
  // Missing: wrap the value in the objects that are missing too.
  let i = path.length - 1;
  let wrapped = value;
  while (i > 0 && !jsonc.findNodeAtLocation(root, path.slice(0, i))) {
    const k = path[i];
    wrapped = typeof k === 'number' ? [wrapped] : {[k]: wrapped};
    i--;
  }
  const parentPath = path.slice(0, i);
  const key = path[i];
  const parent = jsonc.findNodeAtLocation(root, parentPath);
  if (!parent) throw new Error('the source has no top-level object');
  if (parent.type === 'array') {
    const at = key === -1 || key > parent.children.length ? parent.children.length : key;
    const pad = parent.children[0] ? indentAt(text, parent.children[0].offset) : indentAt(text, parent.offset) + unit;
    return insertItem(text, parent, at, layout(wrapped, pad, isNode(wrapped), pad.length, unit), pad);
  }
  const names = parent.children.map((p) => p.children[0].value);
  const order = keyOrder ? keyOrder(parentPath) : null;
  let at = names.length;
  if (order && order.includes(key)) {
    const rank = order.indexOf(key);
    // After the last existing key that comes before it in the order.
    at = 0;
    names.forEach((n, j) => {
      const r = order.indexOf(n);
      if (r < 0 || r < rank) at = j + 1;
    });
  }
  const pad = parent.children[0] ? indentAt(text, parent.children[0].offset) : indentAt(text, parent.offset) + unit;
  const item =
    JSON.stringify(key) + ': ' + layout(wrapped, pad, false, pad.length + JSON.stringify(key).length + 2, unit);
  return insertItem(text, parent, at, item, pad);
}

// Insert an element into the array at `path` (created when missing) at `index` (-1: end).
export function insert(text, path, index, value, keyOrder) {
  const arr = nodeAt(text, path);
  if (!arr) return set(text, path, [value], keyOrder);
  const at = index < 0 || index > arr.children.length ? arr.children.length : index;
  const unit = indentUnit(text);
  const pad = arr.children[0] ? indentAt(text, arr.children[0].offset) : indentAt(text, arr.offset) + unit;
  return insertItem(text, arr, at, layout(value, pad, isNode(value), pad.length, unit), pad);
}

// Insert a copy of element `index` of the array at `path` right after it, as written.
export function duplicate(text, path, index) {
  const arr = nodeAt(text, path);
  const kid = arr.children[index];
  const copy = text.slice(kid.offset, kid.offset + kid.length);
  return insertItem(text, arr, index + 1, copy, indentAt(text, kid.offset));
}

// Swap elements `index` and `index + 1` of the array at `path`: each keeps its own text and
// comments; the separators between them stay where they are.
export function swap(text, path, index) {
  const arr = nodeAt(text, path);
  const a = arr.children[index];
  const b = arr.children[index + 1];
  const ta = text.slice(a.offset, a.offset + a.length);
  const tb = text.slice(b.offset, b.offset + b.length);
  return apply(text, [
    {offset: a.offset, length: a.length, content: tb},
    {offset: b.offset, length: b.length, content: ta},
  ]);
}

// Remove element `index` of the array at `path`; an array left empty goes with its key
// when `dropEmpty`.
export function removeAt(text, path, index, dropEmpty) {
  const arr = nodeAt(text, path);
  if (dropEmpty && arr.children.length === 1) return set(text, path, undefined);
  return removeItem(text, arr, index);
}

// The text of the value at path, as written.
export function textAt(text, path) {
  const n = nodeAt(text, path);
  return n ? text.slice(n.offset, n.offset + n.length) : null;
}

// 1-based line of the value at a JSON pointer ("/nodes/0/spawn/count"), or 0.
export function lineOf(text, pointer) {
  const path = pointerPath(pointer);
  let n = null;
  while (path.length >= 0) {
    n = nodeAt(text, path);
    if (n || !path.length) break;
    path.pop();
  }
  return n ? text.slice(0, n.offset).split('\n').length : 0;
}

export function pointerPath(pointer) {
  if (!pointer) return [];
  return pointer
    .split('/')
    .slice(1)
    .map((s) => {
      const k = s.replace(/~1/g, '/').replace(/~0/g, '~');
      return /^\d+$/.test(k) ? Number(k) : k;
    });
}

export function pathPointer(path) {
  return path.map((k) => '/' + String(k).replace(/~/g, '~0').replace(/\//g, '~1')).join('');
}
