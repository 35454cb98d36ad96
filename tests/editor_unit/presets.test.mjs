// Curve and gradient presets: the shapes a maker expects, inside the field's limits and key count.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {curvePreset, curvePresetNames, gradientPreset, gradientPresetNames, fitKeys} from '../../tools/editor/page/presets.js';

const valueAt = (keys, field, t) => {
  for (let i = 1; i < keys.length; i++) if (t <= keys[i].at) {
    const a = keys[i - 1], b = keys[i];
    return a[field] + (b[field] - a[field]) * ((t - a.at) / (b.at - a.at));
  }
  return keys[keys.length - 1][field];
};

test('curves: ease in starts slow, ease out starts fast, pulse peaks in the middle, fade falls', () => {
  assert.deepEqual(curvePresetNames, ['ease in', 'ease out', 'pulse', 'fade']);
  const cases = [
    // name, value at 0, at 0.5 (below or above the straight line's 0.5), at 1
    ['ease in', 0, (v) => v < 0.4, 1],
    ['ease out', 0, (v) => v > 0.6, 1],
    ['pulse', 0, (v) => v === 1, 0],
    ['fade', 1, (v) => v === 0.5, 0],
  ];
  for (const [name, first, middle, last] of cases) {
    const {keys} = curvePreset(name, 'value');
    assert.equal(keys[0].at, 0, name);
    assert.equal(keys[keys.length - 1].at, 1, name);
    assert.equal(keys[0].value, first, name);
    assert.equal(keys[keys.length - 1].value, last, name);
    assert.ok(middle(valueAt(keys, 'value', 0.5)), name + ' in the middle: ' + valueAt(keys, 'value', 0.5));
    for (let i = 1; i < keys.length; i++) assert.ok(keys[i].at > keys[i - 1].at, name + ': keys in order');
  }
  assert.equal(curvePreset('pulse', 'v').smooth, true, 'a pulse eases');
});

test('a curve preset spans the field\'s limits; an unknown one is refused', () => {
  const {keys} = curvePreset('fade', 'size', 0.5, 2);
  assert.deepEqual(keys.map((k) => k.size), [2, 0.5]);
  assert.ok(curvePreset('ease in', 'a', -1, 1).keys.every((k) => k.a >= -1 && k.a <= 1));
  assert.throws(() => curvePreset('bounce', 'v'), /no curve preset "bounce"/);
  assert.throws(() => gradientPreset('plaid', 'color'), /no gradient preset "plaid"/);
});

test('gradients: colours of four parts from 0 to 255, fade out keeps the first colour', () => {
  for (const name of ['fire', 'fade out', 'rainbow', 'smoke']) assert.ok(gradientPresetNames.includes(name), name);
  for (const name of gradientPresetNames) {
    const {keys} = gradientPreset(name, 'color');
    assert.ok(keys.length >= 2, name);
    for (const k of keys) {
      assert.equal(k.color.length, 4, name);
      assert.ok(k.color.every((c) => Number.isInteger(c) && c >= 0 && c <= 255), name + ': ' + k.color);
    }
  }
  const {keys} = gradientPreset('fade out', 'color', [{at: 0, color: [10, 20, 30]}, {at: 1, color: [0, 0, 0, 0]}]);
  assert.deepEqual(keys, [{at: 0, color: [10, 20, 30, 255]}, {at: 1, color: [10, 20, 30, 0]}]);
  const fire = gradientPreset('fire', 'color').keys;
  assert.ok(fire[0].color[0] > 200 && fire[fire.length - 1].color[3] === 0, 'fire: hot at birth, gone at death');
  // The presets' colours are copies: changing one leaves the next preset as it was.
  fire[0].color[0] = 1;
  assert.notEqual(gradientPreset('fire', 'color').keys[0].color[0], 1);
});

test('fitKeys keeps the ends and evenly chosen keys between', () => {
  const keys = [0, 1, 2, 3, 4, 5, 6].map((at) => ({at}));
  assert.equal(fitKeys(keys, 8), keys);
  assert.deepEqual(fitKeys(keys, 4).map((k) => k.at), [0, 2, 4, 6]);
  assert.deepEqual(fitKeys(keys, 2).map((k) => k.at), [0, 6]);
});
