// The emission shape and the direction's cone in the preview's pixels: +x to the left, +y up.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {emissionShapes, coneShapes, centreOf, toScreen, partOf} from '../../tools/editor/page/overlay.js';

const view = {width: 640, height: 480, zoom: 1, perUnit: 20};
const near = (a, b) => Math.abs(a - b) < 1e-6;
const round = (shapes) => shapes.map((s) => Object.fromEntries(Object.entries(s).map(([k, v]) => [k, typeof v === 'number' ? Math.round(v * 1000) / 1000 : v])));

test('an effect-space point in pixels: +x runs left, +y up, zoom scales about the middle', () => {
  assert.deepEqual(toScreen([0, 0], view), [320, 240]);
  assert.deepEqual(toScreen([4, 2], view), [240, 200], '4 units left, 2 up');
  assert.deepEqual(toScreen([-1, -1], {...view, width: 1280, height: 960, zoom: 2}), [680, 520]);
});

test('each emission shape', () => {
  const c = [0, 0, 0];
  const cases = [
    [{shape: 'point'}, [{kind: 'point', x: 320, y: 240}]],
    [{shape: 'sphere', radius: 2}, [{kind: 'circle', x: 320, y: 240, r: 40}]],
    [{shape: 'circle', radius: 1.5, surface: true}, [{kind: 'circle', x: 320, y: 240, r: 30}]],
    [{shape: 'ring', radius: 3, thickness: 1}, [{kind: 'ring', x: 320, y: 240, r: 60, inner: 40}]],
    [{shape: 'ring', radius: 3, thickness: 3}, [{kind: 'circle', x: 320, y: 240, r: 60}]],
    [{shape: 'box', extents: [4, 1, 9]}, [{kind: 'rect', x: 240, y: 220, w: 160, h: 40}]],
    [{shape: 'box', extents: 2}, [{kind: 'rect', x: 280, y: 200, w: 80, h: 80}]],
    // +x is to the left: a line of extents [3, 1] runs from the upper left to the lower right.
    [{shape: 'line', extents: [3, 1, 0]}, [{kind: 'line', x1: 260, y1: 220, x2: 380, y2: 260}]],
  ];
  for (const [e, want] of cases) assert.deepEqual(round(emissionShapes(e, c, view)), want, JSON.stringify(e));
  assert.deepEqual(emissionShapes(undefined, c, view), []);
});

test('the shape sits where the node and its parents are placed', () => {
  const effect = {nodes: [{position: [2, 0, 0], children: [{position: {value: [0, 1, 0], random: 0.5}}, {position: 1}]}]};
  assert.deepEqual(centreOf(effect, ['nodes', 0]), [2, 0, 0]);
  assert.deepEqual(centreOf(effect, ['nodes', 0, 'children', 0]), [2, 1, 0]);
  assert.deepEqual(centreOf(effect, ['nodes', 0, 'children', 1]), [3, 1, 1]);
  const [s] = emissionShapes({shape: 'circle', radius: 1}, centreOf(effect, ['nodes', 0]), view);
  assert.equal(s.x, 280, '2 units to the left');
});

test('the cone: its axis the way the direction points on screen, its edges at the spread', () => {
  const c = [0, 0, 0];
  const [axisUp] = coneShapes({vector: [0, 1, 0]}, c, view);
  assert.ok(near(axisUp.x2, 320) && near(axisUp.y2, 180), 'up: 3 units above');
  const [axisLeft] = coneShapes({vector: [1, 0, 0]}, c, view);
  assert.ok(near(axisLeft.x2, 260) && near(axisLeft.y2, 240), '+x: to the left');
  assert.equal(coneShapes({}, c, view)[0].y2 < 240, true, 'the default direction is up');
  const cone = coneShapes({vector: [0, 1, 0], spread: 90}, c, view);
  assert.deepEqual(cone.map((s) => s.kind), ['arrow', 'line', 'line', 'arc']);
  const ends = cone.filter((s) => s.kind === 'line').map((s) => [Math.round(s.x2), Math.round(s.y2)]).sort((a, b) => a[0] - b[0]);
  assert.deepEqual(ends, [[260, 240], [380, 240]], 'a half-angle of 90° reaches both sides');
  assert.deepEqual(coneShapes({vector: [0, 1, 0], spread: 180}, c, view).map((s) => s.kind), ['arrow', 'circle']);
  const atCamera = coneShapes({vector: [0, 0, 1], spread: 30}, c, view);
  assert.ok(near(atCamera[0].r, 30), 'along z: the circle the cone cuts, 60 px × sin 30°');
});

test('a field\'s pointer names the node and the part it belongs to', () => {
  assert.deepEqual(partOf('/nodes/0/emission/radius'), {node: '/nodes/0', part: 'emission'});
  assert.deepEqual(partOf('/nodes/1/children/0/direction'), {node: '/nodes/1/children/0', part: 'direction'});
  assert.equal(partOf('/nodes/0/spawn/count'), null);
  assert.equal(partOf(null), null);
});
