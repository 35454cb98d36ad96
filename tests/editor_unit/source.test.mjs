// The edits of an effect source's text (tools/editor/page/source.js): what a person
// wrote (comments, key order, indent, line ends, numbers) survives every edit.
import {describe, test} from 'node:test';
import assert from 'node:assert/strict';
import * as src from '../../tools/editor/page/source.js';

// The format's key orders, as the schema gives them, for the objects of these tests.
const nodeOrder = ['name', 'comment', 'render', 'spawn', 'life', 'position', 'scale', 'color', 'children'];
const keyOrder = (path) => (path.length ? nodeOrder : ['$schema', 'comment', 'version', 'nodes']);

// A hand-written source: comments on their own lines, after values and inside them.
const written = `{
  // the effect
  "version": 1700,
  "nodes": [
    {
      "name": "spark", // its name
      "life": 30,
      /* size */ "scale": 2
    }
  ]
}
`;

// The text with one line replaced, inserted or removed: what an edit should change.
function withLines(text, change) {
  const lines = text.split('\n');
  change(lines);
  return lines.join('\n');
}

describe('setting a field', () => {
  test('a value replaced keeps every other line as written', () => {
    assert.equal(src.set(written, ['nodes', 0, 'life'], 45, keyOrder), written.replace('"life": 30', '"life": 45'));
    assert.equal(
      src.set(written, ['nodes', 0, 'scale'], [1, 2, 3], keyOrder),
      written.replace('"scale": 2', '"scale": [1, 2, 3]'),
    );
  });

  test('a new key goes where the format orders it, on a line of its own at the text’s indent', () => {
    const cases = [
      ['render', 'sprite', 5, '      "render": "sprite",'],
      ['position', [0, 1, 0], 6, '      "position": [0, 1, 0],'],
      ['color', [255, 0, 0, 255], 7, '      "color": [255, 0, 0, 255]'],
    ];
    for (const [key, value, at, line] of cases) {
      let want = withLines(written, (l) => l.splice(at + 1, 0, line));
      // The last key gains the comma that the one before it now needs.
      if (key === 'color') want = want.replace('"scale": 2', '"scale": 2,');
      assert.equal(src.set(written, ['nodes', 0, key], value, keyOrder), want, key);
    }
  });

  test('a missing object is made around the new key, one line when short', () => {
    assert.equal(
      src.set(written, ['nodes', 0, 'spawn', 'count'], 5, keyOrder),
      withLines(written, (l) => l.splice(6, 0, '      "spawn": {"count": 5},')),
    );
    assert.equal(src.set('{"a": 1}', ['b', 'c'], 2), '{"a": 1, "b": {"c": 2}}');
  });

  test('new lines take the text’s own indent step and line ends', () => {
    const cases = [
      ['four spaces', (t) => t.replace(/^( +)/gm, (m) => m + m), '    '],
      ['tabs', (t) => t.replace(/^( +)/gm, (m) => '\t'.repeat(m.length / 2)), '\t'],
    ];
    for (const [name, indent, unit] of cases) {
      const text = indent(written);
      const out = src.set(text, ['nodes', 0, 'spawn'], {count: 5, interval: 2}, keyOrder);
      assert.equal(
        out,
        withLines(text, (l) => l.splice(6, 0, unit.repeat(3) + '"spawn": {"count": 5, "interval": 2},')),
        name,
      );
    }
    const crlf = written.replace(/\n/g, '\r\n');
    for (const [path, value] of [
      [['nodes', 0, 'render'], 'sprite'],
      [
        ['nodes', 0, 'color'],
        [1, 2, 3, 4],
      ],
      [['nodes', 0, 'children'], [{name: 'child', life: 10}]],
    ]) {
      const out = src.set(crlf, path, value, keyOrder);
      assert.doesNotMatch(out, /[^\r]\n/, 'a bare \\n in a text of \\r\\n lines: ' + JSON.stringify(out));
      assert.deepEqual(src.parse(out).value.nodes[0][path[2]], value);
    }
  });

  test('a long or nested value is laid out over lines, nested a step each', () => {
    const gradient = [
      {at: 0, color: [255, 255, 255, 255]},
      {at: 0.5, color: [255, 128, 0, 255]},
      {at: 1, color: [0, 0, 0, 0]},
    ];
    const out = src.set('{\n    "color": {\n        "smooth": true\n    }\n}', ['color', 'gradient'], gradient);
    assert.equal(
      out,
      [
        '{',
        '    "color": {',
        '        "smooth": true,',
        '        "gradient": [',
        '            {"at": 0, "color": [255, 255, 255, 255]},',
        '            {"at": 0.5, "color": [255, 128, 0, 255]},',
        '            {"at": 1, "color": [0, 0, 0, 0]}',
        '        ]',
        '    }',
        '}',
      ].join('\n'),
    );
  });
});

describe('removing a field', () => {
  test('its line goes with its own comment; the comments of other lines stay', () => {
    assert.equal(
      src.set(written, ['nodes', 0, 'life'], undefined),
      withLines(written, (l) => l.splice(6, 1)),
    );
    // The last one: the comma of the one before it goes too.
    assert.equal(
      src.set(written, ['nodes', 0, 'scale'], undefined),
      withLines(written, (l) => l.splice(7, 1)).replace('"life": 30,', '"life": 30'),
    );
    assert.deepEqual(src.lostComments(written, src.set(written, ['nodes', 0, 'name'], undefined)), ['// its name']);
    assert.equal(src.set(written, ['nodes', 0, 'missing'], undefined), written);
  });

  test('one-line containers keep their separators right', () => {
    const cases = [
      ['{"a": 1, "b": 2, "c": 3}', ['b'], '{"a": 1, "c": 3}'],
      ['{"a": 1, "b": 2, "c": 3}', ['c'], '{"a": 1, "b": 2}'],
      ['{"a": 1, "b": 2, "c": 3}', ['a'], '{"b": 2, "c": 3}'],
      ['{"a": 1}', ['a'], '{}'],
      ['{"a": [1, 2, 3]}', ['a', 1], '{"a": [1, 3]}'],
      ['{\r\n  "a": 1,\r\n  "b": 2\r\n}', ['a'], '{\r\n  "b": 2\r\n}'],
    ];
    for (const [text, path, want] of cases) assert.equal(src.set(text, path, undefined), want, text);
  });
});

describe('arrays of nodes and keys', () => {
  test('insert, duplicate, swap and remove keep each element’s own text', () => {
    assert.equal(
      src.insert(written, ['nodes'], -1, {name: 'smoke', life: 10}),
      written.replace(
        '      /* size */ "scale": 2\n    }\n',
        '      /* size */ "scale": 2\n    },\n    {\n      "name": "smoke",\n      "life": 10\n    }\n',
      ),
    );
    const node = written.slice(written.indexOf('    {'), written.indexOf('    }') + 5);
    assert.equal(src.duplicate(written, ['nodes'], 0), written.replace(node, node + ',\n' + node));
    assert.equal(src.swap('[1, /* two */ 2, 3]', [], 0), '[2, /* two */ 1, 3]');
    assert.equal(src.swap('{"k": [{"at": 0}, {"at": 1}]}', ['k'], 0), '{"k": [{"at": 1}, {"at": 0}]}');
    assert.equal(src.removeAt('{"a": [1], "b": 2}', ['a'], 0, true), '{"b": 2}');
    assert.equal(src.removeAt('{"a": [1], "b": 2}', ['a'], 0, false), '{"a": [], "b": 2}');
  });

  test('an element put into an empty array keeps the comment inside it', () => {
    const text = '{\n  "nodes": [ /* none yet */ ]\n}';
    const want =
      '{\n  "nodes": [\n    /* none yet */\n    {\n      "name": "a",\n      "render": "sprite"\n    }\n  ]\n}';
    assert.equal(src.insert(text, ['nodes'], 0, {name: 'a', render: 'sprite'}), want);
    assert.equal(src.set(text, ['nodes', 0], {name: 'a', render: 'sprite'}), want);
  });
});

describe('numbers', () => {
  test('written as a person types them, without binary noise or a negative zero', () => {
    const cases = [
      [0.1 + 0.2, '0.3'],
      [1.1 * 3, '3.3'],
      [0.7 * 20, '14'],
      [-0, '0'],
      [123456789, '123456789'],
      [0.123456789, '0.123456789'],
      [1e-7, '1e-7'],
      [2.5e30, '2.5e+30'],
      [-12.75, '-12.75'],
    ];
    for (const [value, text] of cases) {
      assert.equal(src.number(value), text, String(value));
      assert.equal(src.set('{"a": 0}', ['a'], value), `{"a": ${text}}`);
    }
  });

  test('a number JSON cannot hold is refused, and the text stays as it was', () => {
    for (const value of [Infinity, -Infinity, NaN, [1, Infinity, 1], {x: NaN}]) {
      assert.throws(() => src.set(written, ['nodes', 0, 'life'], value), /not a number a source can hold/);
    }
  });

  test('1e309 written in the source stays as written when other fields change', () => {
    const text = '{\n  "a": 1e309, // too big\n  "b": 1\n}';
    assert.equal(src.parse(text).value.a, Infinity);
    assert.equal(src.set(text, ['b'], 2), text.replace('"b": 1', '"b": 2'));
    assert.equal(src.textAt(text, ['a']), '1e309');
  });
});

describe('reading the text', () => {
  test('the first parse error with its line and column', () => {
    assert.deepEqual(src.firstError('{\n  "a": 1,\n  "b" 2\n}'), {line: 3, column: 7, message: 'ColonExpected'});
    assert.equal(src.firstError(written), null);
    assert.deepEqual(src.parse(written).errors, []);
  });

  test('comments, and those an edit lost, as a multiset', () => {
    assert.deepEqual(src.comments(written), ['// the effect', '// its name', '/* size */']);
    assert.deepEqual(src.lostComments('[1 /* x */, 2 /* x */]', '[1 /* x */]'), ['/* x */']);
    assert.deepEqual(src.lostComments(written, written), []);
  });

  test('the line of a pointer, or of the nearest value it lies in', () => {
    const cases = [
      ['/nodes/0/scale', 8],
      ['/nodes/0/name', 6],
      ['/nodes/0/missing/deeper', 5],
      ['/version', 3],
      ['', 1],
    ];
    for (const [pointer, line] of cases) assert.equal(src.lineOf(written, pointer), line, pointer);
  });

  test('pointers and paths, with the escapes of / and ~', () => {
    const cases = [
      [['nodes', 0, 'spawn'], '/nodes/0/spawn'],
      [['a/b', 'c~d', 12], '/a~1b/c~0d/12'],
      [[], ''],
    ];
    for (const [path, pointer] of cases) {
      assert.equal(src.pathPointer(path), pointer);
      assert.deepEqual(src.pointerPath(pointer), path);
    }
  });

  test('the indent step: the least indent, a tab when tabs, two spaces when none', () => {
    const cases = [
      ['{\n    "a": {\n        "b": 1\n    }\n}', '    '],
      ['{\n\t"a": 1\n}', '\t'],
      ['{"a": 1}', '  '],
      ['{\r\n   "a": 1\r\n}', '   '],
    ];
    for (const [text, unit] of cases) assert.equal(src.indentUnit(text), unit, JSON.stringify(text));
  });

  test('layout: short flat values on one line, nodes and deep values over lines', () => {
    const cases = [
      [[{a: [1, 2, 3], b: 'x'}], '{"a": [1, 2, 3], "b": "x"}'],
      [[{a: {b: {c: 1}}}], '{\n  "a": {\n    "b": {"c": 1}\n  }\n}'],
      [[[{name: 'n'}], '', false, 0, '\t'], '[\n\t{\n\t\t"name": "n"\n\t}\n]'],
      [[Array(30).fill(100)], '[\n' + Array(30).fill('  100').join(',\n') + '\n]'],
      [[[1, 2], '', true], '[\n  1,\n  2\n]'],
    ];
    for (const [args, want] of cases) assert.equal(src.layout(...args), want, JSON.stringify(args));
  });
});
