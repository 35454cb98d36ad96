// Which axes of a vector field a maker sees. A 2D game lives in the screen's plane: a
// place, a speed or a size shows x and y, with z behind the field's "3D" switch; a turn
// (rotation, spin) shows z, the turn in the screen's plane, with x and y (tilts out of
// it) behind the switch. The switch is open by itself where the source has a value off
// the plane: a z not 0 (not 1 for a size, whose z is a model's depth), a tilt not 0.

const num = (v) => Number(v) || 0;

// `value` as written: one number (the same on every axis), [x, y, z], or absent.
// `how.turning`: an angle's vector; `how.sized`: a size, whose one number is uniform.
export function hasDepth(value, how = {}) {
  if (typeof value === 'number') return !how.sized && value !== 0;
  if (!Array.isArray(value)) return false;
  if (how.turning) return num(value[0]) !== 0 || num(value[1]) !== 0;
  return num(value[2]) !== (how.sized ? 1 : 0);
}

// The axes shown, `opened` being the maker's switch.
export function shownAxes(value, opened, how = {}) {
  if (opened || hasDepth(value, how)) return ['x', 'y', 'z'];
  return how.turning ? ['z'] : ['x', 'y'];
}

// The value once the switch is closed: what is off the plane back to 0.
export function flatten(value, how = {}) {
  if (value === undefined) return value;
  const v = Array.isArray(value) ? value : [value, value, value];
  if (typeof value === 'number' && how.sized) return value;
  return how.turning ? [0, 0, num(v[2])] : [num(v[0]), num(v[1]), how.sized ? 1 : 0];
}
