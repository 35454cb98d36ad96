// Dragging a number's label: a step that fits the field, Shift finer, limits held.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {perPixel, dragged, gesture} from '../../tools/editor/page/scrub.js';

test('a pixel moves the field\'s step, or a 300th of a known range when that is more; Shift a tenth', () => {
  const cases = [
    // field, fine, per pixel
    [{step: 0.01}, false, 0.01],
    [{step: 0.01}, true, 0.001],
    [{step: 1, integer: true}, false, 1],
    [{step: 1, integer: true}, true, 0.25],
    [{step: 1, min: 0, max: 100000, integer: true}, false, 334],
    [{step: 0.01, min: 0, max: 1}, false, 0.01],
    [{step: 0.01, min: 0, max: 30}, false, 0.1],
    [{}, false, 0.01],
  ];
  for (const [field, fine, want] of cases) assert.ok(Math.abs(perPixel(field, fine) - want) < 1e-9, JSON.stringify([field, fine, perPixel(field, fine)]));
});

test('the dragged value is rounded to the step\'s digits and kept in the limits', () => {
  const cases = [
    // start, dx, field, fine, value
    [1, 25, {step: 0.01}, false, 1.25],
    [1, -25, {step: 0.01}, false, 0.75],
    [1, 25, {step: 0.01}, true, 1.025],
    [0.5, 100, {step: 0.01, min: 0, max: 1}, false, 1],
    [0.5, -100, {step: 0.01, min: 0, max: 1}, false, 0],
    [3, 7, {step: 1, integer: true, min: 1}, true, 5],
    [3, -40, {step: 1, integer: true, min: 1}, false, 1],
    [0.3, -30, {step: 0.01}, false, 0],
  ];
  for (const [start, dx, field, fine, want] of cases) assert.equal(dragged(start, dx, field, fine), want, JSON.stringify([start, dx, field, fine]));
  assert.ok(Object.is(dragged(0.1, -10, {step: 0.01}), 0), 'no -0 written');
  assert.equal(gesture(), null, 'no drag under way');
});
