// A number changed by dragging its label: right adds, left takes away, by a step that
// fits the field; Shift drags a tenth as fast. Each drag is one undo step: the page asks
// `gesture()` for the key its edits share while one is under way.

let current = null; // the drag under way's undo key, or null
let count = 0;

export function gesture() {
  return current;
}

// How much one pixel moves the value: the field's step, or a three-hundredth of its
// range when both limits are known and that is more; a tenth of it with Shift.
export function perPixel({step = 0.01, min, max, integer = false} = {}, fine = false) {
  let s = step > 0 ? step : 0.01;
  if (Number.isFinite(min) && Number.isFinite(max) && max > min) {
    const span = (max - min) / 300;
    if (span > s) s = Math.ceil(span / s) * s;
  }
  if (fine) s = integer ? s / 4 : s / 10;
  return s;
}

// The value after moving `dx` pixels from `start` (the value when the drag began, dx the
// whole way since): rounded to the step's digits and held inside the limits.
export function dragged(start, dx, field = {}, fine = false) {
  const s = perPixel(field, fine);
  let v = start + dx * s;
  if (field.integer) v = Math.round(v);
  else {
    const digits = Math.min(6, Math.max(0, Math.ceil(-Math.log10(s) - 1e-9)));
    v = Number(v.toFixed(digits));
  }
  if (Number.isFinite(field.min)) v = Math.max(field.min, v);
  if (Number.isFinite(field.max)) v = Math.min(field.max, v);
  return Object.is(v, -0) ? 0 : v;
}

// Make `label` drag the number of `input`: each move sets the input's value and sends
// it an input event, so the field's own handling (limits, locks, the source) runs.
// `field`: {step, min, max, integer}. A press without a move stays a click.
export function attachScrub(label, input, field) {
  label.classList.add('scrub');
  label.title = 'Drag left or right to change it (Shift: finer)';
  label.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || input.disabled) return;
    const x0 = e.clientX;
    const shown = () => (input.value === '' ? 0 : Number(input.value));
    let moved = false;
    let base = shown(), anchor = x0, last = x0, fine = e.shiftKey;
    const move = (ev) => {
      if (!moved && Math.abs(ev.clientX - x0) < 3) return;
      if (!moved) { moved = true; current = 'scrub' + ++count; document.body.classList.add('scrubbing'); }
      // Shift pressed or let go: on from where the pointer was last, at the other speed.
      if (ev.shiftKey !== fine) { base = dragged(base, last - anchor, field, fine); anchor = last; fine = ev.shiftKey; }
      last = ev.clientX;
      const v = dragged(base, ev.clientX - anchor, field, fine);
      if (String(v) !== input.value) {
        input.value = String(v);
        input.dispatchEvent(new Event('input', {bubbles: true}));
      }
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      current = null;
      document.body.classList.remove('scrubbing');
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    e.preventDefault();
  });
}
