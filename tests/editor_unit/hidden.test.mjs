// Nodes hidden in the preview: the text played leaves them out, messages map back.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {removals, previewText, sourcePointer, afterMove, afterInsert, isHidden} from '../../tools/editor/page/hidden.js';

// Edits of a JSON text standing in for the page's own (which keep comments): the same contract.
const at = (o, path) => path.reduce((v, k) => v && v[k], o);
const jsonEdits = {
  removeAt(text, path, index, dropEmpty) {
    const o = JSON.parse(text);
    const list = at(o, path);
    list.splice(index, 1);
    if (dropEmpty && !list.length) delete at(o, path.slice(0, -1))[path[path.length - 1]];
    return JSON.stringify(o);
  },
  set(text, path, value) {
    const o = JSON.parse(text);
    at(o, path.slice(0, -1))[path[path.length - 1]] = value;
    return JSON.stringify(o);
  },
  count(text, path) { const v = at(JSON.parse(text), path); return Array.isArray(v) ? v.length : undefined; },
};
const effect = JSON.stringify({nodes: [
  {name: 'a', children: [{name: 'a0'}, {name: 'a1'}]},
  {name: 'b'},
  {name: 'c', children: [{name: 'c0'}]},
]});
const names = (text) => { const out = []; const walk = (ns) => (ns || []).forEach((n) => { out.push(n.name || n.render); walk(n.children); }); walk(JSON.parse(text).nodes); return out; };
const set = (...paths) => new Set(paths.map((p) => JSON.stringify(p)));

test('the preview\'s text leaves the hidden nodes and their children out', () => {
  const cases = [
    [set(), ['a', 'a0', 'a1', 'b', 'c', 'c0']],
    [set(['nodes', 1]), ['a', 'a0', 'a1', 'c', 'c0']],
    [set(['nodes', 0]), ['b', 'c', 'c0']],
    [set(['nodes', 0], ['nodes', 0, 'children', 1]), ['b', 'c', 'c0']],
    [set(['nodes', 0, 'children', 0], ['nodes', 2]), ['a', 'a1', 'b']],
    [set(['nodes', 2, 'children', 0]), ['a', 'a0', 'a1', 'b', 'c']],
    // Every node hidden: one that draws nothing stands in, as an effect needs one.
    [set(['nodes', 0], ['nodes', 1], ['nodes', 2]), ['none']],
    // A node that is no longer there changes nothing.
    [set(['nodes', 7]), ['a', 'a0', 'a1', 'b', 'c', 'c0']],
  ];
  for (const [hidden, want] of cases) assert.deepEqual(names(previewText(effect, hidden, jsonEdits)), want, [...hidden].join(' '));
  assert.equal(JSON.parse(previewText(effect, set(['nodes', 2, 'children', 0]), jsonEdits)).nodes[2].children, undefined, 'a list left empty goes');
});

test('removals: each once, deepest and last first', () => {
  assert.deepEqual(removals(set(['nodes', 0], ['nodes', 2], ['nodes', 0, 'children', 1], ['nodes', 2, 'children', 0])),
    [['nodes', 2], ['nodes', 0]]);
  assert.deepEqual(removals(set(['nodes', 1, 'children', 0], ['nodes', 1, 'children', 3], ['nodes', 0])),
    [['nodes', 1, 'children', 3], ['nodes', 1, 'children', 0], ['nodes', 0]]);
});

test('a message about the previewed text names the source\'s node', () => {
  const hidden = set(['nodes', 0], ['nodes', 2, 'children', 0], ['nodes', 2, 'children', 2]);
  const cases = [
    // pointer in the preview's text, in the source
    ['/nodes/0/life', '/nodes/1/life'],
    ['/nodes/1/spawn/count', '/nodes/2/spawn/count'],
    ['/nodes/1/children/0/color', '/nodes/2/children/1/color'],
    ['/nodes/1/children/1', '/nodes/2/children/3'],
    ['/frame_rate', '/frame_rate'],
    ['', ''],
  ];
  for (const [shown, want] of cases) assert.equal(sourcePointer(shown, hidden), want, shown);
});

test('a hidden node stays hidden where it is moved; a removed one is forgotten', () => {
  const hidden = set(['nodes', 0], ['nodes', 0, 'children', 1], ['nodes', 2]);
  assert.deepEqual(afterMove(hidden, ['nodes'], 0, 1), set(['nodes', 1], ['nodes', 1, 'children', 1], ['nodes', 2]));
  assert.deepEqual(afterMove(hidden, ['nodes'], 0, null), set(['nodes', 1]));
  assert.deepEqual(afterMove(hidden, ['nodes', 0, 'children'], 0, 1), set(['nodes', 0], ['nodes', 0, 'children', 0], ['nodes', 2]));
  // A copy put in after the first node: those after it move on one, the copy is shown.
  assert.deepEqual(afterInsert(hidden, ['nodes'], 1), set(['nodes', 0], ['nodes', 0, 'children', 1], ['nodes', 3]));
  assert.deepEqual(afterInsert(hidden, ['nodes', 0, 'children'], 0), set(['nodes', 0], ['nodes', 0, 'children', 2], ['nodes', 2]));
});

test('a node is left out when it or a node above it is hidden', () => {
  const hidden = set(['nodes', 1], ['nodes', 0, 'children', 2]);
  const cases = [
    [['nodes', 1], true],
    [['nodes', 1, 'children', 0, 'children', 3], true],
    [['nodes', 0, 'children', 2], true],
    [['nodes', 0], false],
    [['nodes', 0, 'children', 1], false],
    [['nodes', 10], false],
  ];
  for (const [path, want] of cases) assert.equal(isHidden(hidden, path), want, JSON.stringify(path));
});
