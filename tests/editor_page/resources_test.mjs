// The textures an effect names, as the folder changes under the editor: one deleted,
// one added, one missing from the start. The page in headless Chromium against the
// editor, the preview read back as pixels.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {BUILD, scratch, useBrowser, startEditor, stopEditor, openPage, settled, pixels, blackBackground, nodeRow, row, save} from './page_support.mjs';

const TEXTURES = path.join(BUILD || '', 'bin/examples/effects/textures');
const chromium = useBrowser();

// A folder with an effect of two still sprites, each with its texture; `missing` names
// textures the source names that are not put there.
function effectFolder(textures, missing = []) {
  const dir = fs.mkdtempSync(path.join(scratch, 'textures-'));
  fs.mkdirSync(path.join(dir, 'textures'));
  for (const [name, from] of Object.entries(textures)) fs.copyFileSync(path.join(TEXTURES, from), path.join(dir, 'textures', name));
  const node = (name, texture, x) => ({name, render: 'sprite', blend: 'add', texture: 'textures/' + texture, life: 40, scale: 3, position: [x, 0, 0]});
  const names = [...Object.keys(textures), ...missing];
  const source = path.join(dir, 'two.json');
  fs.writeFileSync(source, JSON.stringify({nodes: names.map((n, i) => node('node ' + i, n, i === 0 ? 4 : -4))}, null, 2) + '\n');
  return {dir, source};
}

// Paused at a frame: the preview loads the effect again from its start to get there.
async function seek(page, frame) {
  if (await page.evaluate(() => window.lumenfall.preview.info.playing)) await page.click('#play');
  await page.evaluate((f) => { const s = document.getElementById('scrub'); s.value = f; s.dispatchEvent(new Event('input')); }, frame);
  await page.waitForFunction((f) => window.lumenfall.preview.info.frame === f && !window.lumenfall.preview.info.playing, frame, {timeout: 30000});
  return pixels(page);
}

// A path as the editor's messages write it: the system's own form (under wine, Z:\...).
const written = (text, file) => text.includes(file) || text.includes('Z:' + file.replace(/\//g, '\\'));
const strip = (page) => page.locator('#strip li').allTextContents();
const internals = /LoadEffectPool|slot \d|lumenfall-editor-|preview\.efk|\\Temp\\|\/tmp\/.*lumenfall-editor/;

test('a deleted texture keeps the last picture, is named where it was looked for, and is not saved into the effect', async () => {
  const {dir, source} = effectFolder({'a.png': 'spark.png', 'b.png': 'flame.png'});
  const editor = await startEditor(source);
  try {
    const page = await openPage(chromium.browser, editor);
    await blackBackground(page);
    await page.click(nodeRow(['nodes', 0]));
    await settled(page);
    const both = await seek(page, 10);
    assert.ok(both.n > 500, 'both sprites lit: ' + JSON.stringify(both) + (await strip(page)).join('\n') + fs.readFileSync(editor.out, 'utf8'));
    const instances = await page.evaluate(() => window.lumenfall.preview.info.instances);

    // Deleted by another program: the picker says so without a reload, the strip names
    // the file and where the effect looks for it, and the last picture stays, both nodes,
    // also when the preview loads the effect again (a seek, a loop).
    fs.rmSync(path.join(dir, 'textures', 'a.png'));
    await row(page, '/nodes/0/texture').locator('.picker.missing .missingNote').waitFor({timeout: 30000});
    await page.locator('#strip li', {hasText: 'a.png'}).first().waitFor({timeout: 30000});
    const said = (await strip(page)).join('\n');
    assert.ok(written(said, path.join(dir, 'textures', 'a.png')), 'where it was looked for: ' + said);
    assert.doesNotMatch(said, internals);
    const kept = await seek(page, 12);
    assert.ok(Math.abs(kept.n - both.n) < both.n * 0.1, 'the last picture, both nodes: ' + JSON.stringify({both, kept}));
    assert.equal(await page.evaluate(() => window.lumenfall.preview.info.instances), instances, 'both nodes\' instances');
    await page.click(nodeRow(['nodes', 0]));
    await row(page, '/nodes/0/texture').locator('.pickerButton').click();
    assert.deepEqual(await row(page, '/nodes/0/texture').locator('.pickerItem .mono').allTextContents(), ['(none)', 'textures/b.png'], 'the deleted file is not offered');

    // A change saved meanwhile: the source, not an effect the game would refuse.
    await page.click(nodeRow(['nodes', 1]));
    await row(page, '/nodes/1/life').locator('input.num').first().fill('45');
    await settled(page, false);
    const status = await save(page);
    assert.match(status, /source only/);
    assert.match(status, /a\.png/);
    assert.doesNotMatch(status, internals);
    assert.equal(JSON.parse(fs.readFileSync(source, 'utf8')).nodes[1].life, 45, 'the source written');
    assert.ok(!fs.existsSync(source.replace(/\.json$/, '.efk')), 'no compiled effect written');

    // A PNG added to the folder is offered at once, and picking it plays.
    await page.click('#play');
    fs.copyFileSync(path.join(TEXTURES, 'ring.png'), path.join(dir, 'textures', 'c.png'));
    await page.click(nodeRow(['nodes', 0]));
    await page.waitForFunction(() => (window.lumenfall.state.files.texture || []).includes('textures/c.png'), null, {timeout: 30000});
    await row(page, '/nodes/0/texture').locator('.pickerButton').click();
    await row(page, '/nodes/0/texture').locator('.pickerItem', {hasText: 'c.png'}).click();
    await settled(page);
    const messages = await page.evaluate(() => window.lumenfall.state.messages);
    assert.deepEqual(messages.filter((m) => /c\.png|a\.png/.test(m.message)), [], 'nothing missing now');
    assert.match(await save(page), /Saved .*two\.efk/);
    assert.ok(fs.existsSync(source.replace(/\.json$/, '.efk')), 'the compiled effect written');
    assert.deepEqual(page.problems, [], 'no errors in the page');
    await page.close();
  } finally {
    await stopEditor(editor);
  }
});

test('a source naming a missing texture opens saying so, and plays when the file comes', async () => {
  const {dir, source} = effectFolder({'b.png': 'flame.png'}, ['gone.png']);
  const editor = await startEditor(source);
  try {
    const page = await openPage(chromium.browser, editor, {frame: false});
    await page.locator('#noFrame', {hasText: 'gone.png'}).waitFor({timeout: 30000});
    const text = await page.locator('#noFrame').textContent();
    assert.match(text, /^No preview/);
    assert.ok(written(text, path.join(dir, 'textures', 'gone.png')), 'where it was looked for: ' + text);
    assert.doesNotMatch(text, internals);
    fs.copyFileSync(path.join(TEXTURES, 'spark.png'), path.join(dir, 'textures', 'gone.png'));
    await page.waitForFunction(() => window.lumenfall.preview.info, null, {timeout: 30000});
    assert.ok(await page.locator('#noFrame').isHidden());
    assert.deepEqual(page.problems, [], 'no errors in the page');
    await page.close();
  } finally {
    await stopEditor(editor);
  }
});
