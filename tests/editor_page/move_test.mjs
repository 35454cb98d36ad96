// The preview moves the effect: along a path at a speed, or dragged by its play point.
// A trail in the world's space leaves lit pixels behind along the way; one in the
// effect's space stays where the effect is. The page in headless Chromium against the
// editor, the preview read back as pixels.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {scratch, useBrowser, startEditor, stopEditor, openPage, settled, pixels, blackBackground, nodeRow, row} from './page_support.mjs';

const chromium = useBrowser();

// A small white sprite born every frame where the effect is, and still after.
const TRAIL = {nodes: [{name: 'trail', render: 'sprite', blend: 'add', space: 'world', spawn: {count: 'infinite', interval: 1}, life: 90, scale: 0.6}]};

// Frames of the preview from its (re)start until `frames` have played.
async function playedFrom(page, start, frames) {
  await page.waitForFunction((f) => window.lumenfall.preview.info.frame <= f, start, {timeout: 30000, polling: 10});
  await page.waitForFunction((f) => window.lumenfall.preview.info.frame >= f, frames, {timeout: 30000});
  return pixels(page);
}

test('the preview moves the effect: a world trail is left behind along the path, an effect-space one is not', async () => {
  const dir = fs.mkdtempSync(path.join(scratch, 'move-'));
  const source = path.join(dir, 'trail.json');
  fs.writeFileSync(source, JSON.stringify(TRAIL, null, 2) + '\n');
  const editor = await startEditor(source);
  try {
    const page = await openPage(chromium.browser, editor);
    await blackBackground(page);
    const still = await settled(page);
    assert.ok(still.n > 20 && still.width < 30, 'still: one spot: ' + JSON.stringify(still));

    // Along a line at 4 px a frame: 60 frames are 240 px of trail, behind the effect.
    await page.selectOption('#moveMode', 'line');
    const line = await playedFrom(page, 10, 60);
    assert.ok(line.width > 180 && line.height < 30, 'the world trail along the line: ' + JSON.stringify(line));

    // The same in the effect's space: every particle moves with the effect, nothing behind.
    await page.click(nodeRow(['nodes', 0]));
    await row(page, '/nodes/0/space').locator('select').selectOption('effect');
    await settled(page);
    await page.click('#restart');
    const carried = await playedFrom(page, 10, 60);
    assert.ok(carried.n > 20 && carried.width < 30, 'the effect-space trail stays with the effect: ' + JSON.stringify(carried));

    // Round a circle: the world trail is an arc, taller than one spot.
    await page.keyboard.press('Control+Z');
    await settled(page);
    await page.selectOption('#moveMode', 'circle');
    const round = await playedFrom(page, 10, 60);
    assert.ok(round.width > 100 && round.height > 100, 'the world trail round the circle: ' + JSON.stringify(round));

    // Still again, the play point dragged across the picture: the trail follows the pointer.
    await page.selectOption('#moveMode', 'still');
    await page.waitForFunction(() => window.lumenfall.preview.info.frame > 100, null, {timeout: 30000});
    const box = await page.locator('#view').boundingBox();
    const at = (x) => [box.x + x * box.width / 640, box.y + 240 * box.height / 480];
    await page.mouse.move(...at(100));
    await page.mouse.down();
    for (let x = 100; x <= 500; x += 10) {
      await page.mouse.move(...at(x));
      await page.waitForTimeout(20);
    }
    await page.mouse.up();
    await page.waitForTimeout(300);
    const dragged = await pixels(page);
    assert.ok(dragged.width > 250 && dragged.height < 30, 'the world trail along the drag: ' + JSON.stringify(dragged));
    assert.deepEqual(page.problems, []);
  } finally {
    await stopEditor(editor);
  }
});
