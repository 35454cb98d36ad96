// Reading the effect source's JSON Schema (effect_compiler --schema): which control a
// field gets, its unit, limits, default and help, and the key order of new keys.

export class Schema {
  constructor(root) {
    this.root = root;
    this.defs = root.$defs || {};
    this.x = root['x-lumenfall'] || {};
    this.pixelsPerUnit = this.x.pixelsPerUnit;
    this.nodeKinds = this.x.nodeKinds || ['sprite'];
    this.keyOrders = this.x.keyOrder || {};
  }

  // The schema with its $ref followed; the referring schema's own keywords win.
  resolve(s) {
    if (!s) return {};
    if (s.$ref) {
      const name = s.$ref.replace('#/$defs/', '');
      const def = this.defs[name] || {};
      const {$ref, ...own} = s;
      return {...def, ...own, defName: name};
    }
    return s;
  }

  // The object schema (its def) reached by a source path: [] is the top level,
  // ['nodes', 0] a node, ['nodes', 0, 'spawn'] the spawn object, ...
  objectAt(path) {
    let s = this.root;
    for (const k of path) {
      s = this.resolve(s);
      if (typeof k === 'number') {
        s = this.resolve(this.objectPart(s) || s);
        s = s.items || (s.prefixItems && s.prefixItems[k]) || {};
      } else {
        const o = this.objectPart(s) || s;
        s = (o.properties || {})[k] || {};
      }
    }
    s = this.resolve(s);
    return this.objectPart(s) || s;
  }

  // An object's fields in the format's order: the schema's keyOrder, since a JSON
  // object's own key order may not survive the way the schema reached the page.
  fieldsOf(def) {
    const props = def.properties || {};
    const order =
      (def.defName && this.keyOrders[def.defName]) ||
      (def === this.root || def.properties === this.root.properties ? this.keyOrders.effect : null) ||
      [];
    const names = Object.keys(props);
    const rank = (k) => {
      const i = order.indexOf(k);
      return i < 0 ? order.length + names.indexOf(k) : i;
    };
    return names.sort((a, b) => rank(a) - rank(b)).map((k) => [k, props[k]]);
  }

  keyOrder(path) {
    const def = this.objectAt(path);
    if (def.defName && this.keyOrders[def.defName]) return this.keyOrders[def.defName];
    if (!path.length && this.keyOrders.effect) return this.keyOrders.effect;
    return Object.keys(def.properties || {});
  }

  // The object form of a field that may be written as a value or as an object
  // ({"birth": ..., "death": ...}); null when it has none.
  objectPart(s) {
    if (!s) return null;
    if (s.type === 'object') return s;
    if (s.$ref) {
      const r = this.resolve(s);
      if (r.type === 'object') return r;
    }
    for (const alt of s.anyOf || []) {
      const r = this.resolve(alt);
      if (r.type === 'object') return r;
    }
    return null;
  }

  // The ways a field with an object form can be written, each a list of the object's
  // keys: [] is the plain value. From dependentSchemas: the keys that exclude others
  // ("birth", "death") and the keys they exclude ("gradient", "smooth").
  modes(field) {
    const def = this.objectPart(field);
    const plain = (field.anyOf || []).some((a) => this.resolve(a).type !== 'object');
    const modes = [];
    if (plain) modes.push({keys: [], label: 'One value'});
    if (!def) return modes;
    const props = this.fieldsOf(def).map(([k]) => k);
    const dep = def.dependentSchemas || {};
    const first = Object.keys(dep);
    if (first.length) {
      const excluded = new Set();
      for (const k of first)
        for (const alt of (dep[k].not || {}).anyOf || []) for (const r of alt.required || []) excluded.add(r);
      const a = props.filter((k) => first.includes(k));
      const b = props.filter((k) => !first.includes(k));
      const title = (k) => def.properties[k].title || k;
      modes.push({keys: a, label: a.map(title).join(' → ')});
      const main = b.find((k) => ['gradient', 'curve', 'keys'].includes(ctl(def.properties[k]))) || b[0];
      modes.push({keys: b, label: title(main)});
    } else {
      modes.push({keys: props, label: def.title || 'Object'});
    }
    return modes;
  }
}

export function xl(s) {
  return (s && s['x-lumenfall']) || {};
}

export function ctl(s) {
  return xl(s).control || '';
}

// The limits of a number field, from the plain part of the schema.
export function limits(s) {
  const parts = [s, ...(s.anyOf || []), ...(s.prefixItems || [])];
  for (const alt of s.anyOf || []) if (alt.prefixItems) parts.push(...alt.prefixItems);
  const out = {};
  for (const p of parts) {
    if (!p || typeof p !== 'object') continue;
    if (p.minimum !== undefined && out.min === undefined) out.min = p.minimum;
    if (p.exclusiveMinimum !== undefined && out.min === undefined) {
      out.min = p.exclusiveMinimum;
      out.minExclusive = true;
    }
    if (p.maximum !== undefined && out.max === undefined) out.max = p.maximum;
    if (p.exclusiveMaximum !== undefined && out.max === undefined) {
      out.max = p.exclusiveMaximum;
      out.maxExclusive = true;
    }
    if (p.type === 'integer') out.integer = true;
  }
  return out;
}

// A word the field accepts instead of a number ("infinite"), or null.
export function constWord(s) {
  for (const alt of s.anyOf || []) if (typeof alt.const === 'string') return alt.const;
  return null;
}

// Numbers a field takes besides its range (a version: 0 to 1610, or 1700 or 1800).
export function otherNumbers(s) {
  const found = [];
  for (const alt of s.anyOf || []) {
    if (typeof alt.const === 'number') found.push(alt.const);
    for (const e of alt.enum || []) if (typeof e === 'number') found.push(e);
  }
  return found;
}

// Distances shown with their pixels beside them at the default camera: the schema
// names a distance's unit on screen.
export function pixelUnit(s) {
  return xl(s).pixelUnit || '';
}

export function deepEqual(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}
