// "New from…": a starting effect made into a new source of the maker's, its textures
// copied beside it, nothing written over a file that is there, and the page then on the
// new effect with its preview. The page in headless Chromium against the editor.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {ROOT, BUILD, scratch, useBrowser, startEditor, stopEditor, openPage, settled} from './page_support.mjs';

const HERE = path.dirname(new URL(import.meta.url).pathname);
const STARTING = path.join(ROOT || '', 'examples/starting');
const STARTING_TEXTURES = path.join(BUILD || '', 'bin/examples/starting/textures');
const chromium = useBrowser();

// The dialog's choice and name, then its button; the dialog's words after the editor answered.
async function make(page, effect, name) {
  if (!(await page.locator('#dialog[open]').count())) await page.click('#newFrom');
  await page.locator('#startingList input').first().waitFor({timeout: 30000});
  await page.locator(`#startingList input[value="${effect}"]`).check();
  await page.fill('#newName', name);
  await page.click('#dialogButtons button[value="make"]');
}

const sourceWithout = (text) => text.split('\n').filter((line) => !line.includes('"$schema"')).join('\n');

test('New from makes the starting effect the maker names, its textures beside it, over no file, and opens it', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'new-from-'));
  fs.copyFileSync(path.join(HERE, 'spark.json'), path.join(dir, 'mine.json'));
  // The maker's own files at names a starting effect uses: neither is replaced.
  const theirs = '{"comment": "the maker\'s own rain"}\n';
  fs.writeFileSync(path.join(dir, 'rain.json'), theirs);
  fs.mkdirSync(path.join(dir, 'textures'));
  const ownSpark = fs.readFileSync(path.join(STARTING_TEXTURES, 'flame.png'));
  fs.writeFileSync(path.join(dir, 'textures', 'spark.png'), ownSpark);
  const editor = await startEditor(path.join(dir, 'mine.json'));
  try {
    let page = await openPage(chromium.browser, editor);

    // The twelve, each with what it shows.
    await page.click('#newFrom');
    await page.locator('#startingList input').first().waitFor({timeout: 30000});
    const offered = await page.locator('#startingList input').evaluateAll((inputs) => inputs.map((i) => i.value));
    const shipped = fs.readdirSync(STARTING).filter((f) => f.endsWith('.json')).map((f) => f.slice(0, -5)).sort();
    assert.deepEqual(offered.sort(), shipped);
    assert.equal(shipped.length, 12);
    assert.match(await page.locator('#startingList li', {hasText: 'rain'}).textContent(), /falling/i);

    // A name that is taken: refused, saying so, with a free one offered; nothing written.
    await make(page, 'rain', 'rain.json');
    await page.locator('#newRefused:not([hidden])').waitFor({timeout: 30000});
    assert.match(await page.textContent('#newRefused'), /rain\.json is there already.*rain-2\.json/);
    assert.equal(await page.inputValue('#newName'), 'rain-2.json');
    assert.equal(fs.readFileSync(path.join(dir, 'rain.json'), 'utf8'), theirs);

    // The name offered: made, and the page reloads onto it.
    await Promise.all([page.waitForEvent('load', {timeout: 60000}), page.click('#dialogButtons button[value="make"]')]);
    await page.waitForFunction(() => window.lumenfall && window.lumenfall.preview.info && window.lumenfall.state.session, null, {timeout: 60000});
    assert.equal(await page.textContent('#fileName'), 'rain-2.json');
    const made = fs.readFileSync(path.join(dir, 'rain-2.json'), 'utf8');
    assert.equal(made, sourceWithout(fs.readFileSync(path.join(STARTING, 'rain.json'), 'utf8')), 'the starting source, comments and all');
    assert.equal(await page.evaluate(() => window.lumenfall.state.text), made);
    assert.deepEqual(fs.readFileSync(path.join(dir, 'textures', 'spark.png')), ownSpark, 'the maker\'s texture is kept');
    assert.equal(fs.readFileSync(path.join(dir, 'rain.json'), 'utf8'), theirs);
    await settled(page);
    assert.ok(await page.evaluate(() => window.lumenfall.preview.info.instances) > 0, 'the new effect plays');

    // Into a folder inside: made there, with its own textures, copied from the starting ones.
    await make(page, 'torch', 'effects/torch.json');
    await page.waitForEvent('load', {timeout: 60000});
    await page.waitForFunction(() => window.lumenfall && window.lumenfall.preview.info, null, {timeout: 60000});
    // That folder is the effect's now, as when the editor is started on the file there.
    assert.equal(await page.textContent('#fileName'), 'torch.json');
    assert.match(await page.evaluate(() => window.lumenfall.state.session.folder), /[\\/]effects$/);
    for (const texture of ['flame.png', 'spark.png'])
      assert.deepEqual(fs.readFileSync(path.join(dir, 'effects/textures', texture)), fs.readFileSync(path.join(STARTING_TEXTURES, texture)), texture);
    await settled(page);
    assert.ok(await page.evaluate(() => window.lumenfall.preview.info.instances) > 0, 'the torch plays');
    assert.deepEqual(page.problems, []);

    // Changes not saved are never left behind: the page asks for a save first.
    await page.evaluate(() => { window.lumenfall.state.text += '\n'; });
    await page.click('#newFrom');
    assert.match(await page.textContent('#status'), /Save your changes first/);
    assert.equal(await page.locator('#dialog[open]').count(), 0);
  } finally {
    await stopEditor(editor);
  }
});
