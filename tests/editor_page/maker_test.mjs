// What a maker expects from the editors they know: curve and gradient presets, z behind
// a "3D" switch, numbers dragged by their label, nodes hidden in the preview only, the
// emission shape and the direction's cone over the preview. Headless Chromium against the editor.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {ROOT, BUILD, scratch, useBrowser, startEditor, stopEditor, openPage, settled, blackBackground, nodeRow, row, shot, writeSource} from './page_support.mjs';

const chromium = useBrowser();

const sourceFile = (text) => writeSource(text, 'maker-');

async function withEditor(text, body) {
  const source = sourceFile(text);
  const editor = await startEditor(source);
  try {
    const page = await openPage(chromium.browser, editor);
    await body(page, source);
    assert.deepEqual(page.problems, [], 'no errors in the page');
    await page.close();
  } finally {
    await stopEditor(editor);
  }
}

const node = (page, i = 0) => page.evaluate((n) => window.lumenfall.state.value.nodes[n], i);
const undo = async (page) => {
  await page.locator('body').click({position: {x: 700, y: 20}});
  await page.keyboard.press('Control+Z');
};

// Lit pixels of a canvas in a box of 2r + 1 around (x, y), the canvas's own pixels.
function litNear(page, canvas, x, y, r = 4) {
  return page.evaluate(([id, x, y, r]) => {
    const c = document.getElementById(id);
    const d = c.getContext('2d').getImageData(Math.round(x) - r, Math.round(y) - r, 2 * r + 1, 2 * r + 1).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] > 60 && d[i + 3] > 60) n++;
    return n;
  }, [canvas, x, y, r]);
}
const frameSize = (page) => page.evaluate(() => ({w: document.getElementById('view').width, h: document.getElementById('view').height}));

const KEYS = `{
  "nodes": [
    {
      "name": "keys", "render": "sprite", "blend": "add", "life": 100000,
      "color": {"gradient": [{"at": 0, "color": [255, 0, 0, 255]}, {"at": 1, "color": [0, 0, 255, 255]}]},
      "alpha": {"curve": [{"at": 0, "value": 1}, {"at": 1, "value": 0}]}
    }
  ]
}
`;

test('presets: a gradient\'s and a curve\'s, each one edit that one undo takes back', async () => {
  await withEditor(KEYS, async (page) => {
    await page.click(nodeRow(['nodes', 0]));
    const gradient = row(page, '/nodes/0/color/gradient');
    await gradient.locator('select.presets').selectOption('fire');
    const fire = (await node(page)).color.gradient;
    assert.equal(fire.length, 5);
    assert.deepEqual(fire[0].color, [255, 255, 220, 255]);
    assert.equal(fire[4].color[3], 0, 'fire fades at death');
    // What the maker sees: five keys, the bar drawn from pale yellow through to dark red.
    assert.equal(await row(page, '/nodes/0/color/gradient').locator('.gradientMarks .mark').count(), 5);
    const bar = await row(page, '/nodes/0/color/gradient').locator('.gradientFill').evaluate((e) => e.style.background);
    assert.match(bar, /^linear-gradient\(to right, rgb\(255, 255, 220\) 0%.*rgba\(40, 10, 10, 0\) 100%\)$/);
    // "fade out" keeps the gradient's first colour.
    await row(page, '/nodes/0/color/gradient').locator('select.presets').selectOption('fade out');
    assert.deepEqual((await node(page)).color.gradient, [{at: 0, color: [255, 255, 220, 255]}, {at: 1, color: [255, 255, 220, 0]}]);
    await undo(page);
    assert.equal((await node(page)).color.gradient.length, 5, 'one undo: back to fire');
    await undo(page);
    assert.deepEqual((await node(page)).color.gradient.map((k) => k.color), [[255, 0, 0, 255], [0, 0, 255, 255]], 'two: as it was');

    // A curve: ease in, drawn below the straight line in its middle; a pulse eases (smooth).
    const curve = () => row(page, '/nodes/0/alpha/curve');
    await curve().locator('select.presets').selectOption('ease in');
    const eased = (await node(page)).alpha;
    assert.deepEqual(eased.curve.map((k) => k.value), [0, 0.063, 0.25, 0.563, 1]);
    assert.equal(eased.smooth, undefined);
    assert.equal(await curve().locator('circle.curveKey').count(), 5);
    // The drawn line's height at the middle: a quarter of the way up (the drawing's y grows down).
    const mid = await curve().locator('path.curveLine').evaluate((p) => {
      const pts = p.getAttribute('d').slice(1).split('L').map((s) => s.split(' ').map(Number));
      const ys = pts.map((q) => q[1]);
      return (Math.max(...ys) - pts[50][1]) / (Math.max(...ys) - Math.min(...ys));
    });
    assert.ok(Math.abs(mid - 0.25) < 0.02, 'ease in at the middle: ' + mid);
    await curve().locator('select.presets').selectOption('pulse');
    assert.deepEqual((await node(page)).alpha, {curve: [{at: 0, value: 0}, {at: 0.5, value: 1}, {at: 1, value: 0}], smooth: true});
    await undo(page);
    assert.deepEqual((await node(page)).alpha, eased, 'one undo takes the keys and the easing back');
  });
});

const VECTORS = `{
  "nodes": [
    {"name": "flat", "render": "sprite", "blend": "add", "life": 100000, "position": [2, 1, 0], "velocity": [0, 0, 0.5], "scale": 2,
     "rotation": [0, 0, 30]}
  ]
}
`;

test('z is behind a "3D" switch, open by itself where the source\'s z is not 0', async () => {
  await withEditor(VECTORS, async (page) => {
    await page.click(nodeRow(['nodes', 0]));
    const z = (pointer) => row(page, pointer).locator('.axis-z');
    const depth = (pointer) => row(page, pointer).locator('button.depth');
    // A 2D field: x and y, and a pixel hint without z.
    assert.equal(await z('/nodes/0/position').isVisible(), false);
    assert.equal(await row(page, '/nodes/0/position').locator('.axis-x').isVisible(), true);
    assert.equal(await depth('/nodes/0/position').getAttribute('aria-pressed'), 'false');
    assert.doesNotMatch(await row(page, '/nodes/0/position').locator('.px').textContent(), /z/);
    assert.equal(await z('/nodes/0/scale').isVisible(), false, 'a uniform size too');
    assert.equal(await z('/nodes/0/acceleration').isVisible(), false, 'a field not in the source');
    // A z that is not 0 shows, with its switch on.
    assert.equal(await z('/nodes/0/velocity').isVisible(), true);
    assert.equal(await depth('/nodes/0/velocity').getAttribute('aria-pressed'), 'true');

    // A turn: z, the turn in the screen's plane, shows; x and y tilt out of it.
    const axis = (pointer, a) => row(page, pointer).locator('.axis-' + a);
    assert.deepEqual([await axis('/nodes/0/rotation', 'x').isVisible(), await axis('/nodes/0/rotation', 'y').isVisible(), await z('/nodes/0/rotation').isVisible()], [false, false, true]);
    assert.equal(await axis('/nodes/0/spin', 'z').isVisible(), true, 'a spin too');
    await axis('/nodes/0/spin', 'z').locator('input').fill('2');
    assert.deepEqual((await node(page)).spin, [0, 0, 2]);

    // Open it, set z; close it: z goes back to 0, one undo brings it back.
    await depth('/nodes/0/position').click();
    await z('/nodes/0/position').locator('input').fill('3');
    assert.deepEqual((await node(page)).position, [2, 1, 3]);
    assert.match(await row(page, '/nodes/0/position').locator('.px').textContent(), /z 60 px/);
    await depth('/nodes/0/position').click();
    assert.deepEqual((await node(page)).position, [2, 1, 0]);
    assert.equal(await z('/nodes/0/position').isVisible(), false);
    await undo(page);
    assert.deepEqual((await node(page)).position, [2, 1, 3]);
    assert.equal(await z('/nodes/0/position').isVisible(), true, 'z not 0 again: shown');
  });
});

const NUMBERS = `{
  "nodes": [
    {"name": "n", "render": "sprite", "blend": "add", "life": 100000, "damping": 0.1, "position": [1, 0, 0]}
  ]
}
`;

// A drag of a label by dx pixels, in steps; `pause` ms held still half-way.
async function dragLabel(page, label, dx, {shift = false, pause = 0} = {}) {
  await label.scrollIntoViewIfNeeded();
  const box = await label.boundingBox();
  const x = box.x + box.width / 2, y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  if (shift) await page.keyboard.down('Shift');
  await page.mouse.move(x + dx / 2, y, {steps: 8});
  if (pause) await page.waitForTimeout(pause);
  await page.mouse.move(x + dx, y, {steps: 8});
  await page.mouse.up();
  if (shift) await page.keyboard.up('Shift');
}

test('a number changes by dragging its label: a step a pixel, Shift finer, one undo a drag', async () => {
  await withEditor(NUMBERS, async (page) => {
    await page.click(nodeRow(['nodes', 0]));
    const damping = row(page, '/nodes/0/damping');
    const label = damping.locator('.rowHead > .label');
    assert.equal(await label.evaluate((l) => getComputedStyle(l).cursor), 'ew-resize');
    // Right adds 0.01 a pixel (the field's step), held still for longer than a second half-way.
    await dragLabel(page, label, 40, {pause: 1300});
    assert.equal((await node(page)).damping, 0.5);
    assert.equal(await damping.locator('input.num').inputValue(), '0.5', 'the field shows it');
    // Shift: a tenth as fast; left takes away.
    await dragLabel(page, label, -40, {shift: true});
    assert.equal((await node(page)).damping, 0.46);
    // Held at the field's limit (0).
    await dragLabel(page, label, -200);
    assert.equal((await node(page)).damping, undefined, 'at 0, its default: out of the source');
    await undo(page);
    assert.equal((await node(page)).damping, 0.46, 'one undo: the whole last drag');
    await undo(page);
    assert.equal((await node(page)).damping, 0.5);
    await undo(page);
    assert.equal((await node(page)).damping, 0.1, 'the first drag, paused half-way, was one step too');

    // A vector's axis: its letter is the label, 0.1 a pixel.
    await dragLabel(page, row(page, '/nodes/0/position').locator('.axis-y span'), 20);
    assert.deepEqual((await node(page)).position, [1, 2, 0]);
    // A press without a move changes nothing.
    await label.click();
    assert.equal((await node(page)).damping, 0.1);
    await settled(page);
  });
});

// A spark 6 units left of the origin with one 4 units above it, one 6 units right.
const PLACES = `{
  // where each spark is drawn
  "nodes": [
    {"name": "left", "render": "sprite", "blend": "add", "life": 100000, "scale": 2, "position": [6, 0, 0],
     "children": [{"name": "above", "render": "sprite", "blend": "add", "life": 100000, "scale": 2, "position": [0, 4, 0]}]},
    {"name": "right", "render": "sprite", "blend": "add", "life": 100000, "scale": 2, "position": [-6, 0, 0]}
  ]
}
`;

test('a node hidden in the preview: left out with its children, the source and the saved file unchanged', async () => {
  await withEditor(PLACES, async (page, source) => {
    const before = fs.readFileSync(source, 'utf8');
    await blackBackground(page);
    await settled(page);
    const {w, h} = await frameSize(page);
    const lit = async () => ({
      // +x is to the left on screen, +y up.
      left: await litNear(page, 'view', w / 2 - 120, h / 2),
      above: await litNear(page, 'view', w / 2 - 120, h / 2 - 80),
      right: await litNear(page, 'view', w / 2 + 120, h / 2),
    });
    const all = await lit();
    assert.ok(all.left > 0 && all.above > 0 && all.right > 0, 'all three drawn: ' + JSON.stringify(all));

    const eye = (p) => page.locator(nodeRow(p) + ' button.eye');
    await eye(['nodes', 0]).click();
    assert.equal(await eye(['nodes', 0]).getAttribute('aria-pressed'), 'true');
    await settled(page);
    let now = await lit();
    assert.deepEqual([now.left, now.above], [0, 0], 'the node and its child left out: ' + JSON.stringify(now));
    assert.ok(now.right > 0, 'the other drawn');
    assert.equal(await page.evaluate(() => window.lumenfall.state.text), before, 'the source unchanged');
    assert.equal(await page.locator('#dirty.on').count(), 0, 'nothing to save');
    assert.deepEqual(await page.evaluate(() => window.lumenfall.state.selected), ['nodes', 0], 'the eye does not change the selection');

    // The child alone, by the keyboard (H on its row).
    await eye(['nodes', 0]).click();
    await page.click(nodeRow(['nodes', 0, 'children', 0]));
    await page.focus(nodeRow(['nodes', 0, 'children', 0]));
    await page.keyboard.press('h');
    await settled(page);
    now = await lit();
    assert.ok(now.left > 0 && now.right > 0, JSON.stringify(now));
    assert.equal(now.above, 0, 'the child left out');

    // A message about the node after a hidden one lands on that node's field.
    await page.click(nodeRow(['nodes', 0]));
    await page.keyboard.press('h');
    await page.click(nodeRow(['nodes', 1]));
    await row(page, '/nodes/1/life').locator('input.num').first().fill('0');
    await settled(page, false);
    await page.waitForFunction(() => window.lumenfall.state.messages.length > 0, null, {timeout: 30000});
    const pointers = await page.evaluate(() => window.lumenfall.state.messages.map((m) => m.pointer));
    assert.ok(pointers.includes('/nodes/1/life'), 'the source\'s pointer: ' + pointers);
    assert.ok(await row(page, '/nodes/1/life').evaluate((r) => r.classList.contains('hasError')), 'shown at its control');
    await undo(page);

    // Moved down, a hidden node stays hidden where it went, and so does its child.
    await page.click(nodeRow(['nodes', 0]));
    await page.click('#moveDown');
    assert.equal(await page.evaluate(() => window.lumenfall.state.value.nodes[1].name), 'left');
    assert.equal(await eye(['nodes', 1]).getAttribute('aria-pressed'), 'true');
    assert.equal(await eye(['nodes', 0]).getAttribute('aria-pressed'), 'false');
    await settled(page);
    now = await lit();
    assert.deepEqual([now.left, now.above], [0, 0], 'still left out: ' + JSON.stringify(now));
    assert.ok(now.right > 0);
    await page.click('#moveUp');
    assert.equal(await eye(['nodes', 0]).getAttribute('aria-pressed'), 'true');

    // Saved with nodes hidden: the file has them all.
    await page.keyboard.press('Control+S');
    await page.locator('#status', {hasText: /Saved|Nothing/}).waitFor({timeout: 60000}).catch(() => {});
    await settled(page);
    assert.equal(fs.readFileSync(source, 'utf8'), before, 'the saved file unchanged');
  });
});

const SHAPES = `{
  "nodes": [
    {"name": "burst", "render": "sprite", "blend": "add", "life": 100000,
     "emission": {"shape": "circle", "radius": 3},
     "direction": {"vector": [1, 0, 0], "spread": 30, "speed": 0.1}}
  ]
}
`;

test('the emission shape and the direction\'s cone over the preview while their fields are worked in, +x to the left', async () => {
  await withEditor(SHAPES, async (page) => {
    await page.selectOption('#zoom', '1');
    await page.click(nodeRow(['nodes', 0]));
    await settled(page);
    const {w, h} = await frameSize(page);
    const cx = w / 2, cy = h / 2;
    const shape = (x, y) => litNear(page, 'shapeView', cx + x, cy + y, 2);
    assert.equal(await shape(60, 0) + await shape(-60, 0), 0, 'nothing drawn before a field is worked in');

    // The circle of radius 3 units: 60 px about the origin.
    await row(page, '/nodes/0/emission/radius').locator('input.num').first().focus();
    assert.ok(await shape(60, 0) > 0 && await shape(-60, 0) > 0 && await shape(0, -60) > 0, 'the circle drawn');
    assert.equal(await shape(90, 0), 0, 'not past it');
    await row(page, '/nodes/0/emission/radius').locator('input.num').first().fill('2');
    assert.ok(await shape(40, 0) > 0 && (await shape(60, 0)) === 0, 'it follows the value typed');

    // A line of extents [3, 1]: +x left and +y up, from the upper left to the lower right.
    await row(page, '/nodes/0/emission/shape').locator('select').selectOption('line');
    await row(page, '/nodes/0/emission/extents').locator('.axis-x input').fill('3');
    await row(page, '/nodes/0/emission/extents').locator('.axis-y input').fill('1');
    assert.deepEqual((await node(page)).emission.extents, [3, 1, 0]);
    assert.ok(await shape(-60, -20) > 0 && await shape(60, 20) > 0, 'upper left to lower right');
    assert.equal(await shape(60, -20) + await shape(-60, 20), 0, 'not the mirror of it');

    // The cone of the direction [1, 0, 0]: its axis to the left of the origin.
    await row(page, '/nodes/0/direction/spread').locator('input.num').first().focus();
    assert.ok(await shape(-40, 0) > 0, 'the axis to the left');
    assert.equal(await shape(40, 0), 0, 'not to the right');
    // The cone's edges, 30° either side of the axis, 3 units long.
    const edge = [-60 * Math.cos(Math.PI / 6), 60 * Math.sin(Math.PI / 6)];
    assert.ok(await shape(edge[0] * 0.7, edge[1] * 0.7) > 0 && await shape(edge[0] * 0.7, -edge[1] * 0.7) > 0, 'both edges');

    // Another field worked in: the shapes go.
    await row(page, '/nodes/0/name').locator('input.text').focus();
    assert.equal(await shape(-40, 0) + await shape(-60, -20), 0, 'gone');
  });
});

// The picture of docs/editor.md: the shapes sample's ring, its shape drawn where it plays.
test('the shapes sample\'s ring drawn over its sparks, as docs/editor.md shows it', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'shapes-'));
  const source = path.join(dir, 'shapes.json');
  fs.copyFileSync(path.join(ROOT, 'examples/effects/shapes.json'), source);
  fs.cpSync(path.join(BUILD, 'bin/examples/effects/textures'), path.join(dir, 'textures'), {recursive: true});
  const editor = await startEditor(source);
  try {
    const page = await openPage(chromium.browser, editor);
    await page.selectOption('#zoom', '1');
    await page.selectOption('#grid', '20');
    const ring = await page.evaluate(() => window.lumenfall.state.value.nodes.findIndex((n) => n.name === 'ring'));
    await page.click(nodeRow(['nodes', ring]));
    await settled(page);
    const {position, emission} = await node(page, ring);
    const field = row(page, `/nodes/${ring}/emission/thickness`).locator('input.num').first();
    await field.scrollIntoViewIfNeeded();
    await field.focus();
    const {w, h} = await frameSize(page);
    // Its outer edge 2 units about its place, 7.5 units to the right (-x); its inner edge 0.6 in.
    const x = w / 2 - position[0] * 20, y = h / 2;
    for (const r of [emission.radius, emission.radius - emission.thickness]) {
      assert.ok(await litNear(page, 'shapeView', x + r * 20, y, 2) > 0, 'an edge at ' + r);
      assert.ok(await litNear(page, 'shapeView', x, y - r * 20, 2) > 0, 'an edge at ' + r + ' above');
    }
    assert.equal(await litNear(page, 'shapeView', x, y, 6), 0, 'nothing in the middle of the ring');
    await shot(page, 'editor-shape');
    assert.deepEqual(page.problems, [], 'no errors in the page');
    assert.equal(fs.readFileSync(source, 'utf8'), fs.readFileSync(path.join(ROOT, 'examples/effects/shapes.json'), 'utf8'), 'nothing saved');
    await page.close();
  } finally {
    await stopEditor(editor);
  }
});
