// The effect editor's page as a user meets it: the editor started with ./dev edit on an
// effect, its page in headless Chromium (playwright-core over the DevTools protocol,
// Debian's /usr/bin/chromium), driven by clicks and keys, the preview read back as pixels.
//   node page_test.mjs   with LUMENFALL_SOURCE, LUMENFALL_BUILD, LUMENFALL_NODE (the npm
//   packages' folder), LUMENFALL_COMPILER (the native effect_compiler) in the environment.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {ROOT, BUILD, jsonc, scratch, launch, startEditor, stopEditor, openPage, settled, pixels, blackBackground, nodeRow, row, save, shot} from './page_support.mjs';

const COMPILER = process.env.LUMENFALL_COMPILER;
const HERE = path.dirname(new URL(import.meta.url).pathname);
let browser;

function copyFixture(name) {
  const dir = fs.mkdtempSync(path.join(scratch, 'effect-'));
  const to = path.join(dir, name);
  fs.copyFileSync(path.join(HERE, name), to);
  return to;
}

function treeOf(nodes) {
  return (nodes || []).map((n) => ({name: n.name, render: n.render, children: treeOf(n.children)}));
}

// Every object's keys in order, by path: what a save must not reorder.
function keyOrders(value, at = '', out = {}) {
  if (value && typeof value === 'object') {
    if (!Array.isArray(value)) out[at || '/'] = Object.keys(value);
    for (const [k, v] of Object.entries(value)) keyOrders(v, at + '/' + k, out);
  }
  return out;
}

function comments(text) {
  const found = [];
  const scanner = jsonc.createScanner(text, false);
  for (let k = scanner.scan(); k !== jsonc.SyntaxKind.EOF; k = scanner.scan())
    if (k === jsonc.SyntaxKind.LineCommentTrivia || k === jsonc.SyntaxKind.BlockCommentTrivia) found.push(scanner.getTokenValue());
  return found;
}

before(async () => {
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  fs.rmSync(scratch, {recursive: true, force: true});
});

// --- A user's session ---------------------------------------------------------------------

test('edit a node, see the preview change, undo, save, refuse a value, add a node', async () => {
  const source = copyFixture('spark.json');
  const editor = await startEditor(source);
  try {
    const page = await openPage(browser, editor);
    await blackBackground(page);
    await page.click(nodeRow(['nodes', 0]));
    const white = await settled(page);
    assert.ok(white.n > 1000, 'the spark is lit: ' + JSON.stringify(white));
    // The preview's figures: one each that the frame carries, as the player names them.
    const figures = await page.evaluate(() => ({sent: window.lumenfall.preview.info.figures || [],
      shown: Array.from(document.querySelectorAll('#statFigures > span')).map((s) => s.textContent)}));
    assert.ok(figures.sent.some((g) => g.key === 'draws'), 'the frame carries the draw calls: ' + JSON.stringify(figures));
    assert.deepEqual(figures.shown.map((t) => t.replace(/ [^ ]+( ms)?$/, '').toLowerCase()),
      figures.sent.map((g) => g.label), 'each figure shown: ' + JSON.stringify(figures));
    assert.ok(white.r > 200 && white.g > 200 && white.b > 200, 'a white spark: ' + JSON.stringify(white));

    // A colour: the spark turns red where it is.
    await row(page, '/nodes/0/color').locator('input[type=color]').fill('#ff0000');
    const red = await settled(page);
    assert.ok(red.r > 200 && red.g < 40 && red.b < 40, 'red where the spark is: ' + JSON.stringify(red));
    assert.ok(Math.abs(red.n - white.n) < white.n * 0.1, 'in the same place');

    // A size is uniform until its lock is opened: then twice the scale across, twice the width.
    const scale = row(page, '/nodes/0/scale');
    await scale.locator('.axis-y input').fill('5');
    assert.equal(await page.evaluate(() => window.lumenfall.state.value.nodes[0].scale), 5, 'one number, every axis');
    assert.equal(await scale.locator('.axis-x input').inputValue(), '5');
    await scale.locator('.axis-y input').fill('4');
    await scale.locator('button.lock').click();
    await row(page, '/nodes/0/scale').locator('.axis-x input').fill('8');
    const wide = await settled(page);
    assert.ok(wide.width > red.width * 1.7 && Math.abs(wide.height - red.height) <= 2, 'wider: ' + JSON.stringify({red, wide}));

    // A curve key: the alpha curve's key at 0.25 dims it to a quarter (drawn added).
    const curve = row(page, '/nodes/0/alpha/curve');
    await curve.locator('circle.curveKey').first().click();
    await curve.locator('input.keyValue').fill('0.25');
    const dim = await settled(page);
    assert.ok(dim.r > 40 && dim.r < 90, 'a quarter of the red: ' + JSON.stringify(dim));
    await shot(page, 'editor-test-curve');

    // Undo brings back the pixels of before the key's change; redo the dim ones.
    await page.locator('body').click({position: {x: 700, y: 20}});
    await page.keyboard.press('Control+Z');
    const undone = await settled(page);
    assert.ok(Math.abs(undone.r - wide.r) < 6 && Math.abs(undone.n - wide.n) < wide.n * 0.02, 'undone: ' + JSON.stringify({wide, undone}));
    await page.keyboard.press('Control+Shift+Z');
    const redone = await settled(page);
    assert.ok(Math.abs(redone.r - dim.r) < 6, 'redone: ' + JSON.stringify({dim, redone}));

    // Save: the source and its effect beside it, as the compiler makes it.
    const status = await save(page);
    assert.match(status, /Saved/);
    const saved = fs.readFileSync(source, 'utf8');
    assert.equal(saved, await page.evaluate(() => window.lumenfall.state.text));
    const efk = source.replace(/\.json$/, '.efk');
    const check = path.join(scratch, 'check.efk');
    execFileSync(COMPILER, [source, check]);
    assert.ok(fs.readFileSync(efk).equals(fs.readFileSync(check)), 'the editor wrote what effect_compiler writes');
    const written = jsonc.parse(saved);
    assert.deepEqual(written.nodes[0].color, [255, 0, 0, 255]);
    assert.deepEqual(written.nodes[0].scale, [8, 4, 4]);
    assert.equal(written.nodes[0].alpha.curve[0].value, 0.25);

    // A value out of range: the compiler's message at its control, nothing written.
    const efkBefore = fs.readFileSync(efk);
    const count = row(page, '/nodes/0/spawn/count');
    await count.locator('input.num').fill('2000000');
    await settled(page);
    const answer = await page.evaluate(() => window.lumenfall.state.messages);
    const message = answer.find((m) => m.pointer === '/nodes/0/spawn/count' && m.severity === 'error');
    assert.ok(message, 'the compiler refused the count: ' + JSON.stringify(answer));
    assert.equal((await count.locator('.msg.error').first().textContent()).trim(), message.message.trim());
    await shot(page, 'editor-test-refused');
    const refused = await save(page);
    assert.match(refused, /Not saved/);
    assert.equal(fs.readFileSync(source, 'utf8'), saved, 'the source on disk is unchanged');
    assert.ok(fs.readFileSync(efk).equals(efkBefore), 'the effect on disk is unchanged');
    await page.keyboard.press('Control+Z');

    // A child node added, and a node moved and the move undone: the tree read back.
    await page.click('#addChild');
    await page.click('#kindMenu button[data-kind="ring"]');
    await page.click(nodeRow(['nodes', 0]));
    await page.click('#addChild');
    await page.click('#kindMenu button[data-kind="track"]');
    await page.click('#moveUp');
    let tree = await page.evaluate(() => window.lumenfall.state.value.nodes[0].children.map((n) => n.name));
    assert.deepEqual(tree, ['track 1', 'ring 1']);
    await page.keyboard.press('Control+Z');
    tree = await page.evaluate(() => window.lumenfall.state.value.nodes[0].children.map((n) => n.name));
    assert.deepEqual(tree, ['ring 1', 'track 1'], 'the move undone');
    assert.match(await save(page), /Saved/);
    assert.deepEqual(treeOf(jsonc.parse(fs.readFileSync(source, 'utf8')).nodes), [
      {name: 'spark', render: 'sprite', children: [
        {name: 'ring 1', render: 'ring', children: []},
        {name: 'track 1', render: 'track', children: []}]}]);
    execFileSync(COMPILER, [source, check]);

    // Another program changes the file: reload offered; a texture that is not there
    // shows in its picker and on the preview's strip.
    const withTexture = fs.readFileSync(source, 'utf8').replace('"blend": "add",', '"blend": "add", "texture": "textures/gone.png",');
    fs.writeFileSync(source, withTexture);
    await page.click('#reloadDisk', {timeout: 30000});
    assert.equal(await page.evaluate(() => window.lumenfall.state.text), withTexture);
    await page.click(nodeRow(['nodes', 0]));
    // An effect whose texture is missing is not played: the preview keeps the last one.
    await settled(page, false);
    await row(page, '/nodes/0/texture').locator('.picker.missing .missingNote').waitFor();
    await page.locator('#strip li', {hasText: 'gone.png'}).first().waitFor();
    await shot(page, 'editor-test-missing');

    // A change here and another on disk: neither is lost. Saving asks, yours is written,
    // and the disk's version is one undo away.
    await row(page, '/nodes/0/life').locator('input.num').first().fill('500');
    const mine = await page.evaluate(() => window.lumenfall.state.text);
    const theirs = withTexture.replace('"life": 100000', '"life": 777');
    fs.writeFileSync(source, theirs);
    await page.locator('#banner', {hasText: 'changed on disk'}).waitFor();
    await page.click('#banner button:has-text("Keep mine")');
    await page.keyboard.press('Control+S');
    await page.locator('dialog[open]', {hasText: 'changed on disk'}).waitFor();
    assert.equal(fs.readFileSync(source, 'utf8'), theirs, 'nothing written before the choice');
    await page.click('dialog[open] button[value="mine"]');
    await page.waitForFunction(() => /Saved/.test(document.getElementById('status').textContent), null, {timeout: 60000});
    assert.equal(fs.readFileSync(source, 'utf8'), mine);
    await page.keyboard.press('Control+Z');
    assert.equal(await page.evaluate(() => window.lumenfall.state.text), theirs, 'the disk\'s version kept in the history');

    assert.deepEqual(page.problems, [], 'no errors in the page');
    await page.close();
  } finally {
    await stopEditor(editor);
  }
});

test('a field set to its default leaves the source; forms and optional parts switch', async () => {
  const source = copyFixture('spark.json');
  const editor = await startEditor(source);
  try {
    const page = await openPage(browser, editor);
    await page.click(nodeRow(['nodes', 0]));
    const value = () => page.evaluate(() => window.lumenfall.state.value.nodes[0]);
    const text = () => page.evaluate(() => window.lumenfall.state.text);
    // The life's default is shown as such once the field is gone.
    const life = row(page, '/nodes/0/life');
    const lifeDefault = await page.evaluate(() => window.lumenfall.state.schema.objectAt(['nodes', 0]).properties.life.default);
    await life.locator('input.num').first().fill(String(lifeDefault));
    assert.equal((await value()).life, undefined, 'life at its default leaves the source');
    assert.doesNotMatch(await text(), /"life"/);
    await life.locator('.defaultTag', {hasText: 'default'}).waitFor();
    // The colour as a gradient, then back to one value.
    const color = row(page, '/nodes/0/color');
    await color.locator('button.mode', {hasText: 'Gradient'}).click();
    const gradient = (await value()).color.gradient;
    assert.equal(gradient.length, 2);
    assert.deepEqual(gradient[0].color, [255, 255, 255, 255]);
    await row(page, '/nodes/0/color/gradient').locator('.gradientBar').waitFor();
    await row(page, '/nodes/0/color').locator('button.mode', {hasText: 'One value'}).click();
    assert.equal((await value()).color, undefined, 'white again, the default: gone from the source');
    // An optional part switched on with what it needs, and off.
    const emission = row(page, '/nodes/0/emission');
    await emission.locator('.groupHead .switch').click();
    const shape = (await value()).emission.shape;
    const shapes = await page.evaluate(() => window.lumenfall.state.schema.resolve(window.lumenfall.state.schema.objectAt(['nodes', 0]).properties.emission).properties.shape.enum);
    assert.ok(shapes.includes(shape), 'a shape of the format: ' + shape);
    await row(page, '/nodes/0/emission/shape').locator('select').selectOption('circle');
    assert.equal((await value()).emission.shape, 'circle');
    await row(page, '/nodes/0/emission/radius').waitFor();
    await row(page, '/nodes/0/emission').locator('.groupHead .switch').click();
    assert.equal((await value()).emission, undefined);
    await settled(page);
    assert.deepEqual(page.problems, [], 'no errors in the page');
    await page.close();
  } finally {
    await stopEditor(editor);
  }
});

test('a collision switched on gets a floor line; lines are added and removed in their list', async () => {
  const source = copyFixture('spark.json');
  const editor = await startEditor(source);
  try {
    const page = await openPage(browser, editor);
    await page.click(nodeRow(['nodes', 0]));
    const value = () => page.evaluate(() => window.lumenfall.state.value.nodes[0]);
    await row(page, '/nodes/0/collision').locator('.groupHead .switch').click();
    assert.deepEqual((await value()).collision, {lines: [{point: [0, 0, 0], normal: [0, 1, 0]}]});
    await row(page, '/nodes/0/collision/lines/0/normal').waitFor();
    const lines = () => row(page, '/nodes/0/collision/lines');
    await lines().locator('button.chip', {hasText: '+'}).click();
    assert.equal((await value()).collision.lines.length, 2, 'a second line, a copy of the first');
    await row(page, '/nodes/0/collision/lines/1/point').waitFor();
    await lines().locator('button.chip', {hasText: 'remove'}).first().click();
    assert.equal((await value()).collision.lines.length, 1);
    assert.equal(await lines().locator('button.chip', {hasText: 'remove'}).count(), 0, 'the last line stays');
    await settled(page);
    assert.deepEqual(page.problems, [], 'no errors in the page');
    await page.close();
  } finally {
    await stopEditor(editor);
  }
});

test('dragging curve and gradient keys: a key stays between its neighbours, a drag is one undo', async () => {
  // A still spark (its life's first moment): red from the gradient's first key, its
  // alpha from the curve's first key.
  const dir = fs.mkdtempSync(path.join(scratch, 'effect-'));
  const source = path.join(dir, 'keys.json');
  fs.writeFileSync(source, JSON.stringify({nodes: [{
    name: 'spark', render: 'sprite', blend: 'add', life: 100000, scale: 4,
    color: {gradient: [{at: 0, color: [255, 0, 0, 255]}, {at: 0.5, color: [0, 255, 0, 255]}, {at: 1, color: [0, 0, 255, 255]}]},
    alpha: {curve: [{at: 0, value: 1}, {at: 0.5, value: 1}]},
  }]}, null, 2) + '\n');
  const editor = await startEditor(source);
  try {
    const page = await openPage(browser, editor);
    await blackBackground(page);
    await page.click(nodeRow(['nodes', 0]));
    const full = await settled(page);
    assert.ok(full.n > 1000 && full.r > 200 && full.g < 40, 'a red spark: ' + JSON.stringify(full));
    const value = () => page.evaluate(() => window.lumenfall.state.value.nodes[0]);
    const centre = async (locator) => {
      const b = await locator.boundingBox();
      return {x: b.x + b.width / 2, y: b.y + b.height / 2};
    };
    const drag = async (locator, to) => {
      const from = await centre(locator);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      for (let i = 1; i <= 8; i++) await page.mouse.move(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8);
      await page.mouse.up();
    };

    // The curve's first key dragged to half the height and past the next key: it stops
    // at that key's place, at half the alpha, and the spark shows half its red.
    const curve = row(page, '/nodes/0/alpha/curve');
    await curve.locator('svg.curve').scrollIntoViewIfNeeded();
    const svg = await curve.locator('svg.curve').boundingBox();
    await drag(curve.locator('circle.curveKey').first(), {x: svg.x + svg.width * 0.9, y: svg.y + svg.height / 2});
    const key = (await value()).alpha.curve[0];
    assert.equal(key.at, 0.5, 'kept at the next key: ' + JSON.stringify(key));
    assert.ok(Math.abs(key.value - 0.5) <= 0.02, 'half the alpha: ' + JSON.stringify(key));
    const half = await settled(page);
    assert.ok(half.r > full.r * 0.35 && half.r < full.r * 0.65, 'half the red: ' + JSON.stringify({full, half}));
    // Back past birth and below the curve's floor: at 0, the alpha's least, and no spark.
    await drag(curve.locator('circle.curveKey').first(), {x: svg.x - 40, y: svg.y + svg.height + 40});
    assert.deepEqual((await value()).alpha.curve[0], {at: 0, value: 0});
    const gone = await settled(page);
    assert.ok(gone.n < full.n * 0.05, 'nothing drawn at alpha 0: ' + JSON.stringify(gone));
    // One undo takes back the whole of a drag, each step of it.
    await page.locator('body').click({position: {x: 700, y: 20}});
    await page.keyboard.press('Control+Z');
    assert.deepEqual((await value()).alpha.curve[0], key, 'the second drag undone at once');
    await page.keyboard.press('Control+Z');
    assert.deepEqual((await value()).alpha.curve, [{at: 0, value: 1}, {at: 0.5, value: 1}], 'the first drag undone at once');

    // The gradient's middle key dragged past either end stops at its neighbour's place.
    const gradient = row(page, '/nodes/0/color/gradient');
    await gradient.locator('.gradientMarks').scrollIntoViewIfNeeded();
    const bar = await gradient.locator('.gradientMarks').boundingBox();
    const middle = () => gradient.locator('.gradientMarks .mark').nth(1);
    await drag(middle(), {x: bar.x - 60, y: bar.y + bar.height / 2});
    assert.deepEqual((await value()).color.gradient.map((k) => k.at), [0, 0, 1]);
    await drag(middle(), {x: bar.x + bar.width + 60, y: bar.y + bar.height / 2});
    assert.deepEqual((await value()).color.gradient.map((k) => k.at), [0, 1, 1]);
    const after = await settled(page);
    assert.ok(after.n > 1000, 'the spark still shows: ' + JSON.stringify(after));
    await page.locator('body').click({position: {x: 700, y: 20}});
    await page.keyboard.press('Control+Z');
    assert.deepEqual((await value()).color.gradient.map((k) => k.at), [0, 0, 1], 'the last drag undone at once');
    await shot(page, 'editor-test-drag');
    assert.deepEqual(page.problems, [], 'no errors in the page');
    await page.close();
  } finally {
    await stopEditor(editor);
  }
});

test('a new effect from a folder: the template saved under the name given', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'new-'));
  const editor = await startEditor(dir);
  try {
    const page = await openPage(browser, editor);
    assert.equal(await page.evaluate(() => window.lumenfall.state.session.source), null);
    await page.click('#addChild');
    await page.click('#kindMenu button[data-kind="sprite"]');
    await page.keyboard.press('Control+S');
    await page.locator('dialog[open] #saveName').fill('first spark.json');
    await page.click('dialog[open] button[value="save"]');
    await page.waitForFunction(() => /Saved/.test(document.getElementById('status').textContent), null, {timeout: 60000});
    const saved = path.join(dir, 'first spark.json');
    assert.equal(fs.readFileSync(saved, 'utf8'), await page.evaluate(() => window.lumenfall.state.text));
    const nodes = treeOf(jsonc.parse(fs.readFileSync(saved, 'utf8')).nodes);
    assert.ok(nodes.some((n) => n.name === 'sprite 1' && n.render === 'sprite') || nodes.some((n) => n.children.some((c) => c.name === 'sprite 1')), JSON.stringify(nodes));
    execFileSync(COMPILER, [saved, path.join(scratch, 'new.efk')]);
    assert.deepEqual(page.problems, [], 'no errors in the page');
    await page.close();
  } finally {
    await stopEditor(editor);
  }
});

test('a source that does not parse opens read-only, with the message at its line, until it is mended', async () => {
  const source = copyFixture('spark.json');
  const good = fs.readFileSync(source, 'utf8');
  const broken = good.replace('"blend": "add",', '"blend": "add"');
  fs.writeFileSync(source, broken);
  const editor = await startEditor(source);
  try {
    const page = await openPage(browser, editor, {frame: false});
    const state = await page.evaluate(() => ({readOnly: window.lumenfall.state.readOnly, error: window.lumenfall.state.session.parseError}));
    assert.equal(state.readOnly, true);
    const line = broken.split('\n').findIndex((l) => l.includes('"life"')) + 1;
    assert.equal(state.error.line, line, 'the line after the missing comma');
    await page.locator('#banner.error', {hasText: state.error.message}).waitFor();
    assert.equal(await page.locator(`#sourceText .errorLine[data-n="${line}"]`).count(), 1, 'the line marked in the source');
    assert.ok(await page.locator('#save').isDisabled());
    await page.keyboard.press('Control+S');
    assert.equal(fs.readFileSync(source, 'utf8'), broken, 'nothing written');
    await shot(page, 'editor-test-readonly');
    // Mended in another editor: it opens for editing.
    fs.writeFileSync(source, good);
    await page.waitForFunction(() => !window.lumenfall.state.readOnly, null, {timeout: 30000});
    await page.click(nodeRow(['nodes', 0]));
    assert.ok(await row(page, '/nodes/0/life').isVisible());
    assert.deepEqual(page.problems, [], 'no errors in the page');
    await page.close();
  } finally {
    await stopEditor(editor);
  }
});

// The screenshots of docs/editor.md, on the samples with their textures.
test('the samples in the editor, as docs/editor.md shows them', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'samples-'));
  for (const name of ['gradient.json', 'curves.json']) fs.copyFileSync(path.join(ROOT, 'examples/effects', name), path.join(dir, name));
  fs.cpSync(path.join(BUILD, 'bin/examples/effects/textures'), path.join(dir, 'textures'), {recursive: true});
  for (const [name, nodeIndex, scrollTo, picture] of [['gradient.json', 1, '/nodes/1/color', 'editor-main'], ['curves.json', 0, '/nodes/0/alpha', 'editor-curve']]) {
    const source = path.join(dir, name);
    const editor = await startEditor(source);
    try {
      const page = await openPage(browser, editor);
      await page.click(nodeRow(['nodes', nodeIndex]));
      await page.selectOption('#grid', '20');
      await settled(page);
      await page.click('#play');
      await page.evaluate(() => { const s = document.getElementById('scrub'); s.value = 24; s.dispatchEvent(new Event('input')); });
      await page.waitForFunction(() => window.lumenfall.preview.info.frame === 24 && !window.lumenfall.preview.info.playing, null, {timeout: 30000});
      const lit = await pixels(page);
      assert.ok(lit.n > 500, name + ' is lit at frame 24: ' + JSON.stringify(lit));
      await row(page, scrollTo).scrollIntoViewIfNeeded();
      await shot(page, picture);
      if (name === 'gradient.json') {
        const count = row(page, '/nodes/1/spawn/count');
        await count.locator('input.num').fill('2000000');
        await count.locator('.msg.error').waitFor();
        await count.scrollIntoViewIfNeeded();
        await shot(page, 'editor-refused');
        await page.keyboard.press('Control+Z');
      }
      assert.deepEqual(page.problems, [], 'no errors in the page');
      assert.equal(fs.readFileSync(source, 'utf8'), fs.readFileSync(path.join(ROOT, 'examples/effects', name), 'utf8'), 'nothing saved');
      await page.close();
    } finally {
      await stopEditor(editor);
    }
  }
});

test('a hand-written source keeps its comments and key order when one field changes', async () => {
  const source = copyFixture('handwritten.json');
  const original = fs.readFileSync(source, 'utf8');
  const editor = await startEditor(source);
  try {
    const page = await openPage(browser, editor);
    await page.click(nodeRow(['nodes', 0]));
    await row(page, '/nodes/0/life').locator('input.num').first().fill('45');
    await settled(page);
    assert.match(await save(page), /Saved/);
    const saved = fs.readFileSync(source, 'utf8');
    assert.deepEqual(comments(saved), comments(original), 'every comment, in its order');
    const before = jsonc.parse(original), now = jsonc.parse(saved);
    assert.deepEqual(keyOrders(now), keyOrders(before), 'every key in its order');
    assert.equal(now.nodes[0].life, 45);
    now.nodes[0].life = before.nodes[0].life;
    assert.deepEqual(now, before, 'nothing else changed');
    // Only the line of that field changed.
    const a = original.split('\n'), b = saved.split('\n');
    assert.equal(a.length, b.length);
    assert.deepEqual(a.map((l, i) => (l === b[i] ? null : i)).filter((i) => i !== null).length, 1);
    await page.close();
  } finally {
    await stopEditor(editor);
  }
});

test('a source that is no text (a NUL byte in a comment) opens read-only with the compiler\'s word', async () => {
  const source = copyFixture('spark.json');
  const bytes = fs.readFileSync(source, 'utf8').replace('"nodes": [', '// pasted: \u0000\n  "nodes": [');
  fs.writeFileSync(source, bytes);
  const editor = await startEditor(source);
  try {
    const page = await openPage(browser, editor, {frame: false});
    assert.equal(await page.evaluate(() => window.lumenfall.state.readOnly), true);
    await page.locator('#banner.error', {hasText: 'NUL'}).waitFor();
    assert.ok(await page.locator('#save').isDisabled());
    await page.close();
  } finally {
    await stopEditor(editor);
  }
  assert.equal(fs.readFileSync(source, 'utf8'), bytes, 'nothing written');
});

test('a save when the editor has gone says so, and the changes stay', async () => {
  const source = copyFixture('spark.json');
  const original = fs.readFileSync(source, 'utf8');
  const editor = await startEditor(source);
  let page;
  try {
    page = await openPage(browser, editor);
    await page.click(nodeRow(['nodes', 0]));
    await row(page, '/nodes/0/life').locator('input.num').first().fill('45');
    await settled(page, false);
  } finally {
    await stopEditor(editor);
  }
  await page.keyboard.press('Control+S');
  await page.locator('#status.error', {hasText: 'cannot be reached'}).waitFor({timeout: 20000});
  assert.match(await page.evaluate(() => window.lumenfall.state.text), /"life": 45/, 'the change is still in the page');
  assert.equal(fs.readFileSync(source, 'utf8'), original);
  await page.close();
});
