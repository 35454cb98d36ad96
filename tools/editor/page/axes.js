// Which axes of a vector field a maker sees: x and y, and z behind the field's "3D"
// switch, which is open by itself where the source's z is not 0 (a 2D game has none).

// `value` as written: one number (the same on every axis), [x, y, z], or absent.
export function hasDepth(value) {
  return Array.isArray(value) && value.length > 2 && Number(value[2]) !== 0;
}

// The axes shown: ['x', 'y'] or ['x', 'y', 'z'], `opened` being the maker's switch.
export function shownAxes(value, opened) {
  return opened || hasDepth(value) ? ['x', 'y', 'z'] : ['x', 'y'];
}

// The value once the switch is closed: z back to 0 (one number stays one number).
export function flatten(value) {
  if (!Array.isArray(value)) return value;
  return [value[0], value[1], 0];
}
