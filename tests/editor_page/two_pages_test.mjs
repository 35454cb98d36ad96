// Two pages on one effect: each is told of the other, has its own changes and its own
// preview, sees the other's save as a change on disk, and New from waits for the other
// to close. The pages in headless Chromium against the editor, previews read as pixels.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {scratch, useBrowser, startEditor, stopEditor, openPage, settled, blackBackground, nodeRow, row, save} from './page_support.mjs';

const HERE = path.dirname(new URL(import.meta.url).pathname);
const chromium = useBrowser();

test('a second page on the effect is told another page edits it, and each page shows its own preview', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'two-pages-'));
  const source = path.join(dir, 'spark.json');
  fs.copyFileSync(path.join(HERE, 'spark.json'), source);
  const editor = await startEditor(source);
  try {
    const first = await openPage(chromium.browser, editor);
    await blackBackground(first);
    const white = await settled(first);
    assert.ok(white.n > 1000 && white.g > 200, 'the white spark: ' + JSON.stringify(white));
    assert.ok(await first.locator('#pagesNote').isHidden(), 'alone: no word of other pages');

    const second = await openPage(chromium.browser, editor);
    await blackBackground(second);
    for (const page of [first, second]) {
      await page.locator('#pagesNote:not([hidden])').waitFor({timeout: 30000});
      assert.match(await page.textContent('#pagesNote'), /Another page edits this effect too.*own preview/);
    }

    // Red in the second page: its preview turns red, the first's stays white.
    await second.click(nodeRow(['nodes', 0]));
    await row(second, '/nodes/0/color').locator('input[type=color]').fill('#ff0000');
    const red = await settled(second);
    assert.ok(red.n > 1000 && red.r > 200 && red.g < 60, 'the second page\'s red: ' + JSON.stringify(red));
    const still = await settled(first);
    assert.ok(still.n > 1000 && still.g > 200, 'the first page\'s own, still white: ' + JSON.stringify(still));

    // New from waits for the other page: the editor edits one file at a time.
    await first.click('#newFrom');
    await first.locator('#startingList input').first().waitFor({timeout: 30000});
    await first.locator('#startingList input[value="snow"]').check();
    await first.fill('#newName', 'snow.json');
    await first.click('#dialogButtons button[value="make"]');
    await first.locator('#newRefused:not([hidden])').waitFor({timeout: 30000});
    assert.match(await first.textContent('#newRefused'), /another page edits spark\.json: close it first/);
    assert.ok(!fs.existsSync(path.join(dir, 'snow.json')));
    await first.click('#dialogButtons button[value="cancel"]');

    // The second page's save is a change on disk for the first, which offers to reload.
    assert.match(await save(second), /Saved/);
    await first.locator('#reloadDisk').waitFor({timeout: 30000});
    assert.match(await first.textContent('#banner'), /changed on disk by another page of the editor/);
    await first.click('#reloadDisk');
    assert.ok(await first.evaluate(() => window.lumenfall.state.text.includes('255, 0, 0')));
    const reloaded = await settled(first);
    assert.ok(reloaded.r > 200 && reloaded.g < 60, 'the first page on the saved red: ' + JSON.stringify(reloaded));

    // The second page closed: the first is alone again.
    await second.close();
    await first.locator('#pagesNote').waitFor({state: 'hidden', timeout: 30000});
    assert.deepEqual(first.problems, []);
  } finally {
    await stopEditor(editor);
  }
});
