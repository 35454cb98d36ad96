// Which axes a vector field shows: the screen's plane, the rest behind "3D", open where
// the source has a value off the plane.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {hasDepth, shownAxes, flatten} from '../../tools/editor/page/axes.js';

const XY = ['x', 'y'], Z = ['z'], XYZ = ['x', 'y', 'z'];

test('a place, speed or size shows x and y; z when opened or off the plane (a size\'s at 1)', () => {
  const cases = [
    // value as written, switch opened, how, axes shown
    [undefined, false, {}, XY],
    [0, false, {}, XY],
    [[1, 2, 0], false, {}, XY],
    [[1, 2], false, {}, XY],
    [[0, 0, 0.5], false, {}, XYZ],
    [[0, 0, -3], false, {}, XYZ],
    [[1, 2, 0], true, {}, XYZ],
    [undefined, true, {}, XYZ],
    // One number is the same on every axis: its z is not 0, but a size's is uniform.
    [2, false, {}, XYZ],
    [2, false, {sized: true}, XY],
    [[2, 3, 1], false, {sized: true}, XY],
    [[2, 3, 0.5], false, {sized: true}, XYZ],
  ];
  for (const [value, opened, how, want] of cases) assert.deepEqual(shownAxes(value, opened, how), want, JSON.stringify([value, opened, how]));
});

test('a turn shows z, the turn in the screen\'s plane; its tilts x and y when opened or not 0', () => {
  const turning = {turning: true};
  const cases = [
    [undefined, false, Z],
    [[0, 0, 90], false, Z],
    [[10, 0, 90], false, XYZ],
    [[0, -5, 0], false, XYZ],
    [45, false, XYZ],
    [[0, 0, 90], true, XYZ],
  ];
  for (const [value, opened, want] of cases) assert.deepEqual(shownAxes(value, opened, turning), want, JSON.stringify([value, opened]));
  assert.equal(hasDepth([0, 0, 30], turning), false);
});

test('closing the switch sets what is off the plane back to 0', () => {
  const cases = [
    [[1, 2, 3], {}, [1, 2, 0]],
    [4, {}, [4, 4, 0]],
    [4, {sized: true}, 4],
    [[2, 3, 4], {sized: true}, [2, 3, 1]],
    [[10, 20, 90], {turning: true}, [0, 0, 90]],
    [30, {turning: true}, [0, 0, 30]],
    [undefined, {}, undefined],
  ];
  for (const [value, how, want] of cases) assert.deepEqual(flatten(value, how), want, JSON.stringify([value, how]));
});
