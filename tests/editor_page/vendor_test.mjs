// The page's vendored jsonc-parser is the npm release that package-lock.json pins:
// byte for byte, with its licence (./dev installs the lock's packages into BUILD/node).
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

const ROOT = process.env.LUMENFALL_SOURCE;
const NODE = process.env.LUMENFALL_NODE || path.join(process.env.LUMENFALL_BUILD || '', 'node');

test('the vendored jsonc-parser is the npm release package-lock.json names', () => {
  const vendored = path.join(ROOT, 'tools/editor/page/vendor/jsonc-parser');
  const installed = path.join(NODE, 'node_modules/jsonc-parser');
  const files = (dir) => fs.readdirSync(dir, {recursive: true}).filter((f) => fs.statSync(path.join(dir, f)).isFile()).sort();
  const ours = files(vendored);
  assert.ok(ours.includes('LICENSE.md') && ours.includes('lib/esm/main.js'), 'licence and modules vendored');
  for (const f of ours) assert.ok(fs.readFileSync(path.join(vendored, f)).equals(fs.readFileSync(path.join(installed, f))), f + ' differs from npm');
  const lock = JSON.parse(fs.readFileSync(path.join(ROOT, 'package-lock.json'), 'utf8'));
  const version = JSON.parse(fs.readFileSync(path.join(vendored, 'package.json'), 'utf8')).version;
  assert.equal(lock.packages['node_modules/jsonc-parser'].version, version);
});

