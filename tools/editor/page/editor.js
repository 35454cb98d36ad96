// The effect editor's page: the node tree, the controls built from the schema, the
// preview, undo/redo and saving. The document is the source TEXT: every change is an
// edit of it (source.js), so comments and the author's layout survive.
import * as src from './source.js';
import {Schema, xl, ctl, deepEqual} from './schema.js';
import {buildInspector} from './controls.js';
import {Preview} from './preview.js';
import * as hiding from './hidden.js';
import * as overlay from './overlay.js';
import {newFrom} from './new_from.js';
import {wireMover} from './mover.js';

const $ = (id) => document.getElementById(id);

export const state = {
  schema: null,
  session: null,
  text: '',          // the source as edited
  diskText: '',      // the source as last read from or written to disk
  revision: 0,
  value: null,       // the parsed text
  readOnly: false,
  selected: [],      // the selected node's path: [] the effect, ['nodes', 0, 'children', 1] a node
  messages: [],      // the compiler's, for the text last previewed
  refusedWarnings: [],
  files: {texture: null, model: null},
  filesVersion: 0,   // a new one when the folder's files change: thumbnails read again
  pendingDisk: null, // {revision, text} offered for reload
  hidden: new Set(), // nodes left out of the preview (not of the source), by JSON path
};

// --- Server calls ----------------------------------------------------------------

async function api(path, body) {
  const init = body === undefined ? {} : {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)};
  const r = await fetch('api/' + path, init);
  let data = null;
  try { data = await r.json(); } catch { data = {}; }
  return {status: r.status, data};
}

export async function listFiles(kind) {
  if (!state.files[kind]) {
    const {data} = await api('files?kind=' + kind);
    state.files[kind] = data.files || [];
  }
  return state.files[kind];
}

// --- History -----------------------------------------------------------------------

const history = {entries: [], index: -1, lastKey: null, lastTime: 0};

// `held`: a drag under way, one step however long it pauses.
function record(coalesce, held = false) {
  const now = performance.now();
  const entry = {text: state.text, selected: state.selected.slice()};
  if (coalesce && coalesce === history.lastKey && (held || now - history.lastTime < 1000) && history.index > 0) {
    history.entries[history.index] = entry;
  } else {
    history.entries.splice(history.index + 1);
    history.entries.push(entry);
    history.index = history.entries.length - 1;
  }
  history.lastKey = coalesce || null;
  history.lastTime = now;
  updateButtons();
}

// `selected`: the node the edit undone or redone touched.
function restore(entry, selected) {
  state.text = entry.text;
  state.value = src.parse(state.text).value;
  state.selected = validSelection(selected);
  history.lastKey = null;
  renderAll();
  preview.send();
}

export function undo() {
  if (state.readOnly || history.index <= 0) return;
  history.index--;
  restore(history.entries[history.index], history.entries[history.index + 1].selected);
  flash('Undone');
}

export function redo() {
  if (state.readOnly || history.index >= history.entries.length - 1) return;
  history.index++;
  restore(history.entries[history.index], history.entries[history.index].selected);
  flash('Redone');
}

// --- Editing -----------------------------------------------------------------------

export const keyOrder = (path) => state.schema.keyOrder(path);

// Apply an edit of the text. `how.coalesce`: edits with the same key within a second
// are one undo step (a slider's drag); `how.rerender`: the controls change shape.
export function edit(fn, how = {}) {
  if (state.readOnly) return false;
  let next;
  try {
    next = fn(state.text);
  } catch (e) {
    flash('That change could not be made: ' + e.message, 'error');
    return false;
  }
  if (next === state.text) return false;
  const parsed = src.parse(next);
  if (parsed.errors.length) {
    flash('That change would break the source; not made', 'error');
    return false;
  }
  state.text = next;
  state.value = parsed.value;
  record(how.coalesce, how.held);
  if (how.rerender) renderAll();
  else { renderTree(); renderHead(); updateDirty(); refreshSource(); }
  preview.send();
  if (shapeField) preview.draw();
  return true;
}

export function valueAt(path) {
  let v = state.value;
  for (const k of path) {
    if (v === null || typeof v !== 'object') return undefined;
    v = v[k];
  }
  return v;
}

// Set a field; the default value removes it, and a group left empty goes with it.
export function setField(path, value, how = {}) {
  return edit((t) => {
    let out = src.set(t, path, value, keyOrder);
    if (value === undefined && how.dropEmpty) {
      for (let p = path.slice(0, -1); p.length > 2; p = p.slice(0, -1)) {
        const v = src.parse(out).value;
        let o = v;
        for (const k of p) o = o && o[k];
        if (o && typeof o === 'object' && !Array.isArray(o) && Object.keys(o).length === 0 && how.dropEmpty(p))
          out = src.set(out, p, undefined, keyOrder);
        else break;
      }
    }
    return out;
  }, how);
}

// --- Nodes -------------------------------------------------------------------------

function nodeList(path) {
  // The array holding the node at path, and its index in it.
  return {array: path.slice(0, -1), index: path[path.length - 1]};
}

function validSelection(path) {
  let p = path.slice();
  while (p.length && valueAt(p) === undefined) p = p.length > 2 ? p.slice(0, -2) : [];
  return p;
}

// The tree's rows stay (a rebuild between the clicks of a double-click would lose it):
// only which one is selected changes.
export function select(path, {focus = false} = {}) {
  state.selected = path;
  const rows = [...document.querySelectorAll('#tree li')];
  const to = rows.find((li) => li.dataset.path === JSON.stringify(path));
  if (!to) renderTree();
  else {
    for (const li of rows) markRow(li, li === to);
    updateTreeTools();
  }
  renderInspector();
  if (focus) {
    const li = document.querySelector(`#tree li[data-path='${JSON.stringify(path)}']`);
    if (li) li.focus();
  }
}

function markRow(li, on) {
  li.classList.toggle('selected', on);
  li.setAttribute('aria-selected', on ? 'true' : 'false');
  li.tabIndex = on ? 0 : -1; // one stop in the tab order; the arrows move within the tree
}

function newNode(kind) {
  const existing = new Set();
  const walk = (nodes) => (nodes || []).forEach((n) => { if (n && n.name) existing.add(n.name); walk(n && n.children); });
  walk(state.value && state.value.nodes);
  let i = 1;
  while (existing.has(kind + ' ' + i)) i++;
  return {name: kind + ' ' + i, render: kind};
}

function addNode(kind) {
  const under = state.selected.length ? [...state.selected, 'children'] : ['nodes'];
  const count = (valueAt(under) || []).length;
  if (edit((t) => src.insert(t, under, -1, newNode(kind), keyOrder), {rerender: false})) {
    state.selected = [...under, count];
    renderAll();
    flash('Added a ' + kind + ' node');
  }
}

function duplicateNode() {
  if (!state.selected.length) return;
  const {array, index} = nodeList(state.selected);
  const name = (valueAt(state.selected) || {}).name;
  edit((t) => {
    let out = src.duplicate(t, array, index);
    if (name) out = src.set(out, [...array, index + 1, 'name'], name + ' copy', keyOrder);
    return out;
  });
  rehide(hiding.afterInsert(state.hidden, array, index + 1));
  state.selected = [...array, index + 1];
  history.entries[history.index].selected = state.selected.slice();
  renderAll();
}

function removeNode() {
  if (!state.selected.length) return;
  const {array, index} = nodeList(state.selected);
  const siblings = valueAt(array) || [];
  if (array.length === 1 && siblings.length === 1) {
    flash('An effect needs at least one node', 'error');
    return;
  }
  const name = (valueAt(state.selected) || {}).name || 'the node';
  if (edit((t) => src.removeAt(t, array, index, array.length > 1))) {
    rehide(hiding.afterMove(state.hidden, array, index, null));
    state.selected = siblings.length > 1 ? [...array, Math.min(index, siblings.length - 2)] : array.slice(0, -1);
    history.entries[history.index].selected = state.selected.slice();
    renderAll();
    flash('Deleted ' + name + ' (Ctrl+Z brings it back)');
  }
}

function moveNode(delta) {
  if (!state.selected.length) return;
  const {array, index} = nodeList(state.selected);
  const siblings = valueAt(array) || [];
  const other = index + delta;
  if (other < 0 || other >= siblings.length) return;
  if (edit((t) => src.swap(t, array, Math.min(index, other)))) {
    rehide(hiding.afterMove(state.hidden, array, index, other));
    state.selected = [...array, other];
    history.entries[history.index].selected = state.selected.slice();
    renderAll();
  }
}

// --- The tree ------------------------------------------------------------------------

const kindGlyph = {none: '○', sprite: '✦', ribbon: '≈', ring: '◎', track: '≋', model: '▲'};

function messagesUnder(path) {
  const p = src.pathPointer(path);
  return state.messages.filter((m) => m.pointer === p || (m.pointer || '').startsWith(p + '/'))
    .filter((m) => !(src.pointerPath(m.pointer).slice(path.length).includes('children')));
}

export function renderTree() {
  const ul = $('tree');
  // A row with the keyboard's focus has it again once the rows are made anew.
  const focused = ul.contains(document.activeElement) && document.activeElement.tagName === 'LI' ? document.activeElement.dataset.path : null;
  ul.textContent = '';
  const row = (path, label, kind, depth, extra) => {
    const li = document.createElement('li');
    li.setAttribute('role', 'treeitem');
    li.dataset.path = JSON.stringify(path);
    li.style.setProperty('--depth', depth);
    markRow(li, deepEqual(path, state.selected));
    const glyph = document.createElement('span');
    glyph.className = 'glyph kind-' + kind;
    glyph.textContent = kindGlyph[kind] || '◆';
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = label;
    li.append(glyph, name);
    if (path.length) {
      li.classList.toggle('hiddenInPreview', hiding.isHidden(state.hidden, path));
      li.append(hiding.eyeButton(path, state.hidden.has(hiding.hiddenKey(path)), (valueAt(path) || {}).name, () => toggleHidden(path)));
    }
    const tint = tintOf(path.length ? valueAt(path) : null);
    if (tint) {
      const dot = document.createElement('span');
      dot.className = 'tint';
      dot.style.background = tint;
      li.append(dot);
    }
    if (extra) {
      const k = document.createElement('span');
      k.className = 'kind';
      k.textContent = extra;
      li.append(k);
    }
    const own = path.length ? messagesUnder(path) : state.messages.filter((m) => !m.pointer || !m.pointer.startsWith('/nodes'));
    if (own.length) {
      const b = document.createElement('span');
      const err = own.some((m) => m.severity === 'error');
      b.className = 'badge ' + (err ? 'error' : 'warning');
      b.textContent = err ? '!' : '⚠';
      b.title = own.map((m) => m.message).join('\n');
      li.append(b);
    }
    li.addEventListener('click', (e) => { if (!e.target.closest('input.rename')) select(path); });
    if (path.length) li.addEventListener('dblclick', () => rename(li, path));
    li.addEventListener('keydown', (e) => treeKey(e, path, li));
    ul.append(li);
  };
  const v = state.value || {};
  row([], state.session && state.session.source ? state.session.source.replace(/\.json$/i, '') : 'New effect', 'effect', 0, 'effect');
  const walk = (nodes, base, depth) => {
    (Array.isArray(nodes) ? nodes : []).forEach((n, i) => {
      const path = [...base, i];
      const node = n && typeof n === 'object' ? n : {};
      const kind = node.render || (state.schema && state.schema.objectAt(['nodes', 0]).properties.render.default) || 'sprite';
      row(path, node.name || '(node ' + (i + 1) + ')', kind, depth, kind);
      walk(node.children, [...path, 'children'], depth + 1);
    });
  };
  walk(v.nodes, ['nodes'], 1);
  if (!ul.querySelector('li[tabindex="0"]') && ul.firstChild) ul.firstChild.tabIndex = 0;
  const again = focused && [...ul.children].find((li) => li.dataset.path === focused);
  if (again) again.focus();
  updateTreeTools();
}

// The hidden nodes where a node move, copy or removal took them; the preview, sent the
// new text with the old marks, is sent it again with these.
function rehide(next) {
  const same = next.size === state.hidden.size && [...next].every((k) => state.hidden.has(k));
  state.hidden = next;
  if (!same) preview.send();
}

function toggleHidden(path) {
  const k = hiding.hiddenKey(path);
  if (state.hidden.has(k)) state.hidden.delete(k); else state.hidden.add(k);
  renderTree();
  preview.send();
}

// The text the preview plays: the source without its hidden nodes.
const textEdits = {
  removeAt: src.removeAt,
  set: (t, p, v) => src.set(t, p, v, keyOrder),
  count: (t, p) => { const n = src.nodeAt(t, p); return n && n.type === 'array' ? n.children.length : undefined; },
};
function previewSource() {
  return state.hidden.size ? hiding.previewText(state.text, state.hidden, textEdits) : state.text;
}

// Keys in the tree: up and down move the selection, Enter or F2 renames, H hides.
function treeKey(e, path, li) {
  if (e.target !== li) return;
  const rows = [...document.querySelectorAll('#tree li')];
  const at = rows.indexOf(li);
  let to = null;
  if (e.key === 'ArrowDown') to = rows[at + 1];
  else if (e.key === 'ArrowUp') to = rows[at - 1];
  else if (e.key === 'Home') to = rows[0];
  else if (e.key === 'End') to = rows[rows.length - 1];
  else if ((e.key === 'Enter' || e.key === 'F2') && path.length) { e.preventDefault(); rename(li, path); return; }
  else if (e.key === ' ') { e.preventDefault(); select(path, {focus: true}); return; }
  else if ((e.key === 'h' || e.key === 'H') && path.length && !e.ctrlKey && !e.metaKey) { e.preventDefault(); toggleHidden(path); return; }
  else return;
  e.preventDefault();
  if (to) select(JSON.parse(to.dataset.path), {focus: true});
}

function updateTreeTools() {
  const sel = state.selected;
  $('duplicate').disabled = $('remove').disabled = !sel.length || state.readOnly;
  const idx = sel[sel.length - 1];
  const sibs = sel.length ? (valueAt(sel.slice(0, -1)) || []) : [];
  $('moveUp').disabled = !sel.length || idx === 0 || state.readOnly;
  $('moveDown').disabled = !sel.length || idx >= sibs.length - 1 || state.readOnly;
  $('addChild').disabled = state.readOnly;
  $('addChild').textContent = sel.length ? '+ Add child' : '+ Add node';
}

// A node's colour as a dot in the tree: its colour, its birth colour or its gradient.
function tintOf(node) {
  if (!node || typeof node !== 'object') return null;
  const c = node.color;
  const css = (v) => (Array.isArray(v) && v.length >= 3 ? `rgb(${v[0]},${v[1]},${v[2]})` : null);
  if (Array.isArray(c)) return css(c);
  if (c && typeof c === 'object') {
    if (Array.isArray(c.gradient) && c.gradient.length) {
      const stops = c.gradient.map((k) => css(k && k.color)).filter(Boolean);
      return stops.length > 1 ? `linear-gradient(90deg, ${stops.join(', ')})` : stops[0] || null;
    }
    if (c.birth) return c.death ? `linear-gradient(90deg, ${css(c.birth)}, ${css(c.death) || css(c.birth)})` : css(c.birth);
  }
  return null;
}

function rename(li, path) {
  if (state.readOnly) return;
  const name = li.querySelector('.name');
  const input = document.createElement('input');
  input.className = 'rename';
  input.value = (valueAt(path) || {}).name || '';
  name.replaceWith(input);
  input.focus();
  input.select();
  let done = false;
  const finish = (keep) => {
    if (done) return;
    done = true;
    const focused = document.activeElement === input;
    if (!keep || !setField([...path, 'name'], input.value === '' ? undefined : input.value, {rerender: true})) renderTree();
    if (focused) select(state.selected, {focus: true});
  };
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') finish(true);
    if (e.key === 'Escape') finish(false);
    e.stopPropagation();
  });
  input.addEventListener('blur', () => finish(true));
}

function kindMenu() {
  const menu = $('kindMenu');
  if (!menu.hidden) { menu.hidden = true; return; }
  menu.textContent = '';
  for (const kind of state.schema.nodeKinds) {
    const b = document.createElement('button');
    b.dataset.kind = kind;
    b.innerHTML = `<span class="glyph kind-${kind}">${kindGlyph[kind] || '◆'}</span> ${kind}`;
    const render = state.schema.objectAt(['nodes', 0]).properties.render;
    const help = (xl(render).choices || {})[kind];
    if (help) b.title = help;
    b.addEventListener('click', () => { menu.hidden = true; addNode(kind); });
    menu.append(b);
  }
  menu.hidden = false;
}

// --- Inspector -----------------------------------------------------------------------

let inspector = null;

export function renderInspector() {
  renderHead();
  inspector = buildInspector($('inspector'), state.selected, ctxt);
  showMessages();
}

function renderHead() {
  const path = state.selected;
  const node = path.length ? valueAt(path) || {} : null;
  $('inspectorHead').textContent = path.length ? (node.name || 'Node') : 'Effect';
}

// What the controls need from the page.
const ctxt = {
  get schema() { return state.schema; },
  get readOnly() { return state.readOnly; },
  valueAt, setField, edit, keyOrder, listFiles, flash,
  rerender: () => renderAll(),
  insertKey: (path, index, value, how) => edit((t) => src.insert(t, path, index, value, keyOrder), how),
  removeKey: (path, index, how) => edit((t) => src.removeAt(t, path, index, false), how),
  missing: (kind, file) => state.files[kind] && !state.files[kind].includes(file.replace(/\\/g, '/')),
  fileUrl: (file) => 'api/file?path=' + encodeURIComponent(file) + '&v=' + state.filesVersion,
};

function showMessages() {
  if (inspector) inspector.showMessages(state.messages);
  renderStrip();
}

// --- Rendering -----------------------------------------------------------------------

function renderAll() {
  renderTree();
  renderInspector();
  updateDirty();
  updateButtons();
  refreshSource();
}

function updateDirty() {
  const dirty = state.text !== state.diskText;
  $('dirty').classList.toggle('on', dirty);
  document.title = (dirty ? '• ' : '') + ((state.session && state.session.source) || 'New effect') + ' — Lumenfall effect editor';
}

function updateButtons() {
  $('undo').disabled = state.readOnly || history.index <= 0;
  $('redo').disabled = state.readOnly || history.index >= history.entries.length - 1;
  $('save').disabled = state.readOnly;
}

function refreshSource() {
  if ($('sourceView').hidden) return;
  const pre = $('sourceText');
  pre.textContent = '';
  const err = state.readOnly && state.session.parseError;
  state.text.split('\n').forEach((line, i) => {
    const div = document.createElement('div');
    div.className = 'line' + (err && err.line === i + 1 ? ' errorLine' : '');
    div.dataset.n = i + 1;
    div.textContent = line || ' ';
    pre.append(div);
    if (err && err.line === i + 1) {
      const m = document.createElement('div');
      m.className = 'lineMessage';
      m.textContent = String(err.message || '').includes(`:${err.line}:`) ? err.message : `line ${err.line}, column ${err.column}: ${err.message}`;
      pre.append(m);
    }
  });
}

let flashTimer = 0;
export function flash(text, kind = 'info') {
  const s = $('status');
  s.textContent = text;
  s.className = kind;
  clearTimeout(flashTimer);
  if (kind !== 'error' && kind !== 'warning') flashTimer = setTimeout(() => { s.textContent = ''; s.className = ''; }, 4000);
}

// The strip under the preview: the compiler's messages and the preview's warnings.
function renderStrip() {
  const ul = $('strip');
  ul.textContent = '';
  const add = (severity, text, pointer) => {
    const li = document.createElement('li');
    li.className = severity;
    li.textContent = text;
    if (pointer) {
      li.classList.add('link');
      li.addEventListener('click', () => goTo(pointer));
    }
    ul.append(li);
  };
  for (const m of state.messages) add(m.severity, m.message, m.pointer);
  for (const w of state.refusedWarnings) add('warning', w);
}

function goTo(pointer) {
  const path = src.pointerPath(pointer);
  let node = [];
  for (let i = 0; i + 1 < path.length; i++) if ((path[i] === 'nodes' || path[i] === 'children') && typeof path[i + 1] === 'number') node = path.slice(0, i + 2);
  select(node);
  const el = inspector && inspector.controlFor(pointer);
  if (el) { el.scrollIntoView({block: 'center'}); el.classList.add('pulse'); setTimeout(() => el.classList.remove('pulse'), 1200); }
}

// --- Preview -------------------------------------------------------------------------

const preview = new Preview({
  text: previewSource,
  readOnly: () => state.readOnly,
  overlay: drawShapes,
  onResult(result) {
    state.messages = (result.messages || []).map((m) => (state.hidden.size && m.pointer ? {...m, pointer: hiding.sourcePointer(m.pointer, state.hidden)} : m));
    state.refusedWarnings = [];
    showMessages();
    renderTree();
  },
  onWarning(message) {
    if (!state.refusedWarnings.includes(message)) state.refusedWarnings.push(message);
    renderStrip();
  },
  onDisk(event) { diskChanged(event); },
  onFiles(event) { filesChanged(event); },
  onPages(event) { pagesChanged(event); },
  api,
});

// Another page on this effect: each has its own changes and preview, and a save by one
// is a change on disk for the others.
function pagesChanged(event) {
  const others = (event.pages || 1) - 1;
  const note = $('pagesNote');
  note.hidden = others < 1;
  note.textContent = others < 1 ? '' : (others === 1 ? 'Another page edits' : others + ' other pages edit') +
    ' this effect too. Each page has its own changes and its own preview; when one saves, the others are told the file changed on disk.';
}

// The emission shape or the direction's cone of the node selected, while one of their
// fields is worked in (the last field pressed or focused in the panel).
let shapeField = null;
function drawShapes(cw, ch, zoom) {
  const c = $('shapeView');
  if (c.width !== cw || c.height !== ch) { c.width = cw; c.height = ch; }
  const g = c.getContext('2d');
  g.clearRect(0, 0, cw, ch);
  const part = overlay.partOf(shapeField);
  if (!part || !state.selected.length || part.node !== src.pathPointer(state.selected)) return;
  const node = valueAt(state.selected) || {};
  const view = {width: cw, height: ch, zoom, perUnit: state.schema.pixelsPerUnit};
  const centre = overlay.centreOf(state.value, state.selected);
  overlay.draw(g, part.part === 'emission' ? overlay.emissionShapes(node.emission, centre, view) : overlay.coneShapes(node.direction, centre, view));
}
function workedIn(e) {
  const r = e.target.closest && e.target.closest('[data-pointer]');
  const next = r ? r.dataset.pointer : null;
  if (next !== shapeField) { shapeField = next; preview.draw(); }
}

// Textures or models came, went or changed in the folder: the pickers list them as
// they are, and the preview tries the text again with them.
function filesChanged(event) {
  state.files = {texture: event.texture || [], model: event.model || []};
  state.filesVersion++;
  if (!state.readOnly) {
    renderInspector();
    preview.resend();
  }
}

// --- Saving, reloading ---------------------------------------------------------------

function dialog(title, body, buttons) {
  return new Promise((resolve) => {
    const d = $('dialog');
    $('dialogTitle').textContent = title;
    const b = $('dialogBody');
    b.textContent = '';
    if (typeof body === 'string') { const p = document.createElement('p'); p.textContent = body; b.append(p); } else b.append(body);
    const menu = $('dialogButtons');
    menu.textContent = '';
    for (const [value, label, primary] of buttons) {
      const btn = document.createElement('button');
      btn.value = value;
      btn.textContent = label;
      if (primary) btn.className = 'primary';
      menu.append(btn);
    }
    d.onclose = () => resolve(d.returnValue || 'cancel');
    d.returnValue = '';
    d.showModal();
  });
}

export async function save() {
  if (state.readOnly) { flash('This source is open read-only: fix it in a text editor first', 'error'); return; }
  const lost = src.lostComments(state.diskText, state.text);
  if (lost.length) {
    const list = document.createElement('div');
    const p = document.createElement('p');
    p.textContent = 'The fields these comments were written beside are gone, so the saved source will not have them:';
    const ul = document.createElement('ul');
    for (const c of lost) { const li = document.createElement('li'); li.className = 'mono'; li.textContent = c; ul.append(li); }
    list.append(p, ul);
    const answer = await dialog('Save without these comments?', list, [['cancel', 'Keep editing'], ['save', 'Save without them', true]]);
    if (answer !== 'save') return;
  }
  const body = {text: state.text, baseRevision: state.revision, page: preview.page};
  if (!state.session.source) {
    const name = await askName();
    if (!name) return;
    body.path = name;
  }
  await sendSave(body);
}

async function askName() {
  const wrap = document.createElement('div');
  const input = document.createElement('input');
  input.id = 'saveName';
  input.value = 'effect.json';
  const p = document.createElement('p');
  p.textContent = 'File name in ' + (state.session.folder || 'the folder') + ':';
  wrap.append(p, input);
  const answer = await dialog('Save the new effect', wrap, [['cancel', 'Cancel'], ['save', 'Save', true]]);
  if (answer !== 'save') return null;
  let name = input.value.trim();
  if (!name) return null;
  if (!/\.json$/i.test(name)) name += '.json';
  return name;
}

async function sendSave(body) {
  flash('Saving…');
  let answer;
  try {
    answer = await api('save', body);
  } catch (e) {
    flash('Not saved: the editor cannot be reached (was it closed?). Your changes are still here; start the editor again and save, or copy the source (Source).', 'error');
    return;
  }
  const {status, data} = answer;
  if (status === 200 && data.ok) {
    state.diskText = body.text;
    state.revision = data.revision;
    if (body.path) state.session.source = body.path;
    state.messages = data.messages || [];
    state.pendingDisk = null;
    hideBanner();
    showMessages();
    renderAll();
    if (data.notCompiled) flash('Saved the source only: ' + data.notCompiled, 'warning');
    else flash('Saved ' + (data.written || []).join(' and '), 'ok');
    return;
  }
  if (status === 409 && data.conflict) {
    await conflict(data.diskText, data.revision);
    return;
  }
  if (data.messages) {
    state.messages = data.messages;
    showMessages();
    renderTree();
    const first = data.messages.find((m) => m.severity === 'error');
    flash('Not saved: ' + (first ? first.message : 'the compiler refused the effect'), 'error');
    if (first && first.pointer) goTo(first.pointer);
    return;
  }
  flash('Not saved: ' + (data.error || 'the editor answered ' + status), 'error');
}

// Two versions, neither lost: the one not kept stays in the undo history.
async function conflict(diskText, revision) {
  const wrap = document.createElement('div');
  wrap.className = 'conflict';
  const p = document.createElement('p');
  p.textContent = 'Another program changed the file since you opened it. Choose which version to keep; the other stays one undo (Ctrl+Z) away.';
  const mine = document.createElement('pre');
  mine.textContent = state.text;
  const theirs = document.createElement('pre');
  theirs.textContent = diskText;
  const cols = document.createElement('div');
  cols.className = 'columns';
  const col = (title, pre) => { const c = document.createElement('div'); const h = document.createElement('h4'); h.textContent = title; c.append(h, pre); return c; };
  cols.append(col('Yours (in the editor)', mine), col('On disk', theirs));
  wrap.append(p, cols);
  const answer = await dialog('The file changed on disk', wrap, [['cancel', 'Decide later'], ['disk', 'Use the disk\'s version'], ['mine', 'Save yours over it', true]]);
  if (answer === 'disk') {
    loadDisk(diskText, revision);
  } else if (answer === 'mine') {
    const text = state.text;
    // The disk's version goes into the history first, then yours on top of it.
    state.text = diskText;
    record();
    state.text = text;
    state.value = src.parse(text).value;
    record();
    state.revision = revision;
    state.diskText = diskText;
    await sendSave({text, baseRevision: revision, page: preview.page, ...(state.session.source ? {} : {path: 'effect.json'})});
  }
}

// The server's word on whether the text parses is the compiler's; the page's own parser
// stands in when it has none.
function loadDisk(text, revision, serverSays) {
  state.text = text;
  state.diskText = text;
  state.revision = revision;
  state.pendingDisk = null;
  const err = serverSays && serverSays.readOnly !== undefined
    ? (serverSays.readOnly ? serverSays.parseError || src.firstError(text) || {line: 1, column: 1, message: 'the source does not parse'} : null)
    : src.firstError(text);
  state.readOnly = !!err;
  state.session.parseError = err;
  state.value = err ? null : src.parse(text).value;
  if (!err) record();
  state.selected = validSelection(state.selected);
  hideBanner();
  document.body.classList.toggle('readOnly', state.readOnly);
  if (err) showReadOnly();
  renderAll();
  preview.send();
  flash('Reloaded from disk' + (err ? ' (it does not parse: read-only)' : ''));
}

function diskChanged(event) {
  if (event.by === preview.page) return;  // this page's own save
  if (event.missing) {
    state.revision = event.revision;
    showBanner('warning', 'The file was removed from disk by another program. Saving writes it again.', []);
    return;
  }
  if (event.text === state.text && !state.readOnly) {
    state.diskText = event.text;
    state.revision = event.revision;
    updateDirty();
    return;
  }
  const dirty = state.text !== state.diskText;
  if (state.readOnly || (!dirty && event.text === state.diskText)) {
    loadDisk(event.text, event.revision, event);
    return;
  }
  state.pendingDisk = event;
  const b = $('banner');
  b.hidden = false;
  b.className = 'warning';
  b.textContent = '';
  const span = document.createElement('span');
  const who = event.by ? 'another page of the editor' : 'another program';
  span.textContent = dirty
    ? `The file was changed on disk by ${who}, and you have changes that are not saved.`
    : `The file was changed on disk by ${who}.`;
  const reload = document.createElement('button');
  reload.textContent = dirty ? 'Load the disk\'s version (yours stays in undo)' : 'Reload';
  reload.id = 'reloadDisk';
  reload.onclick = () => loadDisk(event.text, event.revision, event);
  const keep = document.createElement('button');
  keep.textContent = 'Keep mine';
  keep.onclick = () => { hideBanner(); flash('Kept yours; saving will ask which version to keep'); };
  const compare = document.createElement('button');
  compare.textContent = 'Compare…';
  compare.onclick = () => conflict(event.text, event.revision);
  b.append(span, reload, compare, keep);
}

function showBanner(kind, text, buttons) {
  const b = $('banner');
  b.hidden = false;
  b.className = kind;
  b.textContent = '';
  const span = document.createElement('span');
  span.textContent = text;
  b.append(span, ...buttons);
  const ok = document.createElement('button');
  ok.textContent = 'OK';
  ok.onclick = () => { b.hidden = true; };
  b.append(ok);
}

function hideBanner() {
  if (!state.readOnly) { $('banner').hidden = true; }
}

function showReadOnly() {
  const e = state.session.parseError || {};
  const b = $('banner');
  b.hidden = false;
  b.className = 'error';
  const where = `line ${e.line}, column ${e.column}`;
  // The compiler's message names its place itself; the page's own parser's does not.
  const said = String(e.message || '').includes(`:${e.line}:`) ? e.message : `${where}: ${e.message}`;
  b.textContent = `${state.session.source || 'The source'} does not parse. ${said.replace(/\.?$/, '.')} It is open read-only and nothing will be written; fix it in your text editor and it reloads here.`;
  $('noFrame').textContent = 'No preview: the source does not parse';
  $('sourceView').hidden = false;
  refreshSource();
  const line = document.querySelector('#sourceText .errorLine');
  if (line) line.scrollIntoView({block: 'center'});
}

// --- Start ---------------------------------------------------------------------------

async function start() {
  const [schemaR, sessionR] = await Promise.all([api('schema'), api('session')]);
  if (schemaR.status !== 200 || sessionR.status !== 200) {
    document.body.classList.add('failed');
    flash('The editor did not answer: ' + ((schemaR.data && schemaR.data.error) || (sessionR.data && sessionR.data.error) || 'is it still running?'), 'error');
    return;
  }
  state.schema = new Schema(schemaR.data);
  // The grid of one unit, at the schema's pixels per unit.
  const unitGrid = $('gridUnit');
  unitGrid.value = String(state.schema.pixelsPerUnit);
  unitGrid.textContent = state.schema.pixelsPerUnit + ' px (1 unit)';
  const s = sessionR.data;
  state.session = s;
  state.text = s.text || '';
  state.diskText = state.text;
  state.revision = s.revision || 0;
  state.readOnly = !!s.readOnly || !!s.parseError;
  $('fileName').textContent = s.source ? s.source : 'New effect';
  $('fileName').title = s.folder || '';
  if (!state.readOnly) {
    state.value = src.parse(state.text).value;
    state.selected = state.value && Array.isArray(state.value.nodes) && state.value.nodes.length ? ['nodes', 0] : [];
    record();
  } else {
    if (!s.parseError) state.session.parseError = src.firstError(state.text) || {line: 1, column: 1, message: 'the source cannot be edited'};
    state.value = null;
    showReadOnly();
  }
  document.body.classList.toggle('readOnly', state.readOnly);
  renderAll();
  preview.start(s.frameRate || 60);
  listFiles('texture').then(() => renderInspector());
}

function wire() {
  $('undo').onclick = undo;
  $('redo').onclick = redo;
  $('save').onclick = save;
  $('newFrom').onclick = () => newFrom({api, dialog, flash, state, page: preview.page});
  $('addChild').onclick = kindMenu;
  $('duplicate').onclick = duplicateNode;
  $('remove').onclick = removeNode;
  $('moveUp').onclick = () => moveNode(-1);
  $('moveDown').onclick = () => moveNode(1);
  $('inspector').addEventListener('focusin', workedIn);
  $('inspector').addEventListener('pointerdown', workedIn);
  $('showSource').onclick = () => { $('sourceView').hidden = !$('sourceView').hidden; refreshSource(); };
  $('closeSource').onclick = () => { $('sourceView').hidden = true; };
  document.addEventListener('keydown', (e) => {
    const mod = e.ctrlKey || e.metaKey;
    const k = e.key.toLowerCase();
    if (mod && k === 's') { e.preventDefault(); save(); return; }
    if (mod && k === 'z' && !e.shiftKey) { e.preventDefault(); undo(); return; }
    if (mod && (k === 'y' || (k === 'z' && e.shiftKey))) { e.preventDefault(); redo(); return; }
    // Space presses a focused button or switch, and types in a field; elsewhere it plays or pauses.
    const own = document.activeElement.closest('input, select, textarea, button, summary, a[href], [role=treeitem], [contenteditable]');
    if (!own && e.key === ' ') { e.preventDefault(); preview.toggle(); }
    if (e.key === 'Escape') $('kindMenu').hidden = true;
  });
  document.addEventListener('click', (e) => {
    if (!e.target.closest('#kindMenu') && e.target.id !== 'addChild') $('kindMenu').hidden = true;
  });
  window.addEventListener('beforeunload', (e) => {
    if (state.text !== state.diskText && !state.readOnly) { e.preventDefault(); e.returnValue = ''; }
  });
  // No api/quit when the page goes: a reload would end the editor. The editor ends by
  // itself a few seconds after its page's event stream is gone.

}

wire();
preview.wire();
wireMover(preview);
start().catch((e) => flash('The page failed to start: ' + e.message, 'error'));
window.lumenfall = {state, undo, redo, save, select, preview};
