// Moving the effect in the preview, so that world space, trails and spawning by
// distance show while editing: still at its play point (dragged in the picture, the
// effect follows frame by frame), along a line across the point or round a circle
// about it at a speed. The editor plays the path as a scene's move event does.

const $ = (id) => document.getElementById(id);

export function wireMover(preview) {
  const mode = $('moveMode');
  const speed = $('moveSpeed');
  const send = () => preview.playback('move', {path: mode.value, speed: Math.min(100, Math.max(0.05, +speed.value || 4))});
  mode.onchange = send;
  speed.onchange = send;

  // A drag sends the newest point only, one at a time: the preview never falls behind the pointer.
  let dragging = false, pending = null, inFlight = false;
  const flush = async () => {
    if (inFlight || !pending) return;
    const point = pending;
    pending = null;
    inFlight = true;
    try { await preview.playback('place', point); } finally { inFlight = false; flush(); }
  };
  const pointAt = (e) => {
    const info = preview.info;
    if (!info) return null;
    const r = $('view').getBoundingClientRect();
    return {x: Math.round((e.clientX - r.left) * info.width / r.width), y: Math.round((e.clientY - r.top) * info.height / r.height)};
  };
  const place = (e) => {
    const point = pointAt(e);
    if (!point) return;
    preview.place = point;
    preview.draw();
    pending = point;
    flush();
  };
  const stage = $('stageInner');
  stage.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    dragging = true;
    stage.setPointerCapture(e.pointerId);
    place(e);
  });
  stage.addEventListener('pointermove', (e) => { if (dragging) place(e); });
  stage.addEventListener('pointerup', () => { dragging = false; });
  stage.addEventListener('pointercancel', () => { dragging = false; });
}
