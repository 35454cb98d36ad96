// The time from a change made in the page's controls to the preview's frame drawn with
// it: the editor started with ./dev edit on the page test's spark, its page in headless
// Chromium, the colour picker changed again and again (as a person's edits come, not
// back to back), each time until the page has drawn the frame of that change (the page
// times it: from the control's change, through api/preview and the event stream, to the
// canvas). Prints the figures and the goal line for ./dev bench.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {scratch, launch, startEditor, stopEditor, openPage, settled, blackBackground, nodeRow, row} from './page_support.mjs';

const CHANGES = 40;
const HERE = path.dirname(new URL(import.meta.url).pathname);
const source = path.join(fs.mkdtempSync(path.join(scratch, 'bench-')), 'spark.json');
fs.copyFileSync(path.join(HERE, 'spark.json'), source);
const browser = await launch();
const editor = await startEditor(source);
let status = 0;
try {
  const page = await openPage(browser, editor);
  await blackBackground(page);
  await page.click(nodeRow(['nodes', 0]));
  await settled(page);
  const picker = row(page, '/nodes/0/color').locator('input[type=color]');
  await page.evaluate(() => { window.lumenfallTimings = []; });
  for (let i = 0; i < CHANGES; i++) {
    const colour = '#' + [i % 2 ? 255 : 0, (i * 6) % 256, 64].map((v) => v.toString(16).padStart(2, '0')).join('');
    await picker.fill(colour);
    await page.waitForFunction((n) => window.lumenfallTimings.length > n, i, {timeout: 30000, polling: 'raf'});
    await page.waitForTimeout(30);
  }
  const times = (await page.evaluate(() => window.lumenfallTimings)).slice().sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(times.length * q))];
  const median = at(0.5);
  console.log(`editor page: a control changed to the frame drawn with it, ${times.length} changes: median ${median.toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, min ${times[0].toFixed(1)} ms, max ${times[times.length - 1].toFixed(1)} ms`);
  // The machine it ran on: a loaded one (other builds, other tests) is slower.
  const cores = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
  console.log(`goal editor_change_to_frame_ms ${median.toFixed(1)} ms target <= 100 (on ${cores} cores, load ${os.loadavg()[0].toFixed(1)})`);
  await page.close();
} catch (e) {
  console.error('page_bench: ' + e.message);
  status = 1;
} finally {
  await stopEditor(editor);
  await browser.close();
  fs.rmSync(scratch, {recursive: true, force: true});
}
process.exit(status);
