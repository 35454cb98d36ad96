// The emission shape and the direction's cone drawn over the preview while one of their
// fields is being worked in. The geometry is pure: effect units to the preview's pixels,
// 1 unit = pixelsPerUnit at zoom 1, the effect's origin in the frame's middle, +x to the
// LEFT of the screen and +y up (the camera looks along +z).

const CONE_UNITS = 3; // the cone's length on screen, in units: a direction has no length

const vec = (v) => (Array.isArray(v) ? [+v[0] || 0, +v[1] || 0, +v[2] || 0] : typeof v === 'number' ? [v, v, v] : [0, 0, 0]);

// A position as written: one number, [x, y, z], or {"value": ..., "random": ...}.
function positionOf(p) {
  if (p && typeof p === 'object' && !Array.isArray(p)) return vec(p.value);
  return vec(p);
}

// Where the node's shape is centred, in effect units: the node's and its parents'
// positions added up (a child's instances are born about its parent's).
export function centreOf(effect, nodePath) {
  const c = [0, 0, 0];
  let o = effect;
  for (let i = 0; i < nodePath.length; i++) {
    o = o && o[nodePath[i]];
    if (typeof nodePath[i] === 'number' && o && typeof o === 'object') {
      const p = positionOf(o.position);
      c[0] += p[0]; c[1] += p[1]; c[2] += p[2];
    }
  }
  return c;
}

// The preview's pixels of an effect-space point: view = {width, height, zoom, perUnit}.
export function toScreen([x, y], view) {
  const k = view.perUnit * view.zoom;
  return [view.width / 2 - x * k, view.height / 2 - y * k];
}

// What to draw for emission `e` centred at `centre`: a list of
// {kind: 'circle', x, y, r} | {kind: 'ring', x, y, r, inner} | {kind: 'rect', x, y, w, h} | {kind: 'line', x1, y1, x2, y2} | {kind: 'point', x, y}.
export function emissionShapes(e, centre, view) {
  if (!e || typeof e !== 'object') return [];
  const k = view.perUnit * view.zoom;
  const [x, y] = toScreen(centre, view);
  const r = Math.max(0, +e.radius || 0) * k;
  const ext = vec(e.extents);
  switch (e.shape) {
    case 'sphere': // seen from the front: a disc of its radius
    case 'circle':
      return [{kind: 'circle', x, y, r}];
    case 'ring': {
      const inner = Math.max(0, (+e.radius || 0) - Math.max(0, +e.thickness || 0)) * k;
      return inner > 0 && inner < r ? [{kind: 'ring', x, y, r, inner}] : [{kind: 'circle', x, y, r}];
    }
    case 'box':
      return [{kind: 'rect', x: x - Math.abs(ext[0]) * k, y: y - Math.abs(ext[1]) * k, w: 2 * Math.abs(ext[0]) * k, h: 2 * Math.abs(ext[1]) * k}];
    case 'line': {
      // From -extents to +extents: +x is to the left on screen.
      const [x1, y1] = toScreen([centre[0] + ext[0], centre[1] + ext[1]], view);
      const [x2, y2] = toScreen([centre[0] - ext[0], centre[1] - ext[1]], view);
      return [{kind: 'line', x1, y1, x2, y2}];
    }
    default:
      return [{kind: 'point', x, y}];
  }
}

// The direction's cone: its axis and its two edges (`spread` is the half-angle in
// degrees), a full circle from 180°; an axis along z (towards or away from the camera)
// shows as the circle the cone cuts at its length.
export function coneShapes(d, centre, view) {
  if (!d || typeof d !== 'object') return [];
  const [vx, vy] = vec(d.vector === undefined ? [0, 1, 0] : d.vector);
  const [x, y] = toScreen(centre, view);
  const len = CONE_UNITS * view.perUnit * view.zoom;
  const spread = Math.max(0, Math.min(180, +d.spread || 0)) * Math.PI / 180;
  const across = Math.hypot(vx, vy);
  if (across < 1e-6) return [{kind: 'circle', x, y, r: len * Math.sin(Math.min(spread, Math.PI / 2))}, {kind: 'point', x, y}];
  // On screen the axis runs to -x (canvas x grows to the right) and -y (canvas y grows down).
  const a = Math.atan2(-vy, -vx);
  const end = (t) => ({x: x + Math.cos(t) * len, y: y + Math.sin(t) * len});
  const tip = end(a);
  const out = [{kind: 'arrow', x1: x, y1: y, x2: tip.x, y2: tip.y}];
  if (spread >= Math.PI - 1e-6) out.push({kind: 'circle', x, y, r: len});
  else if (spread > 0) {
    const l = end(a - spread), r = end(a + spread);
    out.push({kind: 'line', x1: x, y1: y, x2: l.x, y2: l.y}, {kind: 'line', x1: x, y1: y, x2: r.x, y2: r.y},
      {kind: 'arc', x, y, r: len, from: a - spread, to: a + spread});
  }
  return out;
}

// Which part a field's pointer belongs to: {node: '/nodes/0', part: 'emission'} or null.
export function partOf(pointer) {
  const m = /^(.*?)\/(emission|direction)(\/|$)/.exec(pointer || '');
  return m ? {node: m[1], part: m[2]} : null;
}

export function draw(g, shapes) {
  g.save();
  g.lineWidth = 1.5;
  g.strokeStyle = 'rgba(255, 200, 60, 0.95)';
  g.fillStyle = 'rgba(255, 200, 60, 0.12)';
  g.setLineDash([5, 3]);
  for (const s of shapes) {
    g.beginPath();
    if (s.kind === 'circle') { g.arc(s.x, s.y, Math.max(s.r, 0.5), 0, 2 * Math.PI); g.fill(); g.stroke(); }
    else if (s.kind === 'ring') {
      // Filled between its edges only.
      g.arc(s.x, s.y, s.r, 0, 2 * Math.PI);
      g.moveTo(s.x + s.inner, s.y);
      g.arc(s.x, s.y, s.inner, 0, 2 * Math.PI);
      g.fill('evenodd');
      g.stroke();
    }
    else if (s.kind === 'rect') { g.rect(s.x, s.y, Math.max(s.w, 1), Math.max(s.h, 1)); g.fill(); g.stroke(); }
    else if (s.kind === 'arc') { g.arc(s.x, s.y, s.r, s.from, s.to); g.stroke(); }
    else if (s.kind === 'line' || s.kind === 'arrow') {
      g.moveTo(s.x1, s.y1); g.lineTo(s.x2, s.y2); g.stroke();
      if (s.kind === 'arrow') {
        const a = Math.atan2(s.y2 - s.y1, s.x2 - s.x1);
        g.setLineDash([]);
        g.beginPath();
        g.moveTo(s.x2, s.y2);
        g.lineTo(s.x2 - 9 * Math.cos(a - 0.4), s.y2 - 9 * Math.sin(a - 0.4));
        g.lineTo(s.x2 - 9 * Math.cos(a + 0.4), s.y2 - 9 * Math.sin(a + 0.4));
        g.closePath();
        g.fillStyle = 'rgba(255, 200, 60, 0.95)';
        g.fill();
        g.fillStyle = 'rgba(255, 200, 60, 0.12)';
        g.setLineDash([5, 3]);
      }
    } else if (s.kind === 'point') {
      g.setLineDash([]);
      g.moveTo(s.x - 6, s.y); g.lineTo(s.x + 6, s.y); g.moveTo(s.x, s.y - 6); g.lineTo(s.x, s.y + 6); g.stroke();
      g.setLineDash([5, 3]);
    }
  }
  g.restore();
}
