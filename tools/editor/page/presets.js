// Starting shapes for a curve's and a gradient's keys, as a maker knows them from other
// editors. Pure: each gives the keys (and whether to ease between them); the page writes
// them as one edit.

const round = (v) => Math.round(v * 1000) / 1000;

// A curve between `lo` and `hi` (the field's limits, or 0 and 1): t² and 1 − (1 − t)²
// at five keys read as eases even drawn with straight lines between them.
const CURVES = {
  'ease in': {smooth: false, shape: [[0, 0], [0.25, 0.0625], [0.5, 0.25], [0.75, 0.5625], [1, 1]]},
  'ease out': {smooth: false, shape: [[0, 0], [0.25, 0.4375], [0.5, 0.75], [0.75, 0.9375], [1, 1]]},
  pulse: {smooth: true, shape: [[0, 0], [0.5, 1], [1, 0]]},
  fade: {smooth: false, shape: [[0, 1], [1, 0]]},
};

export const curvePresetNames = Object.keys(CURVES);

// The keys of curve preset `name` for a field named `field` between lo and hi.
export function curvePreset(name, field, lo = 0, hi = 1) {
  const p = CURVES[name];
  if (!p) throw new Error('no curve preset "' + name + '"');
  return {smooth: p.smooth, keys: p.shape.map(([at, u]) => ({at, [field]: round(lo + u * (hi - lo))}))};
}

// Gradients: colours with alpha, 0 to 255. "fade out" keeps the gradient's own first
// colour and takes its alpha to nothing.
const GRADIENTS = {
  'fade out': (first) => [[0, [...first.slice(0, 3), first[3] ?? 255]], [1, [...first.slice(0, 3), 0]]],
  fire: () => [[0, [255, 255, 220, 255]], [0.2, [255, 200, 60, 255]], [0.5, [255, 90, 20, 220]], [0.8, [120, 20, 10, 120]], [1, [40, 10, 10, 0]]],
  smoke: () => [[0, [200, 200, 200, 0]], [0.2, [160, 160, 160, 180]], [1, [90, 90, 90, 0]]],
  magic: () => [[0, [255, 255, 255, 255]], [0.3, [120, 200, 255, 255]], [0.7, [180, 80, 255, 200]], [1, [80, 20, 160, 0]]],
  rainbow: () => [[0, [255, 0, 0, 255]], [0.17, [255, 160, 0, 255]], [0.33, [255, 255, 0, 255]], [0.5, [0, 220, 0, 255]], [0.67, [0, 160, 255, 255]], [0.83, [60, 0, 255, 255]], [1, [200, 0, 255, 255]]],
  'white flash': () => [[0, [255, 255, 255, 255]], [0.15, [255, 255, 255, 200]], [1, [255, 255, 255, 0]]],
};

export const gradientPresetNames = Object.keys(GRADIENTS);

// The keys of gradient preset `name` for a field named `field`; `current` is the
// gradient's keys now (its first colour is what "fade out" fades).
export function gradientPreset(name, field, current = []) {
  const p = GRADIENTS[name];
  if (!p) throw new Error('no gradient preset "' + name + '"');
  const first = (current[0] && Array.isArray(current[0][field]) && current[0][field].length >= 3) ? current[0][field] : [255, 255, 255, 255];
  return {smooth: false, keys: p(first).map(([at, c]) => ({at, [field]: c.slice()}))};
}

// A preset that holds more keys than the field may is cut to its first and last keys
// and evenly chosen ones between: the shape stays, the count fits.
export function fitKeys(keys, most) {
  if (keys.length <= most) return keys;
  if (most < 2) return keys.slice(0, most);
  const out = [];
  for (let i = 0; i < most; i++) out.push(keys[Math.round((i * (keys.length - 1)) / (most - 1))]);
  return out;
}
