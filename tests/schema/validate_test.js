// The schema that effect_compiler --schema writes, checked by an independent JSON
// Schema validator (ajv, draft 2020-12, strict): every source the compiler accepts
// (the samples and the tests' sources) validates, and the table of cases in
// cases.js gets the same verdict from both.
//
//   node validate_test.js COMPILER SCRATCH ROOT
'use strict';

const fs = require('fs');
const path = require('path');
const {spawnSync} = require('child_process');
const Ajv2020 = require('ajv/dist/2020').default;
const cases = require('./cases.js');

const [compiler, scratch, root] = process.argv.slice(2);
fs.rmSync(scratch, {recursive: true, force: true});
fs.mkdirSync(scratch, {recursive: true});
let failures = 0;
const fail = (text) => {
  console.log('FAIL: ' + text);
  failures++;
};

const schemaRun = spawnSync(compiler, ['--schema'], {encoding: 'utf8'});
if (schemaRun.status !== 0) {
  console.log(`FAIL: ${compiler} --schema exited ${schemaRun.status}: ${schemaRun.stderr}`);
  process.exit(1);
}
fs.writeFileSync(path.join(scratch, 'effect.schema.json'), schemaRun.stdout);
// Strict: a keyword ajv does not know, or one where it cannot apply, is an error
// in the schema. The editor's annotations are declared as such.
const ajv = new Ajv2020({strict: true, strictRequired: false, allErrors: true});
ajv.addKeyword('x-lumenfall');
const validate = ajv.compile(JSON.parse(schemaRun.stdout));

// The compiler's verdict on a file: {ok, message}.
function compile(file) {
  // An output name of no known extension: the source's "container" field decides.
  const run = spawnSync(compiler, [file, path.join(scratch, 'out.bin')], {encoding: 'utf8'});
  if (run.status !== 0 && run.status !== 1) fail(`${file}: the compiler exited ${run.status}: ${run.stderr}`);
  const refusal = run.stderr.split('\n').find((line) => line && !line.includes(': warning: '));
  return {ok: run.status === 0, message: run.status === 0 ? '' : (refusal || '').replace(/^effect_compiler: [^:]*:/, '')};
}
function check(value) {
  const ok = validate(value);
  const first = ok ? null : validate.errors[0];
  return {ok, message: first ? `${first.instancePath || '/'} ${first.message}` : ''};
}

// Every source the compiler accepts validates.
const sources = [];
const folder = (dir, pick) => {
  const full = path.join(root, dir);
  for (const name of fs.readdirSync(full).sort()) if (pick(name)) sources.push(path.join(full, name));
};
folder('examples/effects', (n) => n.endsWith('.json'));
folder('tests/compat/fixtures/sources', (n) => n.endsWith('.json'));
folder('tests/fuzz/corpus/compiler', (n) => n.endsWith('.json'));
folder('tests/player/effects', (n) => n.endsWith('.json'));
if (fs.existsSync(path.join(root, 'tests/editor_page')))
  folder('tests/editor_page', (n) => n.endsWith('.json') && fs.readFileSync(path.join(root, 'tests/editor_page', n), 'utf8').includes('"nodes"'));
let accepted = 0;
for (const file of sources) {
  const compiled = compile(file);
  if (!compiled.ok) {
    if (!path.basename(file).startsWith('finding-')) fail(`${file}: refused by the compiler: ${compiled.message}`);
    continue;
  }
  let value;
  try {
    value = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    continue;  // comments: a JSON Schema validator reads JSON only
  }
  const checked = check(value);
  if (!checked.ok) fail(`${path.relative(root, file)}: compiled, but the schema refuses it: ${checked.message}`);
  accepted++;
}
if (accepted < 12) fail(`only ${accepted} accepted sources were validated`);

// The table: the same verdict from both.
const rows = [];
const run = (name, value, expected) => {
  const file = path.join(scratch, name + '.json');
  fs.writeFileSync(file, JSON.stringify(value, null, 2) + '\n');
  const compiled = compile(file);
  const checked = check(value);
  rows.push([name, compiled, checked]);
  if (compiled.ok !== expected.compiler)
    fail(`${name}: the compiler ${compiled.ok ? 'accepts' : 'refuses'} it (${compiled.message}), expected otherwise`);
  if (checked.ok !== expected.schema)
    fail(`${name}: the schema ${checked.ok ? 'accepts' : 'refuses'} it (${checked.message}); the compiler ${
        compiled.ok ? 'accepts' : 'refuses'} it ${compiled.message}`);
};
for (const [name, value] of cases.accepted) run(name, value, {compiler: true, schema: true});
for (const [name, value] of cases.refused) run(name, value, {compiler: false, schema: false});
for (const [name, value] of cases.beyond) run(name, value, {compiler: false, schema: true});

const width = Math.max(...rows.map((r) => r[0].length));
console.log('case'.padEnd(width) + '  compiler | validator');
for (const [name, compiled, checked] of rows) {
  const say = (v) => (v.ok ? 'accepted' : 'refused: ' + v.message);
  console.log(`${name.padEnd(width)}  ${say(compiled)} | ${say(checked)}`);
}
if (failures) {
  console.log(`schema validator: ${failures} failure(s)`);
  process.exit(1);
}
console.log(`schema validator: ${accepted} sources and ${rows.length} cases agree`);
