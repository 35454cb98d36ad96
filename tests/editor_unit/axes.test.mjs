// Which axes a vector field shows: z only behind "3D", open where the source's z is not 0.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {hasDepth, shownAxes, flatten} from '../../tools/editor/page/axes.js';

test('z shows when opened or when the source\'s z is not 0', () => {
  const cases = [
    // value as written, switch opened, axes shown
    [undefined, false, ['x', 'y']],
    [2, false, ['x', 'y']],
    [[1, 2, 0], false, ['x', 'y']],
    [[1, 2], false, ['x', 'y']],
    [[0, 0, 0.5], false, ['x', 'y', 'z']],
    [[0, 0, -3], false, ['x', 'y', 'z']],
    [[1, 2, 0], true, ['x', 'y', 'z']],
    [undefined, true, ['x', 'y', 'z']],
  ];
  for (const [value, opened, want] of cases) assert.deepEqual(shownAxes(value, opened), want, JSON.stringify([value, opened]));
  assert.equal(hasDepth(1), false, 'one number is the same on every axis: no depth of its own');
});

test('closing the switch sets z back to 0 and leaves one number as it is', () => {
  assert.deepEqual(flatten([1, 2, 3]), [1, 2, 0]);
  assert.equal(flatten(4), 4);
  assert.equal(flatten(undefined), undefined);
});
