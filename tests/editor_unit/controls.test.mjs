// The inspector's pure parts (tools/editor/page/controls.js): what a field's help and
// pixel hint say, what a typed number holds, colours, and the keys of gradients and
// curves read as the runtime reads them.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {helpText, pixelHint, typedNumber, sampleKeys, hex, fromHex, rgbaCss} from '../../tools/editor/page/controls.js';

describe('what a field says', () => {
  test('help without the format’s versions', () => {
    const cases = [
      ['Slows the particles down. Needs format version 1700.', 'Slows the particles down.'],
      ['A push. Needs format version 1800', 'A push.'],
      ['Frames. Needs format version 1700. Unit: frames.', 'Frames. Unit: frames.'],
      ['  Plain.  ', 'Plain.'],
      [undefined, ''],
    ];
    for (const [text, want] of cases) assert.equal(helpText(text), want, String(text));
  });

  test('pixels at the default camera, each axis with its way on screen: +x left, +y up', () => {
    const cases = [
      [[4, 2, 0], '= 80 px left, 40 px up, z 0 px'],
      [[-4, -2, 1], '= 80 px right, 40 px down, z 20 px'],
      [[0, 0.05, 0], '= 0 px, 1 px up, z 0 px'],
      [['1.5', '', 0], '= 30 px left, 0 px, z 0 px'],
      [[0.1 + 0.2, 0], '= 6 px left, 0 px'],
    ];
    for (const [values, want] of cases) assert.equal(pixelHint(values, 20, 'px'), want, JSON.stringify(values));
    assert.equal(pixelHint([1, -1, 0], 20, 'px/frame'), '= 20 px/frame left, 20 px/frame down, z 0 px/frame');
  });
});

describe('a typed number', () => {
  test('empty is no value, what no field can hold is refused, the rest is the number', () => {
    const cases = [
      ['', undefined],
      ['  ', undefined],
      ['12', 12],
      ['-0.5', -0.5],
      ['3.4e38', 3.4e38],
      ['1e309', null],
      ['-1e309', null],
      ['Infinity', null],
      ['abc', null],
      ['NaN', null],
    ];
    for (const [text, want] of cases) assert.equal(typedNumber(text), want, text);
  });
});

describe('colours', () => {
  test('hex for the colour input: clamped, whole, alpha left out; and back', () => {
    const cases = [
      [[255, 128, 0, 40], '#ff8000'],
      [[0, 0, 0], '#000000'],
      [[300, -5, 15.7], '#ff000f'],
      [undefined, '#ffffff'],
    ];
    for (const [c, want] of cases) assert.equal(hex(c), want, JSON.stringify(c));
    assert.deepEqual(fromHex('#ff8000'), [255, 128, 0]);
    assert.deepEqual(fromHex(hex([18, 52, 86])), [18, 52, 86]);
  });

  test('CSS rgba with the alpha as a fraction, scaled for a swatch', () => {
    assert.equal(rgbaCss([255, 0, 0, 255]), 'rgba(255,0,0,1.000)');
    assert.equal(rgbaCss([0, 0, 255]), 'rgba(0,0,255,1.000)');
    assert.equal(rgbaCss([10, 20, 30, 51], 0.5), 'rgba(10,20,30,0.100)');
    assert.equal(rgbaCss(undefined), 'rgba(255,255,255,1.000)');
  });
});

describe('keys of a gradient or a curve', () => {
  const curve = [
    {at: 0, alpha: 1},
    {at: 0.5, alpha: 0.2},
    {at: 1, alpha: 0},
  ];

  test('a curve between its keys, straight or eased, held before the first and after the last', () => {
    const cases = [
      [0, false, 1],
      [0.25, false, 0.6],
      [0.5, false, 0.2],
      [0.75, false, 0.1],
      [1, false, 0],
      // smoothstep(0.25) = 0.15625: a quarter of the way in time is less of the way in value.
      [0.125, true, 1 - 0.8 * 0.15625],
      [0.25, true, 0.6],
    ];
    for (const [t, smooth, want] of cases) {
      assert.ok(Math.abs(sampleKeys(curve, t, 'alpha', smooth) - want) < 1e-12, `${t} ${smooth}`);
    }
    const late = [
      {at: 0.2, alpha: 3},
      {at: 0.6, alpha: 5},
    ];
    assert.equal(sampleKeys(late, 0, 'alpha'), 3);
    assert.equal(sampleKeys(late, 0.9, 'alpha'), 5);
    assert.equal(sampleKeys([], 0.5, 'alpha'), null);
  });

  test('colours per channel, a colour of three channels being opaque', () => {
    const gradient = [
      {at: 0, color: [255, 0, 0]},
      {at: 1, color: [0, 0, 255, 0]},
    ];
    assert.deepEqual(sampleKeys(gradient, 0.5, 'color'), [127.5, 0, 127.5, 127.5]);
    assert.deepEqual(sampleKeys(gradient, 0, 'color'), [255, 0, 0]);
    const toOpaque = [
      {at: 0, color: [0, 0, 0, 0]},
      {at: 1, color: [100, 100, 100]},
    ];
    assert.deepEqual(sampleKeys(toOpaque, 0.5, 'color'), [50, 50, 50, 127.5]);
  });

  test('two keys at one time are a step', () => {
    const step = [
      {at: 0, alpha: 0},
      {at: 0.5, alpha: 0},
      {at: 0.5, alpha: 1},
      {at: 1, alpha: 1},
    ];
    assert.equal(sampleKeys(step, 0.49, 'alpha'), 0);
    assert.equal(sampleKeys(step, 0.51, 'alpha'), 1);
  });
});
