// Values made from a tool's input schema, for tests that try every tool: `sampleOf` gives
// the smallest value the schema takes (its required keys only, each the first value its
// schema allows), the first of a key's `hints` whose JSON type the schema takes standing in
// for values the runtime reads further (a timeframe, a time, an instrument); `textKeys`
// lists the keys of an object schema that take a free text (a string that is no enum
// word).

// A JSON Schema node, with `$ref` looked up in the document.
export function resolveRef(s, root) {
  if (s && typeof s === 'object' && s.$ref) {
    if (s.$ref === '#') return root;
    return root.$defs[decodeURIComponent(s.$ref.slice('#/$defs/'.length))];
  }
  return s;
}

function typeOf(s) {
  return Array.isArray(s.type) ? s.type.find((t) => t !== 'null') : s.type;
}

// The JSON types a schema node takes, through its choices.
function typesOf(schema, root) {
  const s = resolveRef(schema, root);
  if (!s || typeof s !== 'object') return ['string', 'number', 'integer', 'boolean', 'object', 'array'];
  const out = [];
  if (s.type) out.push(...(Array.isArray(s.type) ? s.type : [s.type]));
  for (const k of ['oneOf', 'anyOf']) for (const a of s[k] ?? []) out.push(...typesOf(a, root));
  if ('const' in s || s.enum) out.push('string');
  return out;
}

// Whether a node takes only the words of an enum (or null).
function takesWordsOnly(schema, root) {
  const s = resolveRef(schema, root);
  if (!s || typeof s !== 'object') return false;
  if (s.enum || 'const' in s) return true;
  if (s.type === 'null') return true;
  for (const k of ['oneOf', 'anyOf']) if (s[k]) return s[k].every((a) => takesWordsOnly(a, root));
  return false;
}

function jsonType(v) {
  if (Array.isArray(v)) return ['array'];
  if (typeof v === 'number') return Number.isInteger(v) ? ['integer', 'number'] : ['number'];
  return [typeof v];
}

export function sampleOf(schema, root = schema, hints = {}, key = undefined) {
  const s = resolveRef(schema, root);
  if (s === true || s === undefined || s === null) return 'x';
  if (key !== undefined && key in hints && !takesWordsOnly(s, root)) {
    const takes = typesOf(s, root);
    const hint = hints[key].find((h) => jsonType(h).some((t) => takes.includes(t)));
    if (hint !== undefined) return hint;
  }
  if ('default' in s && s.default !== null) return s.default;
  if (s.type === 'object' && s.properties) {
    // A record: its required keys, and the keys of the first way of each choice of keys
    // it states (`anyOf`/`oneOf` of required keys).
    const keys = [...(s.required ?? [])];
    for (const choice of [s, ...(s.allOf ?? [])])
      for (const k of ['anyOf', 'oneOf']) if (choice[k]) keys.push(...(choice[k][0].required ?? []));
    const o = {};
    for (const k of keys) o[k] = sampleOf(s.properties[k], root, hints, k);
    return o;
  }
  if ('const' in s) return s.const;
  if (s.enum) return s.enum.find((e) => e !== null);
  for (const k of ['oneOf', 'anyOf']) {
    if (s[k]) return sampleOf(s[k].find((a) => resolveRef(a, root)?.type !== 'null') ?? s[k][0], root, hints);
  }
  switch (typeOf(s)) {
    case 'string':
      if (s.format === 'date') return '2026-12-16';
      return 'x'.repeat(Math.max(1, s.minLength ?? 1));
    case 'integer':
      return Math.min(Math.max(1, s.minimum ?? 1, (s.exclusiveMinimum ?? 0) + 1), s.maximum ?? Infinity);
    case 'number':
      return Math.min(Math.max(1, s.minimum ?? 1, (s.exclusiveMinimum ?? 0) + 1), s.maximum ?? Infinity);
    case 'boolean':
      return false;
    case 'array':
      return Array.from({ length: s.minItems ?? 0 }, (_, i) => sampleOf(s.prefixItems?.[i] ?? s.items, root, hints));
    case 'object': {
      const o = {};
      for (const k of s.required ?? []) o[k] = sampleOf(s.properties?.[k], root, hints, k);
      return o;
    }
  }
  return 'x';
}

// Whether a schema node takes a free text.
export function takesText(schema, root) {
  const s = resolveRef(schema, root);
  if (!s || typeof s !== 'object' || s.enum || 'const' in s) return false;
  const types = Array.isArray(s.type) ? s.type : [s.type];
  return types.includes('string');
}

export function textKeys(schema) {
  return Object.entries(schema.properties ?? {})
    .filter(([, p]) => takesText(p, schema))
    .map(([k]) => k);
}
