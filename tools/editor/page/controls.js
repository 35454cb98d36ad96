// The inspector: one control per field of the selected node (or of the effect), each
// chosen from the schema's x-lumenfall annotations. A field absent from the source shows
// its default; setting it back to the default removes it from the source.
import {xl, ctl, limits, constWord, pixelUnit, deepEqual} from './schema.js';
import {number as fmt, pathPointer, set as setText} from './source.js';
import {attachScrub, gesture} from './scrub.js';
import {shownAxes, hasDepth, flatten} from './axes.js';
import {curvePresetNames, curvePreset, gradientPresetNames, gradientPreset, fitKeys} from './presets.js';

const collapsed = new Set(); // groups folded by the user, by pointer
const selectedKeys = new Map(); // a gradient's or curve's selected key, by pointer: it outlives a repaint
const unlocked = new Set(); // sizes whose axes are set one by one, by pointer
const deep = new Set(); // vectors whose "3D" switch the maker opened, by pointer

// What a maker reads in a field's help: the format's versions are the compiler's business.
export function helpText(text) {
  return String(text || '').replace(/\s*Needs format version \d+\.?/g, '').trim();
}

// A vector's pixels at the default camera, each axis saying which way: +x runs to
// the left of the screen and +y up.
export function pixelHint(values, perUnit, unit) {
  const ways = [['left', 'right'], ['up', 'down']];
  return '= ' + values.map((v, i) => {
    const n = (+v || 0) * perUnit;
    if (i > 1) return 'z ' + fmt(n) + ' ' + unit;
    return n === 0 ? '0 ' + unit : fmt(Math.abs(n)) + ' ' + unit + ' ' + ways[i][n > 0 ? 0 : 1];
  }).join(', ');
}
let drags = 0; // key drags so far: each is a step of its own in the undo history

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function rgbaCss(c, alphaScale = 1) {
  const [r, g, b, a = 255] = c || [255, 255, 255, 255];
  return `rgba(${r},${g},${b},${((a / 255) * alphaScale).toFixed(3)})`;
}

function hex(c) {
  return '#' + (c || [255, 255, 255]).slice(0, 3).map((v) => Math.max(0, Math.min(255, v | 0)).toString(16).padStart(2, '0')).join('');
}

function fromHex(h) {
  return [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
}

function smoothstep(t) {
  return t * t * (3 - 2 * t);
}

// The value of keys at t, as the runtime reads them.
function sampleKeys(keys, t, field, smooth) {
  if (!keys.length) return null;
  if (t <= keys[0].at) return keys[0][field];
  for (let i = 1; i < keys.length; i++) {
    const a = keys[i - 1], b = keys[i];
    if (t <= b.at) {
      let u = b.at > a.at ? (t - a.at) / (b.at - a.at) : 1;
      if (smooth) u = smoothstep(u);
      const va = a[field], vb = b[field];
      if (Array.isArray(va)) return va.map((x, j) => x + ((vb[j] ?? (j === 3 ? 255 : 0)) - x) * u).concat(va.length < 4 ? [255 + ((vb[3] ?? 255) - 255) * u] : []);
      return va + (vb - va) * u;
    }
  }
  return keys[keys.length - 1][field];
}

// A new collision line: through the effect's origin, a floor (its normal up).
function firstLine(item) {
  return Object.fromEntries(Object.keys(item.properties || {}).map((n) => [n, n === 'normal' ? [0, 1, 0] : [0, 0, 0]]));
}

export function buildInspector(root, nodePath, ctx) {
  const S = ctx.schema;
  root.textContent = '';
  const rows = new Map(); // pointer -> row element
  const readOnly = ctx.readOnly;
  if (readOnly) {
    root.append(el('p', 'empty', 'The source does not parse, so its fields cannot be shown. Fix it in your text editor: the editor reloads it when it is saved.'));
    return {showMessages() {}, controlFor() { return null; }};
  }
  const nodeValue = () => (nodePath.length ? ctx.valueAt(nodePath) || {} : ctx.valueAt([]) || {});
  const renderDefault = () => {
    const r = S.objectAt(['nodes', 0]).properties.render;
    return (r && r.default) || 'sprite';
  };
  const kind = () => nodeValue().render || renderDefault();

  function propSchema(path) {
    const parent = S.objectAt(path.slice(0, -1));
    return (parent.properties || {})[path[path.length - 1]] || {};
  }

  function switchable(s) {
    const r = S.resolve(s);
    return !!(xl(s).version || xl(r).version || (r.type === 'object' && (r.required || []).length));
  }

  const dropEmpty = (p) => !switchable(propSchema(p));

  // While a label is dragged, its edits share one step of the undo history.
  function commit(path, v, s, how = {}) {
    if (v !== undefined && s.default !== undefined && deepEqual(v, s.default)) v = undefined;
    const drag = gesture();
    return ctx.setField(path, v, {coalesce: drag || pathPointer(path), held: !!drag, dropEmpty, ...how});
  }

  // A number's step and limits, as its label's drag keeps them.
  function dragField(s, input) {
    const lim = limits(s);
    const step = Number(input.step) || 0.01;
    return {
      step,
      integer: !!(lim.integer || xl(s).control === 'integer'),
      min: lim.min === undefined ? undefined : lim.min + (lim.minExclusive ? step : 0),
      max: lim.max === undefined ? undefined : lim.max - (lim.maxExclusive ? step : 0),
    };
  }
  const rowLabel = (body) => body.parentNode && body.parentNode.querySelector(':scope > .rowHead > .label');

  function visible(s, name, path) {
    const x = xl(s);
    const present = ctx.valueAt(path) !== undefined;
    if (x.kinds && nodePath.length && !x.kinds.includes(kind()) && !present) return false;
    if (x.shapes && !present) {
      const shape = ctx.valueAt([...path.slice(0, -1), 'shape']);
      if (!x.shapes.includes(shape)) return false;
    }
    return true;
  }

  // A row: label with unit and help, the control, a reset, the messages.
  function row(parent, path, s, title) {
    const x = xl(s);
    const r = el('div', 'row');
    r.dataset.pointer = pathPointer(path);
    const head = el('div', 'rowHead');
    const label = el('label', 'label', title || s.title || path[path.length - 1]);
    if (x.unitLabel) label.append(el('span', 'unit', x.unitLabel));
    head.append(label);
    const tag = el('span', 'defaultTag', 'default');
    head.append(tag);
    const reset = el('button', 'reset', '↺');
    reset.title = 'Back to the default: the field leaves the source';
    reset.setAttribute('aria-label', 'Reset ' + label.textContent);
    reset.onclick = () => { ctx.setField(path, undefined, {dropEmpty, rerender: true}); };
    const helpBtn = el('button', 'helpBtn', '?');
    helpBtn.title = 'What this field does';
    helpBtn.setAttribute('aria-label', 'Help on ' + label.textContent);
    head.append(reset, helpBtn);
    const body = el('div', 'ctl');
    const help = el('div', 'help', helpText(s.description));
    if (x.kinds && nodePath.length && !x.kinds.includes(kind()))
      help.append(el('div', 'notUsed', 'A ' + kind() + ' node does not use it.'));
    helpBtn.onclick = () => r.classList.toggle('showHelp');
    const msgs = el('div', 'msgs');
    r.append(head, body, help, msgs);
    parent.append(r);
    rows.set(r.dataset.pointer, r);
    const refresh = () => {
      const set = ctx.valueAt(path) !== undefined;
      r.classList.toggle('isSet', set);
      r.classList.toggle('isDefault', !set);
      tag.textContent = set ? '' : (s.default !== undefined ? 'default' : 'not set');
    };
    refresh();
    r.refresh = refresh;
    return {row: r, body, refresh};
  }

  // --- Leaf controls ----------------------------------------------------------------

  function numberInput(s, value, placeholder, onValue, extra = {}) {
    const lim = limits(s);
    const x = xl(s);
    const input = el('input', 'num');
    input.type = 'number';
    input.step = x.step || (lim.integer || x.control === 'integer' ? 1 : 0.01);
    if (lim.min !== undefined && !lim.minExclusive) input.min = lim.min;
    if (lim.max !== undefined && !lim.maxExclusive) input.max = lim.max;
    if (value !== undefined && value !== null) input.value = value;
    else if (placeholder !== undefined) { input.value = placeholder; input.classList.add('shownDefault'); }
    if (extra.label) input.setAttribute('aria-label', extra.label);
    input.addEventListener('input', () => {
      input.classList.remove('shownDefault');
      // What the browser cannot read as a number (1e309, say) reads as ''; the field stays as it was.
      const bad = input.validity.badInput || (input.value !== '' && !Number.isFinite(Number(input.value)));
      input.classList.toggle('bad', bad);
      if (bad) {
        ctx.flash('Not a number a field can hold (numbers go up to about 3.4e38): the field keeps its value', 'error');
        return;
      }
      if (input.value === '') { onValue(undefined); return; }
      onValue(Number(input.value));
    });
    return input;
  }

  function pixelsOf(s, values) {
    const unit = pixelUnit(s);
    if (!unit) return null;
    const span = el('span', 'px');
    const update = (vals) => {
      span.textContent = vals.length > 1 && ctl(s) === 'vector3' ? pixelHint(vals, S.pixelsPerUnit, unit)
        : '= ' + vals.map((v) => fmt((+v || 0) * S.pixelsPerUnit)).join(', ') + ' ' + unit;
    };
    update(values);
    span.update = update;
    return span;
  }

  function numberControl(body, path, s, refresh) {
    const x = xl(s);
    const lim = limits(s);
    const word = constWord(s);
    const v = ctx.valueAt(path);
    const wrap = el('div', 'numberLine');
    let slider = null;
    const px = pixelsOf(s, [typeof v === 'number' ? v : s.default]);
    const input = numberInput(s, typeof v === 'number' ? v : undefined, typeof s.default === 'number' ? s.default : undefined, (n) => {
      if (slider && n !== undefined) slider.value = n;
      if (px) px.update([n ?? s.default]);
      if (wordBox) wordBox.checked = false;
      commit(path, n, s);
      refresh();
    });
    wrap.append(input);
    const label = rowLabel(body);
    if (label) attachScrub(label, input, dragField(s, input));
    // Numbers the field takes besides its range (a version: 0 to 1610, or 1700).
    const extra = (s.anyOf || []).filter((a) => typeof a.const === 'number').map((a) => a.const);
    if (extra.length) {
      wrap.append(el('span', 'limits', `${fmt(lim.min)} … ${fmt(lim.max)} or ${extra.map(fmt).join(', ')}`));
    } else if (lim.min !== undefined && lim.max !== undefined && lim.max - lim.min <= 10000) {
      slider = el('input', 'slider');
      slider.type = 'range';
      slider.min = lim.min;
      slider.max = lim.max;
      slider.step = input.step;
      slider.value = typeof v === 'number' ? v : (s.default ?? lim.min);
      slider.tabIndex = -1;
      slider.addEventListener('input', () => {
        input.value = slider.value;
        input.classList.remove('shownDefault');
        commit(path, Number(slider.value), s);
        refresh();
      });
      wrap.prepend(slider);
      const range = el('span', 'limits', `${fmt(lim.min)}${lim.minExclusive ? ' <' : ' …'} ${fmt(lim.max)}${lim.maxExclusive ? ' (excl.)' : ''}`);
      wrap.append(range);
    } else if (lim.min !== undefined || lim.max !== undefined) {
      const t = lim.min !== undefined ? (lim.minExclusive ? '> ' : '≥ ') + fmt(lim.min) : (lim.maxExclusive ? '< ' : '≤ ') + fmt(lim.max);
      wrap.append(el('span', 'limits', t));
    }
    if (px) wrap.append(px);
    let wordBox = null;
    if (word) {
      const l = el('label', 'word');
      wordBox = el('input');
      wordBox.type = 'checkbox';
      wordBox.checked = v === word;
      if (v === word) { input.value = ''; input.disabled = true; }
      wordBox.onchange = () => {
        input.disabled = wordBox.checked;
        commit(path, wordBox.checked ? word : (input.value === '' ? undefined : Number(input.value)), s, {rerender: true});
      };
      l.append(wordBox, document.createTextNode(' ' + word));
      wrap.append(l);
    }
    body.append(wrap);
  }

  function rangeControl(body, path, s, refresh) {
    const v = ctx.valueAt(path);
    const isPair = Array.isArray(v);
    const wrap = el('div', 'numberLine');
    const def = s.default;
    const px = pixelsOf(s, isPair ? v : [v ?? def]);
    const a = numberInput(s, isPair ? v[0] : (typeof v === 'number' ? v : undefined), def, () => send(), {label: isPair ? 'min' : 'value'});
    const b = numberInput(s, isPair ? v[1] : undefined, isPair ? undefined : def, () => send(), {label: 'max'});
    const toggle = el('button', 'chip' + (isPair ? ' on' : ''), 'random between');
    toggle.title = 'A value drawn per instance between a minimum and a maximum';
    const dash = el('span', 'dash', '–');
    const send = () => {
      const x = a.value === '' ? undefined : Number(a.value);
      if (toggle.classList.contains('on')) {
        const y = b.value === '' ? x : Number(b.value);
        commit(path, x === undefined ? undefined : [x, y], s);
        if (px) px.update([x, y]);
      } else {
        commit(path, x, s);
        if (px) px.update([x ?? def]);
      }
      refresh();
    };
    toggle.onclick = () => {
      const on = !toggle.classList.contains('on');
      const x = a.value === '' ? (def ?? 0) : Number(a.value);
      commit(path, on ? [x, x] : x, s, {rerender: true});
    };
    wrap.append(a);
    const label = rowLabel(body);
    if (label) attachScrub(label, a, dragField(s, a));
    if (isPair) wrap.append(dash, b);
    wrap.append(toggle);
    if (px) wrap.append(px);
    body.append(wrap);
  }

  function vectorControl(body, path, s, refresh) {
    const v = ctx.valueAt(path);
    const def = s.default !== undefined ? s.default : 0;
    const expand = (x) => (Array.isArray(x) ? x : [x, x, x]);
    const shown = expand(v !== undefined ? v : def);
    const wrap = el('div', 'vector');
    const inputs = [];
    const pointer = pathPointer(path);
    const sized = xl(s).unit === 'multiplier';
    // What is off the screen's plane behind the "3D" switch: a 2D game sees x and y of a
    // place, a speed or a size, and z of a turn. A random form's parts are the field's.
    const unit = xl(s).unit || (path.length > 1 ? xl(propSchema(path.slice(0, -1))).unit : '');
    const how = {sized, turning: /^degrees/.test(unit || '')};
    const axes = shownAxes(v, deep.has(pointer), how);
    const px = pixelsOf(s, shown.slice(0, axes.length));
    const locked = () => sized && !unlocked.has(pointer) && (v === undefined || typeof v === 'number');
    ['x', 'y', 'z'].forEach((axis, i) => {
      const cell = el('label', 'axis axis-' + axis);
      const name = el('span', '', axis);
      cell.append(name);
      cell.hidden = !axes.includes(axis);
      const input = numberInput(s, v !== undefined ? shown[i] : undefined, shown[i], (n) => {
        if (locked() && n !== undefined) inputs.forEach((o, j) => { if (j !== i) o.value = n; });
        const vals = inputs.map((o, j) => (o.value === '' ? expand(def)[j] : Number(o.value)));
        inputs.forEach((o) => o.classList.remove('shownDefault'));
        const before = ctx.valueAt(path);
        let out = vals;
        if (locked()) out = vals[i];
        else if (!sized && (before === undefined || typeof before === 'number') && vals[0] === vals[1] && vals[1] === vals[2]) out = vals[0];
        if (px) px.update(vals.slice(0, axes.length));
        commit(path, out, s);
        refresh();
      }, {label: axis});
      attachScrub(name, input, dragField(s, input));
      inputs.push(input);
      cell.append(input);
      wrap.append(cell);
    });
    if (sized) {
      const lock = el('button', 'chip lock' + (locked() ? ' on' : ''), locked() ? '🔒 uniform' : '🔓 per axis');
      lock.title = locked() ? 'One size on every axis: open to set x, y and z one by one' : 'Set x, y and z one by one: close for one size on every axis';
      lock.setAttribute('aria-pressed', locked() ? 'true' : 'false');
      lock.onclick = () => {
        if (locked()) { unlocked.add(pointer); ctx.rerender(); return; }
        unlocked.delete(pointer);
        const now = ctx.valueAt(path);
        commit(path, Array.isArray(now) ? now[0] : now, s, {rerender: true});
        if (!Array.isArray(now)) ctx.rerender();
      };
      wrap.append(lock);
    }
    const open3d = axes.length > 2;
    const depth = el('button', 'chip depth' + (open3d ? ' on' : ''), '3D');
    depth.setAttribute('aria-pressed', open3d ? 'true' : 'false');
    const off = how.turning ? 'the tilts x and y' : 'z';
    depth.title = open3d ? `Hide ${off} (back to ${how.turning || !sized ? 0 : 1}): a 2D game does not use ${how.turning ? 'them' : 'it'}` : `Show ${off}, out of the screen's plane`;
    depth.onclick = () => {
      if (!open3d) { deep.add(pointer); ctx.rerender(); return; }
      deep.delete(pointer);
      const now = ctx.valueAt(path);
      if (hasDepth(now, how)) {
        commit(path, flatten(now, how), s, {rerender: true, coalesce: null}); // a step of its own
        ctx.flash(`${how.turning ? 'x and y' : 'z'} set back to ${how.turning || !sized ? 0 : 1} (Ctrl+Z brings ${how.turning ? 'them' : 'it'} back)`);
      } else ctx.rerender();
    };
    wrap.append(depth);
    body.append(wrap);
    if (px) body.append(px);
  }

  function colorControl(body, path, s, refresh, opts = {}) {
    const v = opts.value !== undefined ? opts.value : ctx.valueAt(path);
    const def = s.default || [255, 255, 255, 255];
    const c = v !== undefined ? v : def;
    const wrap = el('div', 'colorLine');
    const swatch = el('span', 'swatch');
    const fill = el('span', 'fill');
    swatch.append(fill);
    const picker = el('input');
    picker.type = 'color';
    picker.value = hex(c);
    swatch.append(picker);
    const alpha = el('input', 'slider alpha');
    alpha.type = 'range';
    alpha.min = 0;
    alpha.max = 255;
    alpha.step = 1;
    alpha.value = c[3] ?? 255;
    alpha.title = 'Alpha (0 transparent, 255 opaque)';
    const text = el('input', 'rgba mono');
    text.value = c.join(', ');
    text.title = 'Red, green, blue and alpha, 0 to 255';
    const update = () => {
      const rgb = fromHex(picker.value);
      const a = Number(alpha.value);
      const before = opts.value !== undefined ? opts.value : ctx.valueAt(path);
      const out = before && before.length === 3 && a === 255 ? rgb : [...rgb, a];
      fill.style.background = rgbaCss(out);
      text.value = out.join(', ');
      alpha.style.setProperty('--c', hex(rgb));
      if (opts.onValue) opts.onValue(out);
      else { commit(path, out, s); refresh(); }
    };
    fill.style.background = rgbaCss(c);
    alpha.style.setProperty('--c', hex(c));
    picker.addEventListener('input', update);
    alpha.addEventListener('input', update);
    text.addEventListener('change', () => {
      const parts = text.value.split(/[\s,]+/).filter(Boolean).map(Number);
      if (parts.length < 3 || parts.length > 4 || parts.some((p) => !Number.isFinite(p))) { ctx.flash('A colour is 3 or 4 numbers from 0 to 255', 'error'); return; }
      picker.value = hex(parts);
      alpha.value = parts[3] ?? 255;
      fill.style.background = rgbaCss(parts);
      if (opts.onValue) opts.onValue(parts);
      else { commit(path, parts, s); refresh(); }
    });
    wrap.append(swatch, alpha, text);
    body.append(wrap);
    return {picker, alpha};
  }

  function choiceControl(body, path, s, refresh) {
    const x = xl(s);
    const v = ctx.valueAt(path);
    const select = el('select');
    for (const name of s.enum || []) {
      const o = el('option', '', name + (s.default === name ? ' (default)' : ''));
      o.value = name;
      if ((x.choices || {})[name]) o.title = x.choices[name];
      select.append(o);
    }
    select.value = v !== undefined ? v : (s.default ?? '');
    if (v === undefined) select.classList.add('shownDefault');
    const note = el('div', 'choiceHelp', (x.choices || {})[select.value] || '');
    select.onchange = () => {
      note.textContent = (x.choices || {})[select.value] || '';
      // A node's kind or a shape changes which fields show.
      commit(path, select.value, s, {rerender: true});
    };
    body.append(select, note);
  }

  function flagControl(body, path, s, refresh) {
    const v = ctx.valueAt(path);
    const l = el('label', 'switch');
    const box = el('input');
    box.type = 'checkbox';
    box.checked = v !== undefined ? !!v : !!s.default;
    const knob = el('span', 'knob');
    l.append(box, knob, el('span', 'switchText', box.checked ? 'on' : 'off'));
    box.onchange = () => {
      l.lastChild.textContent = box.checked ? 'on' : 'off';
      commit(path, box.checked, s, {rerender: true});
    };
    body.append(l);
  }

  function textControl(body, path, s, refresh) {
    const v = ctx.valueAt(path);
    const input = el('input', 'text');
    input.value = v ?? '';
    input.placeholder = s.default ?? '';
    input.addEventListener('input', () => {
      commit(path, input.value === '' ? undefined : input.value, s);
      refresh();
    });
    body.append(input);
  }

  function pickerControl(body, path, s, refresh, kindName) {
    const v = ctx.valueAt(path);
    const wrap = el('div', 'picker');
    const current = el('button', 'pickerButton');
    const thumb = el('span', 'thumb');
    const label = el('span', 'pickerName mono', v || '(none: untextured)');
    if (kindName === 'model' && !v) label.textContent = '(none)';
    current.append(thumb, label);
    const list = el('div', 'pickerList');
    list.hidden = true;
    const setThumb = (t, file) => {
      t.textContent = '';
      if (!file) { t.classList.add('empty'); return; }
      if (kindName === 'texture') {
        const img = el('img');
        img.src = ctx.fileUrl(file);
        img.alt = '';
        img.onerror = () => { t.textContent = '?'; t.classList.add('broken'); };
        t.append(img);
      } else modelThumb(t, file);
    };
    setThumb(thumb, v);
    ctx.listFiles(kindName).then((files) => {
      if (v && !files.includes(String(v).replace(/\\/g, '/'))) {
        wrap.classList.add('missing');
        const m = el('div', 'missingNote', `Missing: “${v}” is not in the effect's folder. The effect will not load in the game until it is there.`);
        wrap.append(m);
      }
      list.textContent = '';
      const opt = (file) => {
        const b = el('button', 'pickerItem' + ((file || '') === (v || '') ? ' current' : ''));
        const t = el('span', 'thumb');
        setThumb(t, file);
        b.append(t, el('span', 'mono', file || '(none)'));
        b.onclick = () => { list.hidden = true; commit(path, file || undefined, s, {rerender: true}); };
        list.append(b);
      };
      opt('');
      files.forEach(opt);
      if (!files.length) list.append(el('div', 'empty', `No .${kindName === 'texture' ? 'png' : 'obj'} files in the effect's folder.`));
    });
    current.onclick = () => { list.hidden = !list.hidden; };
    wrap.append(current, list);
    body.append(wrap);
  }

  // A model's thumbnail: its vertices and edges, seen from the front.
  function modelThumb(t, file) {
    const c = el('canvas');
    c.width = c.height = 40;
    t.append(c);
    fetch(ctx.fileUrl(file)).then((r) => (r.ok ? r.text() : Promise.reject())).then((obj) => {
      const v = [], edges = [];
      for (const line of obj.split('\n')) {
        const p = line.trim().split(/\s+/);
        if (p[0] === 'v') v.push([+p[1], +p[2]]);
        else if (p[0] === 'f') {
          const idx = p.slice(1).map((q) => parseInt(q, 10)).map((i) => (i < 0 ? v.length + i : i - 1));
          idx.forEach((a, i) => edges.push([a, idx[(i + 1) % idx.length]]));
        }
      }
      if (!v.length) return;
      const xs = v.map((q) => q[0]), ys = v.map((q) => q[1]);
      const minX = Math.min(...xs), maxX = Math.max(...xs), minY = Math.min(...ys), maxY = Math.max(...ys);
      const k = 32 / Math.max(maxX - minX, maxY - minY, 1e-6);
      const g = c.getContext('2d');
      g.strokeStyle = '#9fd0ff';
      g.lineWidth = 0.7;
      g.beginPath();
      for (const [a, b] of edges.slice(0, 4000)) {
        if (!v[a] || !v[b]) continue;
        g.moveTo(4 + (maxX - v[a][0]) * k, 4 + (maxY - v[a][1]) * k);
        g.lineTo(4 + (maxX - v[b][0]) * k, 4 + (maxY - v[b][1]) * k);
      }
      g.stroke();
    }).catch(() => { t.textContent = '?'; t.classList.add('broken'); });
  }

  function leaf(body, path, s, refresh) {
    const c = ctl(s);
    if (c === 'number' || c === 'integer') return numberControl(body, path, s, refresh);
    if (c === 'range') return rangeControl(body, path, s, refresh);
    if (c === 'vector3') return vectorControl(body, path, s, refresh);
    if (c === 'color') return colorControl(body, path, s, refresh);
    if (c === 'choice' || s.enum) return choiceControl(body, path, s, refresh);
    if (c === 'flag' || s.type === 'boolean') return flagControl(body, path, s, refresh);
    if (c === 'texture' || c === 'model') return pickerControl(body, path, s, refresh, c);
    return textControl(body, path, s, refresh);
  }

  // --- Lists of objects: a collision's lines --------------------------------------------

  // Each item's fields in a box of its own, with buttons to add one (a copy of the last)
  // and to remove one while more than the fewest the list holds are left.
  function listControl(parent, path, s) {
    const item = S.resolve(s.items);
    const {row: r, body, refresh} = row(parent, path, s);
    r.classList.add('wide');
    const items = ctx.valueAt(path) || [];
    const fewest = s.minItems || 0, most = s.maxItems || 8;
    items.forEach((_, i) => {
      const box = el('div', 'listItem');
      box.dataset.pointer = pathPointer([...path, i]);
      const head = el('div', 'listHead', (item.title || 'item') + ' ' + (i + 1));
      if (items.length > fewest) {
        const remove = el('button', 'chip', '− remove');
        remove.onclick = () => ctx.setField(path, items.filter((__, j) => j !== i), {rerender: true});
        head.append(remove);
      }
      box.append(head);
      body.append(box);
      fields(box, [...path, i], item);
    });
    if (items.length < most) {
      const add = el('button', 'chip', '+ ' + (item.title || 'item').toLowerCase());
      add.onclick = () => ctx.setField(path, [...items, items.length ? structuredClone(items[items.length - 1]) : firstLine(item)], {rerender: true});
      body.append(add);
    }
    refresh();
  }

  // --- Keys: gradients and curves ------------------------------------------------------

  function keysControl(parent, path, s) {
    const item = S.resolve(s.items);
    const props = item.properties || {};
    const field = Object.keys(props).find((k) => k !== 'at');
    const fs = props[field] || {};
    const c = ctl(s);
    const {row: r, body, refresh} = row(parent, path, s);
    const keys = () => (ctx.valueAt(path) || []).map((k) => ({...k}));
    const smoothOf = () => !!ctx.valueAt([...path.slice(0, -1), 'smooth']);
    const max = s.maxItems || 8;
    const keysPointer = pathPointer(path);
    let selectedKey = selectedKeys.get(keysPointer) || 0;
    const select = (i) => { selectedKey = i; selectedKeys.set(keysPointer, i); };
    const editor = el('div', c === 'gradient' ? 'gradientEditor' : 'curveEditor');
    const detail = el('div', 'keyDetail');
    body.append(editor, detail);

    const initial = () => {
      if (ctl(fs) === 'color') return [{at: 0, [field]: [255, 255, 255, 255]}, {at: 1, [field]: [255, 255, 255, 0]}];
      const lim = limits(fs);
      const hi = lim.max !== undefined ? Math.min(1, lim.max) : 1;
      return [{at: 0, [field]: hi}, {at: 1, [field]: lim.min !== undefined ? lim.min : 0}];
    };
    if (!ctx.valueAt(path)) {
      const add = el('button', 'chip', '+ ' + (c === 'gradient' ? 'gradient' : 'curve'));
      add.onclick = () => ctx.setField(path, initial(), {rerender: true});
      body.prepend(add);
      editor.hidden = true;
      return;
    }

    if (c === 'gradient' || c === 'curve') body.prepend(presetMenu());

    // A preset's keys (and its easing) written as one edit: one Ctrl+Z takes it back.
    function presetMenu() {
      const menu = el('select', 'presets');
      menu.setAttribute('aria-label', 'Presets');
      menu.append(el('option', '', 'Presets…'));
      for (const name of c === 'gradient' ? gradientPresetNames : curvePresetNames) {
        const o = el('option', '', name);
        o.value = name;
        menu.append(o);
      }
      menu.onchange = () => {
        const name = menu.value;
        if (!name || name === 'Presets…') return;
        const lim = limits(fs);
        const lo = lim.min !== undefined ? lim.min : 0;
        const hi = Math.max(lo, lim.max !== undefined ? Math.min(1, lim.max) : 1);
        const p = c === 'gradient' ? gradientPreset(name, field, keys()) : curvePreset(name, field, lo, hi);
        const smoothPath = [...path.slice(0, -1), 'smooth'];
        const hasSmooth = !!(S.objectAt(path.slice(0, -1)).properties || {}).smooth;
        select(0);
        ctx.edit((t) => {
          let out = setText(t, path, fitKeys(p.keys, max), ctx.keyOrder);
          if (hasSmooth) out = setText(out, smoothPath, p.smooth ? true : undefined, ctx.keyOrder);
          return out;
        }, {rerender: true});
        ctx.flash(`The ${c} is now "${name}" (Ctrl+Z takes it back)`);
      };
      return menu;
    }

    const setKey = (i, name, value, coalesce) =>
      ctx.setField([...path, i, name], value, {coalesce: coalesce || pathPointer([...path, i]), held: !!coalesce});

    function drawDetail() {
      detail.textContent = '';
      const ks = keys();
      if (!ks.length) return;
      select(Math.min(selectedKey, ks.length - 1));
      const k = ks[selectedKey];
      detail.append(el('span', 'keyName', `key ${selectedKey + 1} of ${ks.length}`));
      const at = numberInput(props.at || {}, k.at, undefined, (v) => { if (v !== undefined) { setKey(selectedKey, 'at', v); paint(); } }, {label: 'at'});
      at.classList.add('keyAt');
      const atLabel = el('label', 'inline', 'at ');
      atLabel.append(at);
      detail.append(atLabel);
      if (ctl(fs) === 'color') {
        const holder = el('div', 'keyColor');
        colorControl(holder, [...path, selectedKey, field], fs, () => {}, {
          value: k[field],
          onValue: (col) => { setKey(selectedKey, field, col); paint(); },
        });
        detail.append(holder);
      } else {
        const val = numberInput(fs, k[field], undefined, (v) => { if (v !== undefined) { setKey(selectedKey, field, v); paint(); } }, {label: field});
        val.classList.add('keyValue');
        const vl = el('label', 'inline', field + ' ');
        vl.append(val);
        detail.append(vl);
      }
      const del = el('button', 'chip danger', 'delete key');
      del.disabled = ks.length <= (s.minItems || 1);
      del.onclick = () => { ctx.removeKey(path, selectedKey, {rerender: true}); };
      detail.append(del);
    }

    // A new key where it was clicked (a colour on the gradient, a curve's value at the
    // height clicked); it is the selected key, so what is typed next goes to it.
    function addKeyAt(t, value) {
      const ks = keys();
      if (ks.length >= max) { ctx.flash(`A ${c} holds at most ${max} keys`, 'error'); return; }
      t = Math.round(Math.max(0, Math.min(1, t)) * 100) / 100;
      let i = ks.findIndex((k) => k.at > t);
      if (i < 0) i = ks.length;
      let v = value !== undefined ? value : sampleKeys(ks, t, field, smoothOf());
      if (Array.isArray(v)) v = v.map((x) => Math.round(x));
      else v = Math.round(v * 100) / 100;
      select(i);
      ctx.insertKey(path, i, {at: t, [field]: v}, {rerender: true});
    }

    // Dragging a key keeps it between its neighbours, as the compiler wants them ordered.
    // A drag (`gesture`, one per press) is one step of the undo history, however
    // quickly the next one follows.
    function dragKey(i, toT, toV, gesture) {
      const ks = keys();
      const lo = i > 0 ? ks[i - 1].at : 0, hi = i < ks.length - 1 ? ks[i + 1].at : 1;
      const t = Math.round(Math.max(lo, Math.min(hi, toT)) * 100) / 100;
      const coalesce = 'drag' + gesture + pathPointer([...path, i]);
      if (t !== ks[i].at) setKey(i, 'at', t, coalesce);
      if (toV !== undefined && toV !== ks[i][field]) setKey(i, field, toV, coalesce);
      paint();
      drawDetail();
    }

    function paintGradient() {
      editor.textContent = '';
      const ks = keys();
      const bar = el('div', 'gradientBar');
      const stops = [];
      for (let t = 0; t <= 1.0001; t += 0.05) stops.push(`${rgbaCss(sampleKeys(ks, t, field, smoothOf()))} ${(t * 100).toFixed(1)}%`);
      const inner = el('div', 'gradientFill');
      inner.style.background = `linear-gradient(to right, ${stops.join(', ')})`;
      bar.append(inner);
      bar.title = 'Click to add a key';
      bar.onclick = (e) => { const rc = bar.getBoundingClientRect(); addKeyAt((e.clientX - rc.left) / rc.width); };
      const marks = el('div', 'gradientMarks');
      ks.forEach((k, i) => {
        const m = el('div', 'mark' + (i === selectedKey ? ' selected' : ''));
        m.style.left = (k.at * 100) + '%';
        m.style.setProperty('--c', rgbaCss(k[field]));
        m.title = `at ${k.at}: ${k[field].join(', ')}`;
        m.onpointerdown = (e) => {
          // Measured before the repaint, which puts a new strip in this one's place:
          // a detached strip measures 0 wide, and every key flew to its right neighbour.
          const rc = marks.getBoundingClientRect();
          select(i);
          paint(); drawDetail();
          const gesture = ++drags;
          const move = (ev) => dragKey(i, (ev.clientX - rc.left) / rc.width, undefined, gesture);
          const up = () => { window.removeEventListener('pointermove', move); window.removeEventListener('pointerup', up); };
          window.addEventListener('pointermove', move);
          window.addEventListener('pointerup', up);
          e.preventDefault();
        };
        marks.append(m);
      });
      editor.append(bar, marks);
    }

    function paintCurve() {
      editor.textContent = '';
      const ks = keys();
      const lim = limits(fs);
      const vals = ks.map((k) => k[field]);
      let lo = lim.min !== undefined ? lim.min : Math.min(0, ...vals);
      let hi = lim.max !== undefined ? lim.max : Math.max(1, ...vals) * 1.15;
      if (hi - lo < 1e-6) hi = lo + 1;
      const W = 320, H = 120, P = 8;
      const X = (t) => P + t * (W - 2 * P);
      const Y = (v) => H - P - ((v - lo) / (hi - lo)) * (H - 2 * P);
      const ns = 'http://www.w3.org/2000/svg';
      const svg = document.createElementNS(ns, 'svg');
      svg.setAttribute('viewBox', `0 0 ${W} ${H}`);
      svg.classList.add('curve');
      const grid = document.createElementNS(ns, 'path');
      let gd = '';
      for (let i = 0; i <= 4; i++) gd += `M${X(i / 4)} ${P}V${H - P}M${P} ${P + (i * (H - 2 * P)) / 4}H${W - P}`;
      grid.setAttribute('d', gd);
      grid.setAttribute('class', 'curveGrid');
      svg.append(grid);
      const line = document.createElementNS(ns, 'path');
      let d = '';
      for (let i = 0; i <= 100; i++) { const t = i / 100; d += (i ? 'L' : 'M') + X(t).toFixed(1) + ' ' + Y(sampleKeys(ks, t, field, smoothOf())).toFixed(1); }
      line.setAttribute('d', d);
      line.setAttribute('class', 'curveLine');
      svg.append(line);
      const axis = (text, x, y, anchor) => { const t = document.createElementNS(ns, 'text'); t.textContent = text; t.setAttribute('x', x); t.setAttribute('y', y); t.setAttribute('text-anchor', anchor); t.setAttribute('class', 'curveAxis'); svg.append(t); };
      axis(fmt(hi), P + 2, P + 9, 'start');
      axis(fmt(lo), P + 2, H - P - 2, 'start');
      axis('birth', P + 2, H - 1, 'start');
      axis('death', W - P - 2, H - 1, 'end');
      // A pointer's place in the drawing's own units (the drawing keeps its proportions
      // in a box of another shape), taken when the press begins: a repaint replaces the drawing.
      const toDrawing = () => {
        const m = svg.getScreenCTM().inverse();
        return (ev) => new DOMPoint(ev.clientX, ev.clientY).matrixTransform(m);
      };
      const timeAt = (p) => (p.x - P) / (W - 2 * P);
      const valueAt = (p) => {
        let v = lo + ((H - P - p.y) / (H - 2 * P)) * (hi - lo);
        if (lim.min !== undefined) v = Math.max(lim.min, v);
        if (lim.max !== undefined) v = Math.min(lim.max, v);
        return Math.round(v * 100) / 100;
      };
      svg.ondblclick = (e) => {
        if (e.target.classList && e.target.classList.contains('curveKey')) return;
        const p = toDrawing()(e);
        addKeyAt(timeAt(p), valueAt(p));
      };
      ks.forEach((k, i) => {
        const dot = document.createElementNS(ns, 'circle');
        dot.setAttribute('cx', X(k.at));
        dot.setAttribute('cy', Y(k[field]));
        dot.setAttribute('r', i === selectedKey ? 6 : 4.5);
        dot.setAttribute('class', 'curveKey' + (i === selectedKey ? ' selected' : ''));
        dot.dataset.index = i;
        dot.onpointerdown = (e) => {
          select(i);
          drawDetail();
          const at = toDrawing();
          const gesture = ++drags;
          const move = (ev) => { const p = at(ev); dragKey(i, timeAt(p), valueAt(p), gesture); };
          const up = () => { window.removeEventListener('pointermove', move); window.removeEventListener('pointerup', up); };
          window.addEventListener('pointermove', move);
          window.addEventListener('pointerup', up);
          e.preventDefault();
        };
        svg.append(dot);
      });
      editor.append(svg);
      editor.append(el('div', 'hint', 'Drag a key; double-click to add one.'));
    }

    const paint = () => { if (c === 'gradient') paintGradient(); else paintCurve(); refresh(); };
    paint();
    drawDetail();
    r.classList.add('wide');
  }

  // --- Groups and fields with several forms ---------------------------------------------

  function group(parent, path, s) {
    const def = S.resolve(s);
    const pointer = pathPointer(path);
    const canSwitch = switchable(s);
    const present = ctx.valueAt(path) !== undefined;
    const fs = el('div', 'group' + (canSwitch && !present ? ' off' : ''));
    fs.dataset.pointer = pointer;
    const head = el('div', 'groupHead');
    const title = el('span', 'groupTitle', s.title || def.title || path[path.length - 1]);
    head.append(title);
    if (canSwitch) {
      const l = el('label', 'switch small');
      const box = el('input');
      box.type = 'checkbox';
      box.checked = present;
      l.append(box, el('span', 'knob'));
      l.title = present ? 'Turn off: the field leaves the source' : 'Turn on';
      box.onchange = () => {
        if (box.checked) {
          const init = {};
          for (const k of def.required || []) {
            const ps = S.resolve(def.properties[k]);
            if (ps.enum) init[k] = ps.default ?? ps.enum.find((e) => e !== 'point') ?? ps.enum[0];
            else if (ctl(ps) === 'curve' || ctl(ps) === 'gradient') {
              const it = S.resolve(ps.items).properties || {};
              const f = Object.keys(it).find((n) => n !== 'at');
              const lim = limits(it[f] || {});
              init[k] = [{at: 0, [f]: lim.max !== undefined ? Math.min(1, lim.max) : 1}, {at: 1, [f]: lim.min !== undefined ? lim.min : 0}];
            } else if (ctl(ps) === 'lines') {
              init[k] = [firstLine(S.resolve(ps.items))];
            } else if (ps.default !== undefined) init[k] = ps.default;
          }
          ctx.setField(path, init, {rerender: true});
        } else ctx.setField(path, undefined, {rerender: true});
      };
      head.prepend(l);
      head.classList.add('switchable');
    }
    const help = el('span', 'groupHelp', helpText(def.description || s.description));
    head.append(help);
    const msgs = el('div', 'msgs');
    fs.append(head, msgs);
    rows.set(pointer, fs);
    parent.append(fs);
    if (canSwitch && !present) return;
    const body = el('div', 'groupBody');
    if (collapsed.has(pointer)) fs.classList.add('folded');
    title.onclick = () => { fs.classList.toggle('folded'); if (fs.classList.contains('folded')) collapsed.add(pointer); else collapsed.delete(pointer); };
    fs.append(body);
    fields(body, path, def);
  }

  function modal(parent, path, s) {
    const modes = S.modes(s);
    const def = S.objectPart(s);
    const v = ctx.valueAt(path);
    let current = 0;
    if (v !== undefined && v !== null && typeof v === 'object' && !Array.isArray(v)) {
      const own = modes.map((m) => m.keys.filter((k) => k in v).length);
      const best = own.indexOf(Math.max(...own));
      current = own[best] > 0 ? best : modes.findIndex((m) => m.keys.length);
    }
    const {row: r, body, refresh} = row(parent, path, s);
    const tabs = el('div', 'modes');
    modes.forEach((m, i) => {
      const b = el('button', 'mode' + (i === current ? ' on' : ''), m.label);
      b.onclick = () => { if (i !== current) switchMode(i); };
      tabs.append(b);
    });
    body.append(tabs);

    function plainOf(val) {
      if (val === undefined) return undefined;
      if (typeof val !== 'object' || Array.isArray(val)) return val;
      for (const k of Object.keys(val)) {
        const ks = S.resolve(def.properties[k] || {});
        if (ctl(ks) === ctl(s) && !ks.items) return val[k];
      }
      for (const k of Object.keys(val)) if (Array.isArray(val[k]) && val[k][0] && typeof val[k][0] === 'object') {
        const item = val[k][0];
        const f = Object.keys(item).find((n) => n !== 'at');
        if (f) return item[f];
      }
      return undefined;
    }

    function switchMode(i) {
      const m = modes[i];
      const plain = plainOf(v) ?? s.default;
      let out;
      if (!m.keys.length) out = plain;
      else {
        out = {};
        const first = m.keys.find((k) => ctl(S.resolve(def.properties[k])) === ctl(s) && !['gradient', 'curve'].includes(ctl(def.properties[k])));
        const keysField = m.keys.find((k) => ['gradient', 'curve', 'keys'].includes(ctl(def.properties[k])));
        if (keysField) {
          const it = S.resolve(def.properties[keysField].items).properties || {};
          const f = Object.keys(it).find((n) => n !== 'at');
          if (ctl(it[f]) === 'color') {
            const c = Array.isArray(plain) ? plain : [255, 255, 255, 255];
            out[keysField] = [{at: 0, [f]: [...c.slice(0, 3), c[3] ?? 255]}, {at: 1, [f]: [...c.slice(0, 3), 0]}];
          } else out[keysField] = [{at: 0, [f]: 1}, {at: 1, [f]: 0}];
          if (first && plain !== undefined && !deepEqual(plain, S.resolve(def.properties[first]).default)) out = {[first]: plain, ...out};
        } else if (first) out[first] = plain ?? 0;
        // Keys in the schema's order.
        const order = ctx.keyOrder(path);
        out = Object.fromEntries(Object.entries(out).sort((a, b) => order.indexOf(a[0]) - order.indexOf(b[0])));
      }
      if (out !== undefined && !m.keys.length && s.default !== undefined && deepEqual(out, s.default)) out = undefined;
      ctx.setField(path, out, {rerender: true});
    }

    const m = modes[current];
    if (!m.keys.length) {
      leaf(body, path, s, refresh);
    } else {
      const inner = el('div', 'modeBody');
      body.append(inner);
      const sub = {...def, properties: Object.fromEntries(m.keys.map((k) => [k, def.properties[k]]))}; // keeps defName, so its order
      fields(inner, path, sub);
      r.classList.add('wide');
    }
  }

  function field(parent, path, s) {
    const name = path[path.length - 1];
    const r = S.resolve(s);
    if (!visible(s, name, path)) return;
    if (r.type === 'array' && r.items && S.resolve(r.items).defName === 'node') return; // the tree's
    const c = ctl(s);
    if (c === 'gradient' || c === 'curve' || c === 'keys') return keysControl(parent, path, {...r, ...s});
    if (c === 'lines') return listControl(parent, path, {...r, ...s});
    if (r.type === 'object' && !c) return group(parent, path, s);
    if (S.modes(s).length > 1) return modal(parent, path, s);
    const {body, refresh} = row(parent, path, s);
    leaf(body, path, s, refresh);
  }

  function fields(parent, path, def) {
    for (const [name, s] of S.fieldsOf(def)) {
      if (name === '$schema') continue;
      field(parent, [...path, name], s);
    }
  }

  const top = nodePath.length ? S.objectAt(nodePath) : S.root;
  const wrap = el('div', 'fields');
  root.append(wrap);
  if (nodePath.length) {
    const k = el('div', 'kindHint', (xl(top.properties.render).choices || {})[kind()] || '');
    wrap.append(k);
  }
  fields(wrap, nodePath, top);
  // Values the schema does not know (a typo, say) still show, so nothing is hidden.
  const v = nodeValue();
  for (const k of Object.keys(v || {})) {
    if (!(top.properties || {})[k]) {
      const {body} = row(wrap, [...nodePath, k], {title: k, description: 'Not a field of the format: the compiler refuses it (see its message).'});
      body.append(el('code', 'mono', JSON.stringify(v[k])));
    }
  }

  function owner(pointer) {
    // The row of the longest pointer that begins this one.
    let p = pointer;
    while (p) {
      if (rows.has(p)) return rows.get(p);
      p = p.slice(0, p.lastIndexOf('/'));
    }
    return null;
  }

  return {
    showMessages(messages) {
      for (const r of rows.values()) {
        const m = r.querySelector(':scope > .msgs');
        if (m) m.textContent = '';
        r.classList.remove('hasError', 'hasWarning');
      }
      const base = pathPointer(nodePath);
      for (const msg of messages) {
        if (!msg.pointer || !(msg.pointer === base || msg.pointer.startsWith(base + '/'))) continue;
        const rest = msg.pointer.slice(base.length);
        if (nodePath.length && /\/children\//.test(rest + '/') && rest.startsWith('/children')) continue;
        if (!nodePath.length && rest.startsWith('/nodes')) continue;
        const r = owner(msg.pointer);
        if (!r) continue;
        const box = r.querySelector(':scope > .msgs');
        const line = el('div', 'msg ' + msg.severity, msg.message);
        box.append(line);
        r.classList.add(msg.severity === 'error' ? 'hasError' : 'hasWarning');
      }
    },
    controlFor(pointer) {
      return owner(pointer);
    },
  };
}
