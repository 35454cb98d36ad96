// What the editor page's test and benchmark share: the editor started with ./dev edit,
// its page in headless Chromium, the preview's pixels.
import {createRequire} from 'node:module';
import {before, after} from 'node:test';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const ROOT = process.env.LUMENFALL_SOURCE;
export const BUILD = process.env.LUMENFALL_BUILD;
export const NODE = process.env.LUMENFALL_NODE || path.join(BUILD || '', 'node');
const require = createRequire(path.join(NODE, 'node_modules') + '/');
const {chromium} = require('playwright-core');
export const jsonc = require('jsonc-parser');

export const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lumenfall-page-'));

// An effect source of `text` as effect.json in a folder of its own in the scratch folder.
export function writeSource(text, prefix = 'effect-') {
  const dir = fs.mkdtempSync(path.join(scratch, prefix));
  const source = path.join(dir, 'effect.json');
  fs.writeFileSync(source, text);
  return source;
}

// One Chromium for a test file's cases, closed with the scratch folder at its end:
// `const chromium = useBrowser();` then `chromium.browser` in the cases.
export function useBrowser() {
  const held = {browser: null};
  before(async () => {
    held.browser = await launch();
  });
  after(async () => {
    if (held.browser) await held.browser.close();
    fs.rmSync(scratch, {recursive: true, force: true});
  });
  return held;
}

export function launch() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    // Chromium's sandbox cannot start as root; anyone else keeps it.
    chromiumSandbox: process.geteuid() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// --- The editor ---------------------------------------------------------------------

export async function startEditor(source) {
  const out = path.join(scratch, 'editor-' + path.basename(source) + '.out');
  const fd = fs.openSync(out, 'w');
  // Output into a file: wine's helpers would hold a pipe open after the editor ends.
  // LUMENFALL_EDITOR="WINE-RUN|FOLDER|EXE": a released editor, run from its folder (the
  // release test's); else ./dev edit.
  let child;
  if (process.env.LUMENFALL_EDITOR) {
    const [winerun, cwd, exe] = process.env.LUMENFALL_EDITOR.split('|');
    const env = {...process.env, PATH: '/usr/bin:/bin'};
    delete env.WINEPATH;
    child = spawn(winerun, [exe, '--no-browser', source], {cwd, env, stdio: ['ignore', fd, fd], detached: true});
  } else {
    child = spawn(path.join(ROOT, 'dev'), ['edit', source, '--no-browser'], {stdio: ['ignore', fd, fd], detached: true});
  }
  fs.closeSync(fd);
  let exited = null;
  child.on('exit', (code) => { exited = code; });
  const deadline = Date.now() + 120000;
  for (;;) {
    const text = fs.readFileSync(out, 'utf8');
    const m = /^(http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/)\r?$/m.exec(text);
    if (m) return {url: m[1], child, out, exited: () => exited};
    if (exited !== null) throw new Error('the editor ended (' + exited + ') before printing its address:\n' + text);
    if (Date.now() > deadline) throw new Error('the editor printed no address in 120 s:\n' + text);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export async function stopEditor(editor) {
  try { await fetch(editor.url + 'api/quit', {method: 'POST', body: '{}'}); } catch { /* already gone */ }
  for (let i = 0; i < 200 && editor.exited() === null; i++) await new Promise((r) => setTimeout(r, 100));
  if (editor.exited() === null) {
    try { process.kill(-editor.child.pid, 'SIGINT'); } catch { /* gone */ }
  }
}

export async function openPage(browser, editor, {frame = true} = {}) {
  const page = await browser.newPage({viewport: {width: 1440, height: 900}});
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  // A refused save answers 422, which Chromium logs too: only the page's own errors count.
  page.on('console', (m) => { if (m.type() === 'error' && !/^Failed to load resource/.test(m.text())) problems.push(m.text()); });
  page.problems = problems;
  await page.goto(editor.url);
  if (frame) await page.waitForFunction(() => window.lumenfall && window.lumenfall.preview.info, null, {timeout: 60000});
  else await page.waitForFunction(() => window.lumenfall && window.lumenfall.state.session, null, {timeout: 60000});
  return page;
}

// Wait until the preview shows the text now in the editor, then read its pixels.
export async function settled(page, frames = true) {
  await page.waitForFunction(() => {
    const {preview} = window.lumenfall;
    return !preview.inFlight && !preview.dirty && preview.lastSent === preview.hooks.text();
  }, null, {timeout: 30000});
  if (!frames) return null;
  const id = await page.evaluate(() => window.lumenfall.preview.id);
  // Two frames of that change: the first may be drawn while its pixels arrive.
  await page.waitForFunction((want) => {
    const p = window.lumenfall.preview;
    if (!p.info || p.info.id < want) return false;
    p.seen = p.seen && p.seen.id === want ? p.seen : {id: want, n: 0, last: p.info};
    if (p.seen.last !== p.info) { p.seen.n++; p.seen.last = p.info; }
    return p.seen.n >= 2;
  }, id, {timeout: 30000, polling: 50});
  return pixels(page);
}

// What is lit in the preview: how many pixels, their mean colour, the lit box's size.
export function pixels(page) {
  return page.evaluate(() => {
    const c = document.getElementById('view');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0, r = 0, g = 0, b = 0, minX = 1e9, maxX = -1, minY = 1e9, maxY = -1;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i] + d[i + 1] + d[i + 2] < 24) continue;
      const x = (i / 4) % c.width, y = Math.floor(i / 4 / c.width);
      n++; r += d[i]; g += d[i + 1]; b += d[i + 2];
      minX = Math.min(minX, x); maxX = Math.max(maxX, x); minY = Math.min(minY, y); maxY = Math.max(maxY, y);
    }
    return {n, r: n && r / n, g: n && g / n, b: n && b / n, width: maxX - minX + 1, height: maxY - minY + 1};
  });
}

export async function blackBackground(page) {
  await page.selectOption('#zoom', '1');
  await page.fill('#bgColor', '#000000');
}

// A picture of the page for docs/editor.md, into the build's editor-screens/ (or LUMENFALL_SCREENSHOTS).
const SHOTS = process.env.LUMENFALL_SCREENSHOTS || (BUILD && path.join(BUILD, 'editor-screens'));
export async function shot(page, name) {
  if (!SHOTS) return;
  fs.mkdirSync(SHOTS, {recursive: true});
  await page.screenshot({path: path.join(SHOTS, name + '.png')});
}

export const nodeRow = (path) => `#tree li[data-path='${JSON.stringify(path)}']`;
export const row = (page, pointer) => page.locator(`.row[data-pointer="${pointer}"], .group[data-pointer="${pointer}"]`).first();

export async function save(page) {
  const before = await page.evaluate(() => window.lumenfall.state.revision);
  await page.keyboard.press('Control+S');
  await page.waitForFunction((r) => window.lumenfall.state.revision !== r || /Not saved/.test(document.getElementById('status').textContent), before, {timeout: 60000});
  return page.evaluate(() => document.getElementById('status').textContent);
}
