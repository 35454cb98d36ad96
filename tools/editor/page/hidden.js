// Nodes hidden in the preview only: the source keeps them, the text sent to the preview
// leaves them (and their children) out, and the compiler's messages about that text are
// read back onto the source's own nodes. A node is known by its path in the tree
// (['nodes', 0, 'children', 1]).

const key = (path) => JSON.stringify(path);
const isPrefix = (a, b) => a.length < b.length && a.every((k, i) => b[i] === k);

// The hidden nodes to take out, each once (not under another taken out), in an order in
// which no removal moves the next one: deepest first, then from the end of each list.
export function removals(hidden) {
  const paths = [...hidden].map((p) => (typeof p === 'string' ? JSON.parse(p) : p));
  const top = paths.filter((p) => !paths.some((q) => isPrefix(q, p)));
  const unique = [...new Map(top.map((p) => [key(p), p])).values()];
  return unique.sort((a, b) => {
    for (let i = 0; i < Math.min(a.length, b.length); i++) {
      if (a[i] === b[i]) continue;
      if (typeof a[i] === 'number' && typeof b[i] === 'number') return b[i] - a[i];
      return String(a[i]) < String(b[i]) ? -1 : 1;
    }
    return b.length - a.length;
  });
}

// The text the preview plays. `edit.removeAt(text, arrayPath, index, dropEmpty)` and
// `edit.set(text, path, value)` edit the text (source.js's); `count(text, arrayPath)`
// says how many items a list has. A list of nodes left with none keeps one that draws
// nothing, as an effect needs a node.
export function previewText(text, hidden, edit) {
  let out = text;
  for (const p of removals(hidden)) {
    const list = p.slice(0, -1), index = p[p.length - 1];
    if (edit.count(out, list) === undefined || index >= edit.count(out, list)) continue;
    if (list.length === 1 && edit.count(out, list) === 1) out = edit.set(out, p, {render: 'none'});
    else out = edit.removeAt(out, list, index, list.length > 1);
  }
  return out;
}

// A pointer into the previewed text ("/nodes/1/life") as a pointer into the source,
// given the hidden nodes: a node after a removed one sits one place further on.
export function sourcePointer(pointer, hidden) {
  if (!pointer) return pointer;
  const parts = pointer.split('/').slice(1);
  const removed = removals(hidden);
  const out = [];
  for (let i = 0; i < parts.length; i++) {
    const part = parts[i];
    const prev = out[out.length - 1];
    if (/^\d+$/.test(part) && (prev === 'nodes' || prev === 'children')) {
      let k = Number(part);
      const here = removed.filter((p) => p.length === out.length + 1 && out.every((s, j) => String(p[j]) === String(s)))
        .map((p) => p[p.length - 1]).sort((a, b) => a - b);
      for (const idx of here) if (idx <= k) k++;
      out.push(k);
    } else out.push(part);
  }
  return '/' + out.join('/');
}

// The hidden paths after the node at `path` (in list `list`) moved from `from` to `to`,
// or was removed (`to` null): a hidden node stays hidden where it went.
export function afterMove(hidden, list, from, to) {
  const out = new Set();
  for (const s of hidden) {
    const p = JSON.parse(s);
    const under = list.length < p.length && list.every((k, i) => p[i] === k);
    if (!under) { out.add(s); continue; }
    const i = p[list.length];
    let j = i;
    if (to === null) {
      if (i === from) continue;
      if (i > from) j = i - 1;
    } else if (i === from) j = to;
    else if (i === to) j = from;
    out.add(key([...p.slice(0, list.length), j, ...p.slice(list.length + 1)]));
  }
  return out;
}

// The hidden paths after a node was put into list `list` at `at`: those after it move on one.
export function afterInsert(hidden, list, at) {
  const out = new Set();
  for (const s of hidden) {
    const p = JSON.parse(s);
    const under = list.length < p.length && list.every((k, i) => p[i] === k);
    if (under && p[list.length] >= at) p[list.length]++;
    out.add(key(p));
  }
  return out;
}

// Whether the node at `path` is left out: hidden itself or under a hidden node.
export function isHidden(hidden, path) {
  return [...hidden].some((h) => { const p = JSON.parse(h); return p.length <= path.length && p.every((x, i) => path[i] === x); });
}

// A tree row's eye: pressed while the node is hidden. Its click is not the row's (no
// selection, no rename).
export function eyeButton(path, off, name, onToggle) {
  const b = document.createElement('button');
  b.className = 'eye' + (off ? ' off' : '');
  b.tabIndex = -1;
  b.textContent = off ? '◌' : '◉';
  b.title = off ? 'Hidden in the preview (H): show it' : 'Hide in the preview (H), with its children; the source keeps it';
  b.setAttribute('aria-label', (off ? 'Show ' : 'Hide ') + (name || 'the node') + ' in the preview');
  b.setAttribute('aria-pressed', off ? 'true' : 'false');
  b.addEventListener('click', (e) => { e.stopPropagation(); onToggle(); });
  b.addEventListener('dblclick', (e) => e.stopPropagation());
  return b;
}

export {key as hiddenKey};
