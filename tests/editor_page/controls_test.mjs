// The page's controls as a maker uses them, by mouse and by keyboard alone: the node
// tree, keys of gradients and curves, numbers the browser cannot read, the pixel hint,
// the indent of what is written, the page's own headers. Headless Chromium against the editor.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {useBrowser, startEditor, stopEditor, openPage, settled, nodeRow, row, save, writeSource} from './page_support.mjs';

const chromium = useBrowser();

const sourceFile = (text) => writeSource(text, 'controls-');

const TWO_NODES = `{
  // two sparks
  "nodes": [
    {"name": "a", "render": "sprite", "blend": "add", "life": 100000, "scale": 2},
    {"name": "b", "render": "sprite", "blend": "add", "life": 100000, "scale": 2}
  ]
}
`;

const selected = (page) => page.evaluate(() => window.lumenfall.state.selected);
const focusedPath = (page) => page.evaluate(() => document.activeElement.dataset.path || document.activeElement.className);

test('the tree by mouse and keys: double-click renames, arrows select, Space presses a focused button, undo selects the node it touched', async () => {
  const editor = await startEditor(sourceFile(TWO_NODES));
  try {
    const page = await openPage(chromium.browser, editor);
    // A double-click on a node that is not selected renames it; the panel's header follows.
    await page.dblclick(nodeRow(['nodes', 1]) + ' .name');
    await page.locator('#tree input.rename').fill('bee');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => window.lumenfall.state.value.nodes[1].name), 'bee');
    assert.equal(await page.locator('#inspectorHead').textContent(), 'bee');
    // Renamed in the panel's own name field: the header follows too.
    await row(page, '/nodes/1/name').locator('input.text').fill('bumble');
    assert.equal(await page.locator('#inspectorHead').textContent(), 'bumble');

    // The keyboard alone: the selected row is in the tab order, the arrows move the selection.
    await page.focus(nodeRow(['nodes', 1]));
    await page.keyboard.press('ArrowUp');
    assert.deepEqual(await selected(page), ['nodes', 0]);
    assert.equal(await focusedPath(page), JSON.stringify(['nodes', 0]));
    assert.equal(await page.locator('#tree li[tabindex="0"]').count(), 1, 'one stop in the tab order');
    await page.keyboard.press('F2');
    await page.keyboard.type('ant');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => window.lumenfall.state.value.nodes[0].name), 'ant', 'renamed by F2');
    assert.equal(await focusedPath(page), JSON.stringify(['nodes', 0]), 'the row has the focus again');

    // Reset and help are reached with Tab, and Space presses them; it does not play or pause.
    const playing = await page.evaluate(() => window.lumenfall.preview.playing);
    const scale = row(page, '/nodes/0/scale');
    assert.ok(await scale.locator('.reset').evaluate((b) => b.tabIndex >= 0));
    await scale.locator('.helpBtn').focus();
    await page.keyboard.press('Space');
    assert.ok(await scale.evaluate((r) => r.classList.contains('showHelp')), 'help shown');
    await scale.locator('.reset').focus();
    await page.keyboard.press('Space');
    assert.equal(await page.evaluate(() => window.lumenfall.state.value.nodes[0].scale), undefined, 'reset by Space');
    assert.equal(await page.evaluate(() => window.lumenfall.preview.playing), playing, 'Space on a button does not toggle play');
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Space');
    // The preview's own word: its next frame says whether it plays.
    await page.waitForFunction((was) => window.lumenfall.preview.info.playing === !was, playing, {timeout: 20000});

    // Undo selects the node its edit touched, not the one of the edit before.
    await page.click(nodeRow(['nodes', 1]));
    await row(page, '/nodes/1/life').locator('input.num').first().fill('300');
    await page.click(nodeRow(['nodes', 0]));
    await page.locator('body').click({position: {x: 700, y: 20}});
    await page.keyboard.press('Control+Z');
    assert.equal(await page.evaluate(() => window.lumenfall.state.value.nodes[1].life), 100000);
    assert.deepEqual(await selected(page), ['nodes', 1], 'the undone edit\'s node');
    await page.click(nodeRow(['nodes', 0]));
    await page.locator('body').click({position: {x: 700, y: 20}});
    await page.keyboard.press('Control+Y');
    assert.deepEqual(await selected(page), ['nodes', 1], 'the redone edit\'s node');
    assert.deepEqual(page.problems, [], 'no errors in the page');
    await page.close();
  } finally {
    await stopEditor(editor);
  }
});

const KEYS = `{
    // four-space indent, kept by what the editor writes
    "nodes": [
        {
            "name": "keys",
            "render": "sprite",
            "blend": "add",
            "life": 100000, // a comment beside the life
            "velocity": [4, 2, 0],
            "color": {"gradient": [{"at": 0, "color": [255, 0, 0, 255]}, {"at": 1, "color": [0, 0, 255, 255]}]},
            "alpha": {"curve": [{"at": 0, "value": 1}, {"at": 1, "value": 0}]}
        }
    ]
}
`;

test('a key added by a click is the selected key, where it was clicked; 1e309 is refused with a word; the hint says which way', async () => {
  const source = sourceFile(KEYS);
  const editor = await startEditor(source);
  try {
    const page = await openPage(chromium.browser, editor);
    await page.click(nodeRow(['nodes', 0]));
    const value = () => page.evaluate(() => window.lumenfall.state.value.nodes[0]);

    // A click on the gradient's bar: a key there, selected, and the colour chosen next is its own.
    const gradient = row(page, '/nodes/0/color/gradient');
    await gradient.locator('.gradientBar').scrollIntoViewIfNeeded();
    const bar = await gradient.locator('.gradientBar').boundingBox();
    await page.mouse.click(bar.x + bar.width * 0.25, bar.y + bar.height / 2);
    assert.deepEqual((await value()).color.gradient.map((k) => k.at), [0, 0.25, 1]);
    assert.equal(await gradient.locator('.keyName').textContent(), 'key 2 of 3');
    await gradient.locator('.keyColor input[type=color]').fill('#00ff00');
    const keys = (await value()).color.gradient;
    assert.deepEqual(keys[1].color.slice(0, 3), [0, 255, 0], 'the new key took the colour');
    assert.deepEqual(keys[0].color, [255, 0, 0, 255], 'the first key kept its own');

    // A double-click on the curve: a key at that time and that height, selected.
    await page.locator('body').click({position: {x: 700, y: 20}});
    await settled(page, false);
    const curve = row(page, '/nodes/0/alpha/curve');
    await curve.locator('svg.curve').scrollIntoViewIfNeeded();
    // The screen point of (0.75, 0.8) in the drawing: its box is 320 x 120 with 8 around (controls.js).
    const at = await curve.locator('svg.curve').evaluate((svg) => {
      const p = new DOMPoint(8 + 0.75 * 304, 120 - 8 - 0.8 * 104).matrixTransform(svg.getScreenCTM());
      return {x: p.x, y: p.y};
    });
    await page.mouse.dblclick(at.x, at.y);
    const added = (await value()).alpha.curve[1];
    assert.equal(added.at, 0.75);
    assert.ok(Math.abs(added.value - 0.8) <= 0.02, 'at the height clicked: ' + JSON.stringify(added));
    assert.equal(await curve.locator('.keyName').textContent(), 'key 2 of 3');
    await curve.locator('input.keyValue').fill('0.3');
    assert.equal((await value()).alpha.curve[1].value, 0.3);

    // A number the browser cannot read (pasted): a word, and the field and its comment stay.
    const life = row(page, '/nodes/0/life').locator('input.num').first();
    await life.fill('1e309');
    await page.locator('#status.error', {hasText: 'Not a number'}).waitFor();
    assert.equal((await value()).life, 100000);
    assert.match(await page.evaluate(() => window.lumenfall.state.text), /"life": 100000, \/\/ a comment beside the life/);

    // The help says what a maker needs: no format versions (the alpha curve's and others').
    assert.doesNotMatch(await page.locator('#inspector').textContent(), /format version/i);

    // +x runs to the left of the screen, +y up.
    const hint = await row(page, '/nodes/0/velocity').locator('.px').textContent();
    assert.match(hint, /80 px\/frame left/);
    assert.match(hint, /40 px\/frame up/);

    // What is written takes the file's own indent: four spaces a level.
    await settled(page, false);
    assert.match(await save(page), /Saved/);
    const saved = fs.readFileSync(source, 'utf8');
    for (const line of saved.split('\n')) {
      const indent = /^ */.exec(line)[0].length;
      assert.equal(indent % 4, 0, 'a four-space step: ' + JSON.stringify(line));
      assert.ok(indent <= 20, 'no deeper than its level: ' + JSON.stringify(line));
    }
    assert.deepEqual(page.problems, [], 'no errors in the page');
    await page.close();
  } finally {
    await stopEditor(editor);
  }
});

test('the page runs under a Content-Security-Policy that allows its own files only', async () => {
  const editor = await startEditor(sourceFile(TWO_NODES));
  try {
    const answer = await fetch(editor.url);
    const policy = answer.headers.get('content-security-policy') || '';
    assert.match(policy, /default-src 'none'/);
    assert.match(policy, /script-src 'self' 'sha256-[A-Za-z0-9+/]+=*'/);
    assert.doesNotMatch(policy, /unsafe-inline|unsafe-eval/);
    assert.match(policy, /frame-ancestors 'none'/);
    const page = await openPage(chromium.browser, editor);
    await page.click(nodeRow(['nodes', 0]));
    await settled(page);
    // A script the page did not bring is not run.
    const ran = await page.evaluate(() => new Promise((resolve) => {
      const s = document.createElement('script');
      s.textContent = 'window.injected = true';
      document.head.append(s);
      setTimeout(() => resolve(window.injected === true), 200);
    }));
    assert.equal(ran, false);
    assert.deepEqual(page.problems.filter((p) => !/Content Security Policy/.test(p)), [], 'no errors in the page but the refused script');
    await page.close();
  } finally {
    await stopEditor(editor);
  }
});
