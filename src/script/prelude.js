'use strict';
// The prelude: the library every script sees (ta, session, draw, console) and the host's
// entry points (__corvane). Evaluated as the strict script "corvane.js" in every engine,
// before the user's module. Everything it uses of the language is taken here, before the
// user's code runs, so a module that replaces a built-in breaks only itself.
(function (global) {
  // ---- Opening -------------------------------------------------------------------------
  const natives = { log: global.__log, zoneOffset: global.__zoneOffset, barOffsets: global.__barOffsets };
  delete global.__log;
  delete global.__zoneOffset;
  delete global.__barOffsets;

  const O = Object;
  const freeze = O.freeze;
  const keysOf = O.keys;
  const defineProperties = O.defineProperties;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const DataView_ = DataView;
  const Error_ = Error;
  const String_ = String;
  const stringify = JSON.stringify;
  const apply = Reflect.apply;
  const join = Array.prototype.join;
  const push = Array.prototype.push;
  const includes = Array.prototype.includes;
  const numberIsFinite = Number.isFinite;
  const NaN_ = NaN;
  const Float64Array_ = Float64Array;

  const joinWith = (list, sep) => apply(join, list, [sep]);

  class CodeError extends Error_ {
    constructor(message, path) {
      super(message);
      this.name = 'CodeError';
      if (path) this.path = path;
    }
  }

  const isNum = (v) => typeof v === 'number';
  const finite = (v) => typeof v === 'number' && numberIsFinite(v);
  const isList = (v) => isArray(v) || (isView(v) && !(v instanceof DataView_));

  function show(v) {
    if (typeof v === 'string') return "'" + v + "'";
    if (v === undefined) return 'undefined';
    if (v === null) return 'null';
    if (typeof v === 'function') return 'a function';
    if (isList(v)) return 'an array of ' + v.length;
    if (typeof v === 'object') return 'an object';
    return String_(v);
  }

  function oneOf(v, options, what) {
    if (apply(includes, options, [v])) return v;
    const quoted = [];
    for (let i = 0; i < options.length; i++) apply(push, quoted, ["'" + options[i] + "'"]);
    const last = quoted[quoted.length - 1];
    quoted.length = quoted.length - 1;
    throw new CodeError(what + ' is ' + joinWith(quoted, ', ') + ' or ' + last + ', not ' + show(v));
  }

  function series(x, what) {
    if (x !== null && typeof x === 'object' && typeof x.length === 'number') return x;
    throw new CodeError(what + ' takes a series (bars.close, or an array with a value per bar), not ' + show(x));
  }

  function length(n, what) {
    if (finite(n) && n % 1 === 0 && n >= 1) return n;
    throw new CodeError(what + ': the length is a whole number of at least 1, not ' + show(n));
  }

  function nans(n) {
    const out = new Float64Array_(n);
    out.fill(NaN_);
    return out;
  }

  function format(v, depth) {
    const t = typeof v;
    if (t === 'string') return depth === 0 ? v : stringify(v);
    if (t === 'number' || t === 'boolean' || t === 'bigint' || v === null || v === undefined) return String_(v);
    if (t === 'function') return '[function ' + (v.name || 'anonymous') + ']';
    if (v instanceof Error_) return v.name + ': ' + v.message;
    const list = isList(v);
    if (depth > 2) return list ? '[…]' : '{…}';
    if (list) {
      const parts = [];
      const n = v.length < 20 ? v.length : 20;
      for (let i = 0; i < n; i++) apply(push, parts, [format(v[i], depth + 1)]);
      const more = v.length > 20 ? ', … ' + (v.length - 20) + ' more' : '';
      return '[' + joinWith(parts, ', ') + more + ']';
    }
    const keys = t === 'symbol' ? [] : keysOf(v);
    const parts = [];
    const n = keys.length < 20 ? keys.length : 20;
    for (let i = 0; i < n; i++) apply(push, parts, [keys[i] + ': ' + format(v[keys[i]], depth + 1)]);
    return '{ ' + joinWith(parts, ', ') + (keys.length > 20 ? ', …' : '') + ' }';
  }

  function print(...args) {
    const parts = [];
    for (let i = 0; i < args.length; i++) apply(push, parts, [format(args[i], 0)]);
    natives.log(joinWith(parts, ' '));
  }

  const console = freeze({ log: print, info: print, warn: print, error: print, debug: print });

  // JSON text of a result: typed arrays, at any depth, as plain arrays whose non-finite
  // elements are null; the language's writer for everything else.
  function plainLists(key, value) {
    if (isView(value) && !(value instanceof DataView_)) {
      const out = [];
      for (let i = 0; i < value.length; i++) {
        const x = value[i];
        out[i] = finite(x) ? x : null;
      }
      return out;
    }
    return value;
  }
  const resultText = (v) => stringify(v, plainLists);

  // ---- Libraries -----------------------------------------------------------------------
  // The series, session and drawing libraries fill these.
  const ta = freeze({});
  const session = freeze({});
  const draw = freeze({});

  // ---- Record runs ---------------------------------------------------------------------
  function records(entry, text, name) {
    if (typeof entry !== 'function') {
      throw new CodeError('define the reader: export function records(text, file) { return { time, instrument, level, value } }');
    }
    const out = entry(text, freeze({ name }));
    if (out === null || typeof out !== 'object' || isList(out)) {
      throw new CodeError('records() returned ' + show(out) + ', not an object of columns');
    }
    return resultText(out);
  }

  // ---- Closing -------------------------------------------------------------------------
  const hidden = (v) => ({ value: v, writable: false, enumerable: false, configurable: false });
  const __corvane = freeze({ records });
  defineProperties(global, {
    ta: hidden(ta),
    session: hidden(session),
    draw: hidden(draw),
    console: hidden(console),
    __corvane: hidden(__corvane),
  });
})(globalThis);
