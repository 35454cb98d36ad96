// The page's reading of the effect source's JSON Schema (tools/editor/page/schema.js):
// small schemas for each rule, and the schema effect_compiler --schema writes
// (LUMENFALL_SCHEMA, the build's effect.schema.json) for what the page shows of it.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {
  Schema,
  xl,
  ctl,
  limits,
  constWord,
  otherNumbers,
  pixelUnit,
  deepEqual,
} from '../../tools/editor/page/schema.js';

const schemaFile = process.env.LUMENFALL_SCHEMA;

function builtSchema() {
  assert.ok(schemaFile, 'LUMENFALL_SCHEMA names the build’s effect.schema.json (ctest sets it)');
  return new Schema(JSON.parse(fs.readFileSync(schemaFile, 'utf8')));
}

// A schema in the compiler's form: $defs with keyOrder, a field written as a value or
// as an object of exclusive key sets (dependentSchemas).
const small = {
  type: 'object',
  properties: {
    nodes: {type: 'array', items: {$ref: '#/$defs/node'}},
    version: {anyOf: [{type: 'integer', minimum: 0, maximum: 1610}, {enum: [1700, 1800]}]},
  },
  $defs: {
    node: {
      type: 'object',
      // Written out of the format's order: keyOrder gives it.
      properties: {
        size: {
          title: 'Size',
          anyOf: [{type: 'number'}, {$ref: '#/$defs/size'}],
          'x-lumenfall': {control: 'number'},
        },
        name: {type: 'string'},
        extra: {type: 'string'},
        children: {type: 'array', items: {$ref: '#/$defs/node'}},
      },
    },
    size: {
      type: 'object',
      title: 'Size over life',
      properties: {
        curve: {title: 'Curve', type: 'array', 'x-lumenfall': {control: 'curve'}},
        death: {title: 'Death', type: 'number'},
        birth: {title: 'Birth', type: 'number'},
      },
      dependentSchemas: {
        birth: {not: {anyOf: [{required: ['curve']}]}},
        death: {not: {anyOf: [{required: ['curve']}]}},
      },
    },
  },
  'x-lumenfall': {
    keyOrder: {effect: ['version', 'nodes'], node: ['name', 'size', 'children'], size: ['birth', 'death', 'curve']},
  },
};

describe('a small schema', () => {
  const S = new Schema(small);

  test('$ref followed, the referring schema’s own keywords winning, with the def’s name', () => {
    assert.deepEqual(S.resolve({$ref: '#/$defs/size', title: 'Mine'}), {
      ...small.$defs.size,
      title: 'Mine',
      defName: 'size',
    });
    assert.equal(S.resolve(small.$defs.node), small.$defs.node);
    assert.deepEqual(S.resolve(undefined), {});
  });

  test('the object a source path reaches', () => {
    const cases = [
      [[], undefined, ['nodes', 'version']],
      [['nodes', 0], 'node', ['size', 'name', 'extra', 'children']],
      [['nodes', 0, 'children', 3], 'node', ['size', 'name', 'extra', 'children']],
      [['nodes', 0, 'size'], 'size', ['curve', 'death', 'birth']],
    ];
    for (const [path, defName, keys] of cases) {
      const o = S.objectAt(path);
      assert.equal(o.defName, defName, JSON.stringify(path));
      assert.deepEqual(Object.keys(o.properties), keys);
    }
  });

  test('fields in the format’s order; keys it does not order after them, as written', () => {
    assert.deepEqual(
      S.fieldsOf(S.objectAt(['nodes', 0])).map(([k]) => k),
      ['name', 'size', 'children', 'extra'],
    );
    assert.deepEqual(
      S.fieldsOf(S.root).map(([k]) => k),
      ['version', 'nodes'],
    );
    assert.deepEqual(S.keyOrder(['nodes', 0, 'size']), ['birth', 'death', 'curve']);
    assert.deepEqual(S.keyOrder([]), ['version', 'nodes']);
  });

  test('the forms of a field: the plain value, then each exclusive key set', () => {
    assert.deepEqual(S.modes(S.objectAt(['nodes', 0]).properties.size), [
      {keys: [], label: 'One value'},
      {keys: ['birth', 'death'], label: 'Birth → Death'},
      {keys: ['curve'], label: 'Curve'},
    ]);
    assert.deepEqual(S.modes({type: 'object', title: 'Group', properties: {a: {}, b: {}}}), [
      {keys: ['a', 'b'], label: 'Group'},
    ]);
    assert.deepEqual(S.modes({type: 'number'}), []);
  });

  test('numbers besides the range, from const and enum', () => {
    assert.deepEqual(otherNumbers(small.properties.version), [1700, 1800]);
    assert.deepEqual(otherNumbers({anyOf: [{type: 'number'}, {const: 7}, {const: 'infinite'}]}), [7]);
    assert.deepEqual(otherNumbers({type: 'number'}), []);
  });
});

describe('a field’s limits and words', () => {
  test('the first bound found, inclusive or not, from the plain forms and tuple items', () => {
    const cases = [
      [
        {type: 'number', minimum: 0, maximum: 2},
        {min: 0, max: 2},
      ],
      [
        {type: 'integer', minimum: 1},
        {min: 1, integer: true},
      ],
      [{anyOf: [{type: 'number', exclusiveMinimum: 0}, {const: 'infinite'}]}, {min: 0, minExclusive: true}],
      [{prefixItems: [{type: 'number', exclusiveMaximum: 5}]}, {max: 5, maxExclusive: true}],
      [{anyOf: [{type: 'array', prefixItems: [{minimum: -1}, {minimum: 9}]}]}, {min: -1}],
      [
        {anyOf: [{exclusiveMinimum: 0}, {type: 'array', prefixItems: [{exclusiveMinimum: 3}]}]},
        {min: 0, minExclusive: true},
      ],
      [{type: 'string'}, {}],
    ];
    for (const [s, want] of cases) assert.deepEqual(limits(s), want, JSON.stringify(s));
  });

  test('the word a field takes instead of a number, its unit on screen, its control', () => {
    const life = {anyOf: [{type: 'number'}, {const: 'infinite'}], 'x-lumenfall': {control: 'range', pixelUnit: 'px'}};
    assert.equal(constWord(life), 'infinite');
    assert.equal(constWord({type: 'number'}), null);
    assert.equal(pixelUnit(life), 'px');
    assert.equal(pixelUnit({}), '');
    assert.equal(ctl(life), 'range');
    assert.equal(ctl(undefined), '');
    assert.deepEqual(xl(null), {});
  });

  test('deepEqual compares values, order of arrays included', () => {
    assert.ok(deepEqual([255, 255, 255, 255], [255, 255, 255, 255]));
    assert.ok(!deepEqual([1, 2], [2, 1]));
    assert.ok(deepEqual({a: {b: 1}}, {a: {b: 1}}));
  });
});

describe('the schema the compiler writes', () => {
  test('a node’s fields in the format’s key order, whatever order the object came in', () => {
    const S = builtSchema();
    const order = S.x.keyOrder.node;
    const node = S.objectAt(['nodes', 0]);
    assert.equal(node.defName, 'node');
    assert.deepEqual(
      S.fieldsOf(node).map(([k]) => k),
      order.filter((k) => k in node.properties),
    );
    // The same when the JSON object arrived with its keys reversed.
    const reversed = {...node, properties: Object.fromEntries(Object.entries(node.properties).reverse())};
    assert.deepEqual(
      S.fieldsOf(reversed).map(([k]) => k),
      order.filter((k) => k in node.properties),
    );
    assert.deepEqual(S.keyOrder(['nodes', 2, 'children', 0, 'spawn']), S.x.keyOrder.spawn);
    assert.equal(S.objectAt(['nodes', 0, 'children', 1, 'color', 'gradient', 0]).defName, 'gradient_key');
  });

  test('the forms, limits and words of fields the page shows', () => {
    const S = builtSchema();
    const node = S.objectAt(['nodes', 0]).properties;
    const spawn = S.objectAt(['nodes', 0, 'spawn']).properties;
    const labels = (s) => S.modes(s).map((m) => m.label);
    assert.deepEqual(labels(node.color), ['One value', 'Birth → Death', 'Gradient']);
    assert.deepEqual(labels(node.scale), ['One value', 'Birth → Death', 'Curve']);
    assert.equal(constWord(node.life), 'infinite');
    assert.deepEqual(limits(node.life), {min: 0, minExclusive: true});
    assert.deepEqual(limits(spawn.count), {min: 0, max: 1000000, integer: true});
    assert.equal(pixelUnit(node.position), 'px');
    assert.equal(pixelUnit(node.velocity), 'px/frame');
    assert.equal(pixelUnit(node.scale), '');
    for (const n of otherNumbers(S.root.properties.version)) assert.ok(n > limits(S.root.properties.version).max);
    assert.ok(otherNumbers(S.root.properties.version).includes(1700));
  });
});
