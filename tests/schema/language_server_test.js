// A source that names the schema with "$schema", opened as an editor opens it:
// VS Code's JSON language service (vscode-json-languageservice), run headless,
// underlines the same mistakes the compiler refuses, on the compiler's line.
//
//   node language_server_test.js COMPILER SCRATCH
'use strict';

const fs = require('fs');
const path = require('path');
const {pathToFileURL} = require('url');
const {spawnSync} = require('child_process');
const {getLanguageService} = require('vscode-json-languageservice');
const {TextDocument} = require('vscode-languageserver-textdocument');

const [compiler, scratch] = process.argv.slice(2);
fs.rmSync(scratch, {recursive: true, force: true});
fs.mkdirSync(path.join(scratch, 'tools'), {recursive: true});
fs.mkdirSync(path.join(scratch, 'effects'), {recursive: true});
let failures = 0;
const fail = (text) => {
  console.log('FAIL: ' + text);
  failures++;
};

const schemaFile = path.join(scratch, 'tools', 'effect.schema.json');
const written = spawnSync(compiler, ['--schema'], {encoding: 'utf8'});
fs.writeFileSync(schemaFile, written.stdout);

// The service asks for the schema by the URL the source names; it is read from disk.
const service = getLanguageService({
  schemaRequestService: (uri) => {
    const file = new URL(uri);
    if (file.protocol !== 'file:') return Promise.reject(new Error('only files: ' + uri));
    return Promise.resolve(fs.readFileSync(file, 'utf8'));
  },
  workspaceContext: {resolveRelativePath: (relative, resource) => new URL(relative, resource).toString()},
});
service.configure({validate: true, allowComments: true});

// Typical mistakes: the line the compiler names must carry an error of the service.
const mistakes = [
  ['misspelt_field', '{\n  "$schema": "../tools/effect.schema.json",\n  "nodes": [\n    {"life": 10,\n     "colour": [255, 0, 0]}\n  ]\n}\n'],
  ['misspelt_nested', '{\n  "$schema": "../tools/effect.schema.json",\n  "nodes": [{\n    "spawn": {\n      "cuont": 3\n    }\n  }]\n}\n'],
  ['out_of_range', '{\n  "$schema": "../tools/effect.schema.json",\n  "nodes": [{\n    "color": [255, 255,\n      300]\n  }]\n}\n'],
  ['wrong_form', '{\n  "$schema": "../tools/effect.schema.json",\n  "nodes": [{\n    "life": 10,\n    "velocity": "fast"\n  }]\n}\n'],
  ['wrong_choice', '{\n  "$schema": "../tools/effect.schema.json",\n  "nodes": [{\n    "render": "sprite",\n    "blend": "additive"\n  }]\n}\n'],
  ['below_minimum', '{\n  "$schema": "../tools/effect.schema.json",\n  // a comment, as sources may have\n  "nodes": [{\n    "damping": -0.5\n  }]\n}\n'],
];

async function main() {
  for (const [name, text] of mistakes) {
    const file = path.join(scratch, 'effects', name + '.json');
    fs.writeFileSync(file, text);
    const run = spawnSync(compiler, [file, path.join(scratch, 'effects', name + '.efk')], {encoding: 'utf8'});
    const said = /\.json:(\d+): ([^:]+): (.*)/.exec(run.stderr);
    if (run.status !== 1 || !said) {
      fail(`${name}: the compiler did not refuse it at a line (exit ${run.status}): ${run.stderr}`);
      continue;
    }
    const line = Number(said[1]);
    const document = TextDocument.create(pathToFileURL(file).toString(), 'jsonc', 1, text);
    const diagnostics = await service.doValidation(document, service.parseJSONDocument(document),
                                                   {schemaValidation: 'error', comments: 'ignore'});
    const errors = diagnostics.filter((d) => d.severity === 1);
    const onLine = errors.filter((d) => d.range.start.line + 1 <= line && d.range.end.line + 1 >= line);
    const shown = errors.map((d) => `${d.range.start.line + 1}: ${d.message}`).join('; ');
    if (onLine.length === 0)
      fail(`${name}: the compiler refuses line ${line} (${said[2]}: ${said[3]}); the language service says: ${
          shown || 'nothing'}`);
    else
      console.log(`${name}: line ${line}: compiler "${said[2]}: ${said[3]}" | service "${onLine[0].message}"`);
  }
  // And a correct source gets no error at all (the schema itself was read).
  const good = '{\n  "$schema": "../tools/effect.schema.json",\n  "nodes": [{"life": 10, "color": [255, 0, 0]}]\n}\n';
  const file = path.join(scratch, 'effects', 'good.json');
  fs.writeFileSync(file, good);
  const document = TextDocument.create(pathToFileURL(file).toString(), 'jsonc', 1, good);
  const diagnostics = await service.doValidation(document, service.parseJSONDocument(document),
                                                 {schemaValidation: 'error'});
  if (diagnostics.length) fail('good: the service complains: ' + diagnostics.map((d) => d.message).join('; '));
  // Completion offers the node's fields, hover shows a field's help.
  const at = good.indexOf('"life"') + 1;
  const completion = await service.doComplete(document, document.positionAt(at), service.parseJSONDocument(document));
  const labels = (completion ? completion.items : []).map((i) => i.label);
  for (const field of ['"render"', '"spawn"', '"damping"'])
    if (!labels.some((label) => label.includes(field.slice(1, -1))))
      fail(`completion in a node does not offer ${field}: ${labels.join(' ')}`);
  const hover = await service.doHover(document, document.positionAt(at), service.parseJSONDocument(document));
  const hoverText = hover ? JSON.stringify(hover.contents) : '';
  if (!hoverText.includes('frames')) fail(`hover on "life" does not show its help and unit: ${hoverText}`);
  if (failures) {
    console.log(`language service: ${failures} failure(s)`);
    process.exit(1);
  }
  console.log(`language service: ${mistakes.length} mistakes underlined where the compiler refuses them`);
}
main().catch((e) => {
  console.log('FAIL: ' + (e.stack || e));
  process.exit(1);
});
