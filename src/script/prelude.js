'use strict';
// The prelude: the library every script sees (ta, session, draw, console) and the host's
// entry points (__corvane). Evaluated as the strict script "corvane.js" in every engine,
// before the user's module. Everything it uses of the language is taken here, before the
// user's code runs, so a module that replaces a built-in breaks only itself.
(function (global) {
  // ---- Opening -------------------------------------------------------------------------
  const natives = {
    log: global.__log, zoneOffset: global.__zoneOffset, barOffsets: global.__barOffsets, smooth: global.__smooth,
    days: global.__days, window: global.__window,
  };
  delete global.__log;
  delete global.__zoneOffset;
  delete global.__barOffsets;
  delete global.__smooth;
  delete global.__days;
  delete global.__window;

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
  const Int32Array_ = Int32Array;
  const Uint8Array_ = Uint8Array;
  const WeakMap_ = WeakMap;
  const Map_ = Map;
  const weakGet = WeakMap.prototype.get;
  const weakSet = WeakMap.prototype.set;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const Date_ = Date;
  const dateUTC = Date.UTC;
  const dateParts = {
    year: Date.prototype.getUTCFullYear, month: Date.prototype.getUTCMonth, day: Date.prototype.getUTCDate,
    weekday: Date.prototype.getUTCDay, hour: Date.prototype.getUTCHours, minute: Date.prototype.getUTCMinutes,
    second: Date.prototype.getUTCSeconds,
  };
  const reExec = RegExp.prototype.exec;
  const typedFill = O.getPrototypeOf(Float64Array.prototype).fill;
  // The kind a typed array really is (undefined for anything else, whatever its prototype).
  const typedKind = O.getOwnPropertyDescriptor(O.getPrototypeOf(Float64Array.prototype), Symbol.toStringTag).get;
  const floor = Math.floor;
  const sqrt = Math.sqrt;
  const abs = Math.abs;
  const max = Math.max;
  const min = Math.min;
  const parseInt_ = parseInt;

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
    apply(typedFill, out, [NaN_]);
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
      for (let i = 0, lim = value.length; i < lim; i++) {
        const x = value[i];
        out[i] = finite(x) ? x : null;
      }
      return out;
    }
    return value;
  }
  const resultText = (v) => stringify(v, plainLists);

  // ---- Series library (ta) -------------------------------------------------------------
  // Whole series in, a new array out; NaN is a missing value (the test v !== v).
  const SOURCES = ['open', 'high', 'low', 'close', 'hl2', 'hlc3', 'ohlc4'];

  function isBars(b) {
    return b !== null && typeof b === 'object' && !!b.high && !!b.low && !!b.close && typeof b.length === 'number';
  }

  function windowMean(x, i, n) {
    if (i < n - 1) return NaN_;
    // From -0, as the native studies sum: a window of -0 values has the mean -0.
    let s = -0;
    for (let j = i - n + 1; j <= i; j++) s += x[j];
    return s / n;
  }

  function sums(x) {
    const n = x.length;
    const cum = new Float64Array_(n + 1);
    const bad = new Int32Array_(n + 1);
    for (let i = 0; i < n; i++) {
      const v = x[i];
      if (v !== v) {
        cum[i + 1] = cum[i];
        bad[i + 1] = bad[i] + 1;
      } else {
        cum[i + 1] = cum[i] + v;
        bad[i + 1] = bad[i];
      }
    }
    return { cum, bad };
  }

  function smooth(x, n, alpha) {
    const len = x.length;
    // A Float64Array (every bar column, and what the library answers) is averaged by the
    // host in one call; any other list value by value here, to the same values.
    if (apply(typedKind, x, []) === 'Float64Array') {
      const made = natives.smooth(x, len, n, alpha);
      if (made !== undefined) return made;
    }
    const out = nans(len);
    // Locals, not closure variables, in the loop that every average runs. While an average
    // runs, a missing value makes the next step NaN too (as does a step that overflows), so
    // one test of the step serves both: the average stops there, and the next value present
    // seeds it again with its window mean.
    const a = alpha;
    const b = 1 - alpha;
    const mean = windowMean;
    let i = 0;
    let prev;
    while (i < len) {
      const v = x[i];
      prev = v !== v ? NaN : mean(x, i, n);
      out[i] = prev;
      i++;
      if (prev !== prev) continue;
      for (; i < len; i++) {
        prev = a * x[i] + b * prev;
        if (prev !== prev) break;
        out[i] = prev;
      }
      i++;
    }
    return out;
  }

  function windowWma(x, i, n) {
    if (i < n - 1) return NaN_;
    let s = 0;
    for (let k = 0; k < n; k++) s += (n - k) * x[i - k];
    return s / ((n * (n + 1)) / 2);
  }

  function extreme(x, n, greater) {
    const len = x.length;
    const out = nans(len);
    const q = new Int32Array_(len);
    let h = 0;
    let t = 0;
    let lastMissing = -Infinity;
    for (let i = 0; i < len; i++) {
      const v = x[i];
      if (v !== v) {
        lastMissing = i;
        h = 0;
        t = 0;
      } else {
        while (t > h && (greater ? x[q[t - 1]] <= v : x[q[t - 1]] >= v)) t--;
        q[t++] = i;
      }
      while (t > h && q[h] <= i - n) h++;
      if (i >= n - 1 && lastMissing <= i - n && t > h) out[i] = x[q[h]];
    }
    return out;
  }

  const at = (x, i) => (typeof x === 'number' ? x : x[i]);

  // The windowed sums of a Float64Array are made by the host in one call (kind: 0 mean,
  // 1 sum, 2 standard deviation), to the values of the loops below; undefined for any
  // other list, which the loops take.
  const hostWindow = (x, n, kind) =>
    apply(typedKind, x, []) === 'Float64Array' ? natives.window(x, x.length, n, kind) : undefined;

  function smaOf(x, n) {
    const made = hostWindow(x, n, 0);
    if (made !== undefined) return made;
    const out = nans(x.length);
    const { cum, bad } = sums(x);
    for (let i = n - 1, lim = x.length; i < lim; i++) {
      if (bad[i + 1] - bad[i + 1 - n] > 0) continue;
      out[i] = (cum[i + 1] - cum[i + 1 - n]) / n;
    }
    return out;
  }

  function sumOf(x, n) {
    const made = hostWindow(x, n, 1);
    if (made !== undefined) return made;
    const out = nans(x.length);
    const { cum, bad } = sums(x);
    for (let i = n - 1, lim = x.length; i < lim; i++) {
      if (bad[i + 1] - bad[i + 1 - n] > 0) continue;
      out[i] = cum[i + 1] - cum[i + 1 - n];
    }
    return out;
  }

  function stdevOf(x, n) {
    const made = hostWindow(x, n, 2);
    if (made !== undefined) return made;
    const out = nans(x.length);
    const { cum, bad } = sums(x);
    for (let i = n - 1, lim = x.length; i < lim; i++) {
      if (bad[i + 1] - bad[i + 1 - n] > 0) continue;
      const mean = (cum[i + 1] - cum[i + 1 - n]) / n;
      let ss = 0;
      for (let j = i - n + 1; j <= i; j++) {
        const d = x[j] - mean;
        ss += d * d;
      }
      out[i] = sqrt(ss / n);
    }
    return out;
  }

  function shiftOf(x, k) {
    const len = x.length;
    const out = nans(len);
    for (let i = 0; i < len; i++) {
      const j = i - k;
      if (j >= 0 && j < len) out[i] = x[j];
    }
    return out;
  }

  function checkShift(x, k) {
    series(x, 'ta.shift');
    if (!(finite(k) && k % 1 === 0)) throw new CodeError('ta.shift: bars to shift by is a whole number, not ' + show(k));
  }

  function crosses(a, b, what, above) {
    if (typeof a !== 'number') series(a, what);
    if (typeof b !== 'number') series(b, what);
    const len = typeof a !== 'number' ? a.length : typeof b !== 'number' ? b.length : 0;
    const out = new Uint8Array_(len);
    for (let i = 1; i < len; i++) {
      const a0 = at(a, i - 1);
      const a1 = at(a, i);
      const b0 = at(b, i - 1);
      const b1 = at(b, i);
      out[i] = above ? (a1 > b1 && a0 <= b0 ? 1 : 0) : a1 < b1 && a0 >= b0 ? 1 : 0;
    }
    return out;
  }

  function rsiOf(x, n) {
    const len = x.length;
    const out = nans(len);
    const up = nans(len);
    const down = nans(len);
    for (let i = 1; i < len; i++) {
      up[i] = max(0, x[i] - x[i - 1]);
      down[i] = max(0, x[i - 1] - x[i]);
    }
    const step = (changes, i, prev) => {
      const ch = changes[i];
      if (ch !== ch) return NaN_;
      if (prev !== prev) return windowMean(changes, i, n);
      return (1 / n) * ch + (1 - 1 / n) * prev;
    };
    let gain = NaN_;
    let loss = NaN_;
    for (let i = n; i < len; i++) {
      gain = step(up, i, gain);
      loss = step(down, i, loss);
      if (gain !== gain || loss !== loss) continue;
      out[i] = loss === 0 ? 100 : gain === 0 ? 0 : 100 - 100 / (1 + gain / loss);
    }
    return out;
  }

  function trOf(bars) {
    const len = bars.length;
    const out = new Float64Array_(len);
    const high = bars.high;
    const low = bars.low;
    const close = bars.close;
    if (len > 0) out[0] = high[0] - low[0];
    for (let i = 1; i < len; i++) {
      const pc = close[i - 1];
      out[i] = max(high[i] - low[i], abs(high[i] - pc), abs(low[i] - pc));
    }
    return out;
  }

  function sourceOf(bars, source, what) {
    if (typeof source === 'string') return bars[oneOf(source, SOURCES, what + ' source')];
    return series(source, what);
  }

  function resetsOf(bars, reset, what) {
    if (reset === 'day') return bars.day;
    if (reset === 'week') return weekIds(bars);
    if (reset === 'none') return null;
    if (reset !== null && typeof reset === 'object' && reset.length === bars.length) return reset;
    throw new CodeError(what + " reset is 'day', 'week', 'none' or an id per bar, not " + show(reset));
  }

  function vwapSums(bars, opts, what) {
    if (!isBars(bars)) throw new CodeError(what + ' takes the bars, not ' + show(bars));
    const o = opts === null || opts === undefined ? {} : opts;
    const x = sourceOf(bars, o.source ?? 'hlc3', what);
    const ids = resetsOf(bars, o.reset ?? 'day', what);
    const w = bars.volume;
    const len = bars.length;
    const mid = new Float64Array_(len);
    const sigma = new Float64Array_(len);
    let A = 0;
    let B = 0;
    let C = 0;
    for (let i = 0; i < len; i++) {
      if (i === 0 || (ids !== null && ids[i] !== ids[i - 1])) {
        A = 0;
        B = 0;
        C = 0;
      }
      const p = x[i];
      const v = w[i];
      A += p * v;
      B += p * p * v;
      C += v;
      if (C > 0) {
        const m = A / C;
        mid[i] = m;
        sigma[i] = sqrt(max(0, B / C - m * m));
      } else {
        mid[i] = p;
        sigma[i] = NaN_;
      }
    }
    return { mid, sigma };
  }

  function first(x, level, from, what, above) {
    series(x, what);
    if (typeof level !== 'number') throw new CodeError(what + ': the level is a number, not ' + show(level));
    const start = from === undefined ? 0 : from;
    if (!(finite(start) && start % 1 === 0)) throw new CodeError(what + ': from is a bar index, not ' + show(from));
    for (let i = max(0, start), lim = x.length; i < lim; i++) {
      if (above ? x[i] > level : x[i] < level) return i;
    }
    return -1;
  }

  const checked = (what, x, n) => {
    series(x, what);
    length(n, what);
  };

  const ta = freeze({
    sma: (x, n) => (checked('ta.sma', x, n), smaOf(x, n)),
    ema: (x, n) => (checked('ta.ema', x, n), smooth(x, n, 2 / (n + 1))),
    rma: (x, n) => (checked('ta.rma', x, n), smooth(x, n, 1 / n)),
    wma: (x, n) => {
      checked('ta.wma', x, n);
      const out = nans(x.length);
      for (let i = n - 1, lim = x.length; i < lim; i++) out[i] = windowWma(x, i, n);
      return out;
    },
    stdev: (x, n) => (checked('ta.stdev', x, n), stdevOf(x, n)),
    zscore: (x, n) => {
      checked('ta.sma', x, n);
      const m = smaOf(x, n);
      const sd = stdevOf(x, n);
      const out = nans(x.length);
      for (let i = 0, lim = x.length; i < lim; i++) {
        const z = (x[i] - m[i]) / sd[i];
        if (finite(z)) out[i] = z;
      }
      return out;
    },
    sum: (x, n) => (checked('ta.sum', x, n), sumOf(x, n)),
    cum: (x) => {
      series(x, 'ta.cum');
      const out = new Float64Array_(x.length);
      let s = 0;
      for (let i = 0, lim = x.length; i < lim; i++) {
        const v = x[i];
        if (v === v) s += v;
        out[i] = s;
      }
      return out;
    },
    highest: (x, n) => (checked('ta.highest', x, n), extreme(x, n, true)),
    lowest: (x, n) => (checked('ta.lowest', x, n), extreme(x, n, false)),
    shift: (x, k = 1) => (checkShift(x, k), shiftOf(x, k)),
    change: (x, k = 1) => {
      checkShift(x, k);
      const s = shiftOf(x, k);
      for (let i = 0, lim = s.length; i < lim; i++) s[i] = x[i] - s[i];
      return s;
    },
    crossover: (a, b) => crosses(a, b, 'ta.crossover', true),
    crossunder: (a, b) => crosses(a, b, 'ta.crossunder', false),
    rsi: (x, n = 14) => (checked('ta.rsi', x, n), rsiOf(x, n)),
    tr: (bars) => {
      if (!isBars(bars)) throw new CodeError('ta.tr takes the bars, not ' + show(bars));
      return trOf(bars);
    },
    atr: (bars, n = 14, smoothing = 'rma') => {
      if (!isBars(bars)) throw new CodeError('ta.atr takes the bars, not ' + show(bars));
      length(n, 'ta.atr');
      oneOf(smoothing, ['rma', 'sma', 'ema', 'wma'], 'ta.atr smoothing');
      const t = trOf(bars);
      if (smoothing === 'rma') return smooth(t, n, 1 / n);
      if (smoothing === 'ema') return smooth(t, n, 2 / (n + 1));
      const out = nans(t.length);
      for (let i = n - 1, lim = t.length; i < lim; i++) out[i] = smoothing === 'sma' ? windowMean(t, i, n) : windowWma(t, i, n);
      return out;
    },
    vwap: (bars, opts) => vwapSums(bars, opts, 'ta.vwap').mid,
    vwapStdev: (bars, opts) => vwapSums(bars, opts, 'ta.vwapStdev').sigma,
    firstAbove: (x, level, from) => first(x, level, from, 'ta.firstAbove', true),
    firstBelow: (x, level, from) => first(x, level, from, 'ta.firstBelow', false),
  });

  // ---- Session library (session) -------------------------------------------------------
  const DAY = 86400;
  const HOURS = /^\s*(\d{1,2}):(\d{2})\s*-\s*(\d{1,2}):(\d{2})\s*$/;
  const zoneCache = new WeakMap_();

  function isZone(zone) {
    if (typeof zone !== 'string') return false;
    const off = natives.zoneOffset(zone, 0);
    return off !== null && off !== undefined;
  }

  function notAZone(zone, what, path) {
    return new CodeError(
      what + ': ' + show(zone) + " is not a time zone (an IANA name such as 'America/New_York', 'Europe/London' or 'UTC')",
      path,
    );
  }

  function hours(spec, what, path) {
    const m = typeof spec === 'string' ? apply(reExec, HOURS, [spec]) : null;
    if (m === null) {
      throw new CodeError(what + ": a session is hours of the day as 'HH:MM-HH:MM' ('09:30-11:00'), not " + show(spec), path);
    }
    const h1 = parseInt_(m[1], 10);
    const m1 = parseInt_(m[2], 10);
    const h2 = parseInt_(m[3], 10);
    const m2 = parseInt_(m[4], 10);
    const start = h1 * 60 + m1;
    let end = h2 * 60 + m2;
    if (start >= 1440 || end > 1440 || m1 > 59 || m2 > 59) throw new CodeError(what + ': ' + show(spec) + ' is not a time of day', path);
    if (end === 0) end = 1440;
    if (end <= start) end += 1440;
    return { start, end };
  }

  function localTimes(bars, zone, what) {
    let byZone = apply(weakGet, zoneCache, [bars]);
    if (byZone === undefined) {
      byZone = new Map_();
      apply(weakSet, zoneCache, [bars, byZone]);
    }
    let local = apply(mapGet, byZone, [zone]);
    if (local === undefined) {
      const off = typeof zone === 'string' ? natives.barOffsets(zone) : undefined;
      if (off === undefined) throw notAZone(zone, what);
      local = new Float64Array_(bars.length);
      for (let i = 0, lim = bars.length; i < lim; i++) local[i] = bars.time[i] + off[i];
      apply(mapSet, byZone, [zone, local]);
    }
    return local;
  }

  function sessionIds(bars, spec, zone, what) {
    const { start, end } = hours(spec, what);
    const local = localTimes(bars, zone === undefined ? 'UTC' : zone, what);
    const ids = new Float64Array_(bars.length);
    for (let i = 0, lim = bars.length; i < lim; i++) {
      const t = local[i];
      const day = floor(t / DAY);
      const minute = floor((t - day * DAY) / 60);
      if (start <= minute && minute < end) ids[i] = day;
      else if (end > 1440 && minute < end - 1440) ids[i] = day - 1;
      else ids[i] = NaN_;
    }
    return ids;
  }

  function dayNumber(key) {
    const y = floor(key / 10000);
    const m = floor(key / 100) % 100;
    const d = key % 100;
    return floor(dateUTC(y, m - 1, d) / 86400000);
  }

  function weekIds(bars) {
    const out = new Float64Array_(bars.length);
    let prev;
    let week = NaN_;
    for (let i = 0, lim = bars.length; i < lim; i++) {
      const key = bars.day[i];
      if (i === 0 || key !== prev) {
        week = floor((dayNumber(key) + 3) / 7);
        prev = key;
      }
      out[i] = week;
    }
    return out;
  }

  function periodIds(bars, period, zone, what) {
    if (!isBars(bars)) throw new CodeError(what + ' takes the bars, not ' + show(bars));
    if (period === 'day' || period === 'week') {
      if (zone !== undefined) {
        throw new CodeError(
          what + ": '" + period + "' is the instrument's trading " + period +
            ", which no zone changes; for a calendar day in a zone give its hours ('00:00-00:00', " + show(zone) + ')',
        );
      }
      return period === 'day' ? bars.day : weekIds(bars);
    }
    return sessionIds(bars, period, zone, what);
  }

  function runs(bars, id) {
    const out = [];
    const len = bars.length;
    let i = 0;
    while (i < len) {
      const v = id[i];
      if (v !== v) {
        i++;
        continue;
      }
      const start = i;
      let high = bars.high[i];
      let highAt = i;
      let low = bars.low[i];
      let lowAt = i;
      let j = i + 1;
      while (j < len && id[j] === v) {
        if (bars.high[j] > high) {
          high = bars.high[j];
          highAt = j;
        }
        if (bars.low[j] < low) {
          low = bars.low[j];
          lowAt = j;
        }
        j++;
      }
      apply(push, out, [freeze({
        id: v, start, end: j, open: bars.open[start], high, highAt, low, lowAt, close: bars.close[j - 1],
        complete: start > 0 && j < len,
      })]);
      i = j;
    }
    return out;
  }

  function running(bars, period, zone, what, greater) {
    const id = periodIds(bars, period, zone, what);
    const values = greater ? bars.high : bars.low;
    const out = nans(bars.length);
    let best = NaN_;
    for (let i = 0, lim = bars.length; i < lim; i++) {
      const v = id[i];
      if (v !== v) {
        best = NaN_;
        continue;
      }
      if (i === 0 || v !== id[i - 1] || best !== best) best = values[i];
      else best = greater ? max(best, values[i]) : min(best, values[i]);
      out[i] = best;
    }
    return out;
  }

  const session = freeze({
    ids: (bars, hoursSpec, zone) => {
      if (!isBars(bars)) throw new CodeError('session.ids takes the bars, not ' + show(bars));
      return sessionIds(bars, hoursSpec, zone, 'session.ids');
    },
    list: (bars, period, zone) => runs(bars, periodIds(bars, period, zone, 'session.list')),
    days: (bars) => runs(bars, periodIds(bars, 'day', undefined, 'session.days')),
    weeks: (bars) => runs(bars, periodIds(bars, 'week', undefined, 'session.weeks')),
    high: (bars, period, zone) => running(bars, period, zone, 'session.high', true),
    low: (bars, period, zone) => running(bars, period, zone, 'session.low', false),
    prior: (bars, period, zone) => {
      const all = runs(bars, periodIds(bars, period, zone, 'session.prior'));
      const high = nans(bars.length);
      const low = nans(bars.length);
      let last = null;
      let r = 0;
      for (let i = 0, lim = bars.length; i < lim; i++) {
        while (r < all.length && all[r].end <= i) {
          if (all[r].start !== 0) last = all[r];
          r++;
        }
        if (last !== null) {
          high[i] = last.high;
          low[i] = last.low;
        }
      }
      return freeze({ high, low });
    },
    clock: (t, zone = 'UTC') => {
      if (!finite(t)) throw new CodeError('session.clock takes a time (UTC seconds, bars.time[i]), not ' + show(t));
      const off = typeof zone === 'string' ? natives.zoneOffset(zone, t) : undefined;
      if (off === null || off === undefined) throw notAZone(zone, 'session.clock');
      const d = new Date_((t + off) * 1000);
      const part = (f) => apply(f, d, []);
      return freeze({
        year: part(dateParts.year), month: part(dateParts.month) + 1, day: part(dateParts.day),
        weekday: part(dateParts.weekday), hour: part(dateParts.hour), minute: part(dateParts.minute),
        second: part(dateParts.second),
      });
    },
  });


  // ---- Declaration reader --------------------------------------------------------------
  // Turns the module's `indicator` export into the manifest: every field checked and
  // defaulted, each failure a CodeError whose path names the place at fault.
  const strSlice = String.prototype.slice;
  const strTrim = String.prototype.trim;
  const strSplit = String.prototype.split;
  const strReplace = String.prototype.replace;
  const strLower = String.prototype.toLowerCase;
  const strUpper = String.prototype.toUpperCase;
  const strCode = String.prototype.charCodeAt;
  const strStarts = String.prototype.startsWith;
  const reTest = RegExp.prototype.test;
  const arrMap = Array.prototype.map;
  const arrSome = Array.prototype.some;
  const arrFilter = Array.prototype.filter;

  const INDICATOR_FIELDS = ['title', 'short', 'description', 'placement', 'format', 'range', 'inputs', 'plots', 'fills'];
  const INPUT_FIELDS = ['type', 'default', 'min', 'max', 'step', 'options', 'label', 'inLabel'];
  const PLOT_FIELDS = ['name', 'label', 'kind', 'color', 'downColor', 'colorBy', 'width', 'style', 'opacity', 'value',
    'valueInput', 'shownBy', 'visible'];
  const FILL_FIELDS = ['from', 'to', 'name', 'label', 'color', 'opacity', 'shownBy'];
  const MAX_INPUTS = 24;
  const MAX_PLOTS = 16;
  const FILLS_READ = 8;
  const KEY = /^[A-Za-z_][A-Za-z0-9_]{0,31}$/;
  const HEX = /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;
  const PALETTE = ['mist', 't2', 't3', 'up', 'down'];
  const SWATCHES = ['mist', 't1', 't2', 't3', 't4', 'up', 'down', 'brass', 'teal'];
  const DASHES = ['solid', 'dash', 'dot'];
  const INPUT_TYPES = ['int', 'number', 'bool', 'source', 'enum', 'color', 'session', 'timezone'];

  const isPlain = (v) => v !== null && typeof v === 'object' && !isArray(v);
  const has = (list, v) => apply(includes, list, [v]);
  const clamp = (v, lo, hi) => (v < lo ? lo : v > hi ? hi : v);

  // The first n UTF-16 units of a text, never half a surrogate pair.
  function cut(text, n) {
    let t = apply(strSlice, text, [0, n]);
    if (t.length === n && n > 0 && (apply(strCode, t, [n - 1]) & 0xfc00) === 0xd800) t = apply(strSlice, t, [0, n - 1]);
    return t;
  }

  function labelOf(k) {
    let s = apply(strReplace, k, [/_/g, ' ']);
    s = apply(strReplace, s, [/([a-z0-9])([A-Z])/g, '$1 $2']);
    s = apply(strTrim, apply(strLower, s, []), []);
    return apply(strUpper, apply(strSlice, s, [0, 1]), []) + apply(strSlice, s, [1]);
  }

  function known(decl, fields, what, path) {
    const unknown = apply(arrFilter, keysOf(decl), [(k) => !has(fields, k)]);
    if (unknown.length > 0) {
      throw new CodeError(what + ' has unknown fields: ' + joinWith(unknown, ', ') + ' (it takes ' + joinWith(fields, ', ') + ')', path);
    }
  }

  function number(v, what, path) {
    if (finite(v)) return v;
    throw new CodeError(what + ' must be a number, not ' + show(v), path);
  }

  function key(k, what, path) {
    if (typeof k === 'string' && apply(reTest, KEY, [k])) return k;
    throw new CodeError(what + ' ' + show(k) + ' is not a valid name (letters, digits and _, up to 32, not starting with a digit)', path);
  }

  function color(v, what, path) {
    if (v === null || v === undefined) return null;
    if (typeof v === 'string' && (has(SWATCHES, v) || apply(reTest, HEX, [v]))) return v;
    throw new CodeError(what + ': ' + show(v) + ' is not a colour (use #rrggbb or one of ' + joinWith(SWATCHES, ', ') + ')', path);
  }

  function inferType(k, d, path) {
    const def = d.default;
    if (typeof def === 'boolean') return 'bool';
    if (finite(def)) return def % 1 === 0 ? 'int' : 'number';
    if (typeof def === 'string' && has(SOURCES, def)) return 'source';
    if (typeof def === 'string' && apply(strStarts, def, ['#'])) return 'color';
    if (d.options !== undefined) return 'enum';
    if (typeof def === 'string' && apply(reTest, HOURS, [def])) return 'session';
    if (isZone(def)) return 'timezone';
    throw new CodeError('inputs.' + k + ": give a default (a number, true or false, a price such as 'close', hours such as " +
      "'09:30-11:00', a time zone such as 'Europe/London') or a type", path);
  }

  function readInput(k, raw, path) {
    const d = isPlain(raw) ? raw : { default: raw };
    const what = 'inputs.' + k;
    known(d, INPUT_FIELDS, what, path);
    const type = oneOf(d.type === undefined ? inferType(k, d, path) : d.type, INPUT_TYPES, what + '.type');
    const numeric = type === 'int' || type === 'number';
    const item = {
      key: k,
      label: cut(String_(d.label ? d.label : labelOf(k)), 40),
      type,
      min: null,
      max: null,
      step: null,
      options: null,
      inLabel: d.inLabel === undefined ? numeric : !!d.inLabel,
      default: undefined,
    };
    let def = d.default;
    if (numeric) {
      const bounds = ['min', 'max', 'step'];
      for (let i = 0; i < bounds.length; i++) {
        const b = bounds[i];
        if (d[b] !== null && d[b] !== undefined) item[b] = number(d[b], what + '.' + b, path);
      }
      if (def === undefined) def = item.min !== null ? item.min : 1;
      number(def, what + '.default', path);
      if (type === 'int') {
        if (def % 1 !== 0) throw new CodeError(what + ": an int input's default is a whole number, not " + def, path);
        if (item.step === null) item.step = 1;
      }
      if (item.min !== null && def < item.min) throw new CodeError(what + ': default ' + def + ' is below min ' + item.min, path);
      if (item.max !== null && def > item.max) throw new CodeError(what + ': default ' + def + ' is above max ' + item.max, path);
    } else if (type === 'bool') {
      if (def === undefined) def = false;
      if (def !== true && def !== false) throw new CodeError(what + ": a bool input's default is true or false, not " + show(def), path);
    } else if (type === 'source') {
      def = def ?? 'close';
      if (!has(SOURCES, def)) throw new CodeError(what + ': a source is one of ' + joinWith(SOURCES, ', ') + ', not ' + show(def), path);
    } else if (type === 'color') {
      def = def ?? 'mist';
      color(def, what, path);
    } else if (type === 'session') {
      hours(def, what, path);
    } else if (type === 'timezone') {
      def = def ?? 'UTC';
      if (!isZone(def)) throw notAZone(def, what, path);
    } else {
      const opts = d.options;
      if (!isArray(opts) || opts.length === 0) throw new CodeError(what + ': an enum input lists its options', path);
      item.options = apply(arrMap, opts, [(o) => {
        if (typeof o === 'string' && o !== '') return { value: o, label: String_(labelOf(o)) };
        if (isPlain(o) && typeof o.value === 'string' && o.value !== '') {
          return { value: o.value, label: String_(o.label ? o.label : labelOf(o.value)) };
        }
        throw new CodeError(what + ': options are strings, or { value, label }', path);
      }]);
      def = def ?? item.options[0].value;
      if (!apply(arrSome, item.options, [(o) => o.value === def])) {
        throw new CodeError(what + ': default ' + show(def) + ' is not one of its options', path);
      }
    }
    item.default = def;
    return item;
  }

  function readPlot(raw, plots, types) {
    const d = typeof raw === 'string' ? { name: raw } : raw;
    if (!isPlain(d)) throw new CodeError("each plot is a name or an object ({ name: 'value' }), not " + show(raw), ['plots']);
    const path = ['plots', typeof d.name === 'string' ? d.name : ''];
    known(d, PLOT_FIELDS, 'plot ' + show(d.name), path);
    const name = key(d.name, 'plot', path);
    if (apply(arrSome, plots, [(p) => p.key === name])) throw new CodeError("two plots are named '" + name + "'", path);
    const what = "plot '" + name + "'";
    const kind = oneOf(d.kind ?? 'line', ['line', 'histogram', 'hline'], what + ' kind');
    const colorBy = d.colorBy ?? null;
    if (colorBy !== null) oneOf(colorBy, ['direction', 'sign'], what + ' colorBy');
    const hline = kind === 'hline';
    const value = d.value ?? null;
    const valueInput = d.valueInput ?? null;
    if (hline) {
      if (value === null && valueInput === null) throw new CodeError("hline '" + name + "' needs a value or a valueInput", path);
      if (value !== null) number(value, "hline '" + name + "' value", path);
      if (valueInput !== null) {
        const t = apply(mapGet, types, [valueInput]);
        if (t !== 'int' && t !== 'number') throw new CodeError("hline '" + name + "': valueInput must name a number input", path);
      }
    }
    const shownBy = d.shownBy ?? null;
    if (shownBy !== null && apply(mapGet, types, [shownBy]) !== 'bool') {
      throw new CodeError(what + ': shownBy must name a bool input', path);
    }
    const width = clamp(number(d.width ?? (hline ? 1 : 1.5), what + ' width', path), 0.5, 4);
    const opacity = clamp(number(d.opacity ?? (hline ? 0.6 : 1), what + ' opacity', path), 0, 1);
    const line = oneOf(d.style ?? (hline ? 'dash' : 'solid'), DASHES, what + ' style');
    let drawn = 0;
    for (let i = 0; i < plots.length; i++) if (plots[i].kind !== 'hline') drawn++;
    const fallback = hline ? 't3' : PALETTE[drawn % PALETTE.length];
    const colour = color(d.color ?? fallback, what, path);
    const downColor = color(d.downColor ?? (colorBy !== null ? 'down' : null), what + ' downColor', path);
    return {
      key: name,
      label: cut(String_(d.label ? d.label : labelOf(name)), 40),
      kind,
      colorBy,
      value,
      valueInput,
      shownBy,
      default: { color: colour, downColor, width, line, opacity, visible: d.visible === undefined ? true : !!d.visible },
    };
  }

  function describe(decl, compute) {
    if (decl === undefined) throw new CodeError("declare the indicator: export const indicator = { title: 'My indicator', plots: ['value'] }");
    if (!isPlain(decl)) throw new CodeError('indicator is an object ({ title, inputs, plots, … }), not ' + show(decl), []);
    known(decl, INDICATOR_FIELDS, 'indicator', []);
    if (typeof compute !== 'function') {
      throw new CodeError('define the computation: export function compute(bars, inputs) { return { value: … } }');
    }
    const rawTitle = decl.title ?? 'Custom indicator';
    if (typeof rawTitle !== 'string' || apply(strTrim, rawTitle, []) === '') throw new CodeError('title is a non-empty string', ['title']);
    const rawShort = decl.short ?? rawTitle;
    if (typeof rawShort !== 'string' || apply(strTrim, rawShort, []) === '') throw new CodeError('short is a non-empty string', ['short']);
    const placement = decl.placement ?? 'pane';
    if (placement !== 'overlay' && placement !== 'pane') {
      throw new CodeError("placement is 'overlay' (on the price) or 'pane' (its own pane), not " + show(placement), ['placement']);
    }
    const format = decl.format ?? (placement === 'overlay' ? 'price' : 'number');
    if (format !== 'price' && format !== 'number' && format !== 'volume') {
      throw new CodeError("format is 'price', 'number' or 'volume', not " + show(format), ['format']);
    }
    const range = decl.range ?? null;
    if (range !== null) {
      if (!isArray(range) || range.length !== 2) throw new CodeError('range is [low, high]', ['range']);
      number(range[0], 'range low', ['range']);
      number(range[1], 'range high', ['range']);
      if (!(range[0] < range[1])) throw new CodeError("range's low must be below its high", ['range']);
    }
    const rawInputs = decl.inputs ?? {};
    if (!isPlain(rawInputs)) throw new CodeError('inputs is an object of input name to its default or its declaration', ['inputs']);
    const inputKeys = keysOf(rawInputs);
    if (inputKeys.length > MAX_INPUTS) throw new CodeError('at most ' + MAX_INPUTS + ' inputs', ['inputs']);
    const inputs = [];
    const types = new Map_();
    for (let i = 0; i < inputKeys.length; i++) {
      const k = inputKeys[i];
      key(k, 'input', ['inputs', k]);
      const item = readInput(k, rawInputs[k], ['inputs', k]);
      apply(push, inputs, [item]);
      apply(mapSet, types, [k, item.type]);
    }
    let rawPlots = decl.plots;
    if (rawPlots === undefined) {
      throw new CodeError("declare what compute() returns: plots: ['value'] or plots: [{ name: 'value', … }] (plots: [] for an " +
        'indicator that only draws lines, labels and boxes)', []);
    }
    if (typeof rawPlots === 'string' || isPlain(rawPlots)) rawPlots = [rawPlots];
    else if (!isArray(rawPlots)) throw new CodeError('plots is a list of plots', ['plots']);
    if (rawPlots.length > MAX_PLOTS) throw new CodeError('at most ' + MAX_PLOTS + ' plots', ['plots']);
    const plots = [];
    for (let i = 0; i < rawPlots.length; i++) apply(push, plots, [readPlot(rawPlots[i], plots, types)]);
    if (plots.length > 0 && !apply(arrSome, plots, [(p) => p.kind !== 'hline'])) {
      throw new CodeError('plots needs at least one line or histogram besides its guides', ['plots']);
    }
    const rawFills = decl.fills ?? [];
    if (!isArray(rawFills)) throw new CodeError('fills is a list of { from: plot, to: plot }', ['fills']);
    const plotKeys = apply(arrMap, plots, [(p) => p.key]);
    const fills = [];
    for (let i = 0; i < rawFills.length && i < FILLS_READ; i++) {
      const f = rawFills[i];
      if (!isPlain(f) || !has(plotKeys, f.from) || !has(plotKeys, f.to)) {
        throw new CodeError("each fill names two plots: { from: 'upper', to: 'lower' }", ['fills']);
      }
      known(f, FILL_FIELDS, 'fill', ['fills']);
      const k = key(f.name ?? 'fill' + (i + 1), 'fill', ['fills']);
      const colour = color(f.color ?? 'mist', 'fill', ['fills']);
      const opacity = clamp(number(f.opacity ?? 0.12, 'fill opacity', ['fills']), 0, 1);
      apply(push, fills, [{
        key: k,
        label: cut(String_(f.label ? f.label : f.from + ' to ' + f.to), 40),
        from: f.from,
        to: f.to,
        shownBy: f.shownBy ?? null,
        default: { color: colour, opacity, visible: true },
      }]);
    }
    let description = decl.description ?? null;
    if (description !== null) {
      if (typeof description !== 'string') throw new CodeError('description is a string', ['description']);
      description = description === '' ? null
        : cut(joinWith(apply(strSplit, apply(strTrim, description, []), [/\s+/]), ' '), 400);
    }
    return {
      title: cut(apply(strTrim, rawTitle, []), 64),
      short: cut(apply(strTrim, rawShort, []), 24),
      description,
      placement,
      format,
      range,
      inputs,
      plots,
      fills,
    };
  }

  // ---- Indicator runs ------------------------------------------------------------------
  function barsOf(cols) {
    const n = cols.time.length;
    const open = cols.open;
    const high = cols.high;
    const low = cols.low;
    const close = cols.close;
    // hl2, hlc3, ohlc4 and the sell volume and delta come made by the host, whole; the
    // trade days too, made when first read (most indicators never read them).
    let day;
    const bars = {
      length: n, time: cols.time, open, high, low, close, volume: cols.volume,
      get day() {
        if (day === undefined) day = natives.days();
        return day;
      },
      hl2: cols.hl2, hlc3: cols.hlc3, ohlc4: cols.ohlc4,
    };
    if (cols.buyVolume !== undefined) {
      bars.buyVolume = cols.buyVolume;
      bars.sellVolume = cols.sellVolume;
      bars.delta = cols.delta;
    }
    if (cols.session !== undefined) bars.session = cols.session;
    if (cols.levels !== undefined) {
      bars.levels = freeze(cols.levels);
      bars.levelsAsOf = freeze(cols.levelsAsOf);
    }
    return freeze(bars);
  }

  const hasOwn = Object.prototype.hasOwnProperty;
  const own = (o, k) => apply(hasOwn, o, [k]);

  function resolveInput(item, v, bars) {
    const k = item.key;
    const t = item.type;
    if (t === 'int' || t === 'number') {
      if (!finite(v)) throw new CodeError('input ' + k + ' must be a number, not ' + show(v));
      if (t === 'int' && v % 1 !== 0) throw new CodeError('input ' + k + ' must be a whole number, not ' + v);
      if (item.min !== null && v < item.min) throw new CodeError('input ' + k + ' is ' + v + '; it must be at least ' + item.min);
      if (item.max !== null && v > item.max) throw new CodeError('input ' + k + ' is ' + v + '; it must be at most ' + item.max);
      return v;
    }
    if (t === 'bool') {
      if (v !== true && v !== false) throw new CodeError('input ' + k + ' is true or false, not ' + show(v));
      return v;
    }
    if (t === 'source') {
      if (!has(SOURCES, v)) throw new CodeError('input ' + k + ' is one of ' + joinWith(SOURCES, ', ') + ', not ' + show(v));
      return bars[v];
    }
    if (t === 'enum') {
      if (!apply(arrSome, item.options, [(o) => o.value === v])) throw new CodeError('input ' + k + ': ' + show(v) + ' is not one of its options');
      return v;
    }
    if (t === 'color') return color(v, 'input ' + k);
    if (t === 'session') {
      hours(v, 'input ' + k);
      return v;
    }
    if (!isZone(v)) throw notAZone(v, 'input ' + k);
    return v;
  }

  function resolveInputs(manifest, given, bars) {
    const rest = {};
    if (given !== null && given !== undefined) {
      const names = keysOf(given);
      for (let i = 0; i < names.length; i++) rest[names[i]] = given[names[i]];
    }
    const out = {};
    const inputs = manifest.inputs;
    for (let i = 0; i < inputs.length; i++) {
      const k = inputs[i].key;
      const v = own(rest, k) ? rest[k] : inputs[i].default;
      delete rest[k];
      out[k] = resolveInput(inputs[i], v, bars);
    }
    const extra = keysOf(rest);
    if (extra.length > 0) {
      const names = inputs.length > 0 ? joinWith(apply(arrMap, inputs, [(i) => i.key]), ', ') : 'none';
      throw new CodeError('no input named ' + joinWith(extra, ', ') + ' (inputs: ' + names + ')');
    }
    return freeze(out);
  }

  function toSeries(k, v, n) {
    if (typeof v === 'number') {
      throw new CodeError("plot '" + k + "': compute() returned one number; return an array with a value per bar");
    }
    if (v === null || v === undefined || (typeof v !== 'object' && typeof v !== 'function') || typeof v.length !== 'number') {
      throw new CodeError("plot '" + k + "': compute() returned " + show(v) + ', not an array with a value per bar');
    }
    if (v.length !== n) throw new CodeError("plot '" + k + "' has " + v.length + ' values; there are ' + n + ' bars');
    // A Float64Array goes to the host as it is, which reads it whole and takes what is not
    // finite as NaN; anything else is copied into one, value by value.
    if (apply(typedKind, v, []) === 'Float64Array') return v;
    const out = new Float64Array_(n);
    for (let i = 0; i < n; i++) {
      const x = v[i];
      out[i] = finite(x) ? x : x === true ? 1 : x === false ? 0 : NaN_;
    }
    return out;
  }

  const quoted = (list) => joinWith(apply(arrMap, list, [(k) => "'" + k + "'"]), ', ');

  function run(decl, compute, cols, given) {
    const manifest = describe(decl, compute);
    const bars = barsOf(cols);
    const inputs = resolveInputs(manifest, given, bars);
    let result;
    canvas = newCanvas();
    try {
      result = compute(bars, inputs);
    } finally {
      const drawn = canvas;
      canvas = null;
      objectsOf = drawn;
    }
    const keys = apply(arrMap, apply(arrFilter, manifest.plots, [(p) => p.kind !== 'hline']), [(p) => p.key]);
    if (keys.length === 0 && (result === null || result === undefined)) result = {};
    const plain = isPlain(result) && !isView(result);
    if (!plain) {
      if (keys.length === 1 && (isArray(result) || isView(result))) {
        result = { [keys[0]]: result };
      } else {
        const want = keys.length > 0 ? 'an object with ' + joinWith(keys, ', ') : 'nothing (plots: [])';
        throw new CodeError('compute() returned ' + show(result) + '; return ' + want);
      }
    }
    const unknown = apply(arrFilter, keysOf(result), [(k) => !has(keys, k)]);
    if (unknown.length > 0) {
      throw new CodeError('compute() returned ' + quoted(unknown) + ', which plots does not declare (plots: ' +
        (keys.length > 0 ? joinWith(keys, ', ') : 'none') + ')');
    }
    const missing = apply(arrFilter, keys, [(k) => !own(result, k)]);
    if (missing.length > 0) throw new CodeError('compute() did not return ' + quoted(missing));
    const values = apply(arrMap, keys, [(k) => toSeries(k, result[k], bars.length)]);
    return { manifest: stringify(manifest), keys, values, objects: objectsText(objectsOf) };
  }

  function call(entry, cols, params) {
    if (typeof entry !== 'function') throw new CodeError('the module exports no such function');
    const bars = barsOf(cols);
    const result = entry(bars, params);
    if (!isPlain(result)) throw new CodeError('it returned ' + show(result) + ', not an object of arrays');
    const keys = keysOf(result);
    return { keys, values: apply(arrMap, keys, [(k) => toSeries(k, result[k], bars.length)]) };
  }

  // ---- Drawing library (draw) ----------------------------------------------------------
  // Lines, labels and boxes drawn from inside compute(), each through a handle that can
  // change it or take it off the chart. The newest MAX_OBJECTS of each kind are kept.
  const MAX_OBJECTS = 500;
  const MAX_TEXT = 100;
  const EXTENDS = ['none', 'left', 'right', 'both'];
  const ALONG = ['start', 'middle', 'end'];
  const SIDES = ['above', 'below'];
  const LABEL_SIDES = ['above', 'below', 'at'];
  const SIZES = ['small', 'normal', 'large'];
  const Proxy_ = Proxy;
  const arrSlice = Array.prototype.slice;
  const strSplitDraw = String.prototype.split;
  const arrFilterDraw = Array.prototype.filter;

  function barTime(optional) {
    return (v, what) => {
      if (optional && (v === null || v === undefined)) return null;
      if (!finite(v)) throw new CodeError(what + ' is a bar time (bars.time[i], UTC seconds), not ' + show(v));
      if (v < 1e8 || v >= 1e11) {
        throw new CodeError(what + ' is ' + v + ': a time is UTC seconds, as in bars.time (bars.time[i] for bar i)');
      }
      return v;
    };
  }
  const finiteNumber = (v, what) => {
    if (finite(v)) return v;
    throw new CodeError(what + ' must be a number, not ' + show(v));
  };
  const clamped = (lo, hi) => (v, what) => {
    const x = finiteNumber(v, what);
    return x < lo ? lo : x > hi ? hi : x;
  };
  function textOf(optional) {
    return (v, what) => {
      if (optional && (v === null || v === undefined)) return null;
      if (typeof v !== 'string') throw new CodeError(what + ' is a string, not ' + show(v));
      const words = apply(arrFilterDraw, apply(strSplitDraw, v, [/\s+/]), [(w) => w !== '']);
      const t = cut(joinWith(words, ' '), MAX_TEXT);
      return optional && t === '' ? null : t;
    };
  }
  const colour = (v, what) => color(v, what);
  const choice = (list) => (v, what) => oneOf(v, list, what);

  const SEGMENT = [
    ['time1', barTime(false)], ['price1', finiteNumber], ['time2', barTime(true)], ['price2', finiteNumber],
    ['color', colour], ['style', choice(DASHES)], ['extend', choice(EXTENDS)], ['label', textOf(true)],
    ['labelAt', choice(ALONG)], ['labelSide', choice(SIDES)], ['labelColor', colour],
  ];
  const fieldsOf = (pairs) => {
    const names = [];
    const checks = new Map_();
    for (let i = 0; i < pairs.length; i++) {
      apply(push, names, [pairs[i][0]]);
      apply(mapSet, checks, [pairs[i][0], pairs[i][1]]);
    }
    return { names, checks };
  };
  const FIELDS = {
    line: fieldsOf([...apply(arrSlice, SEGMENT, []), ['width', clamped(0.5, 4)]]),
    box: fieldsOf([...apply(arrSlice, SEGMENT, []), ['width', clamped(0, 4)], ['fill', colour], ['opacity', clamped(0, 1)]]),
    label: fieldsOf([
      ['time', barTime(false)], ['price', finiteNumber], ['text', textOf(false)], ['color', colour],
      ['size', choice(SIZES)], ['side', choice(LABEL_SIDES)],
    ]),
  };
  const LINE_OPTIONS = ['time2', 'price2', 'color', 'width', 'style', 'extend', 'label', 'labelAt', 'labelSide', 'labelColor'];
  const LABEL_OPTIONS = ['color', 'size', 'side'];
  const BOX_OPTIONS = [...apply(arrSlice, LINE_OPTIONS, []), 'fill', 'opacity'];
  // The order in which each drawing function checks its fields.
  const LINE_ORDER = ['time1', 'price1', 'time2', 'price2', 'color', 'width', 'style', 'extend', 'label', 'labelAt',
    'labelSide', 'labelColor'];
  const LABEL_ORDER = ['time', 'price', 'text', 'color', 'size', 'side'];
  const BOX_ORDER = ['time1', 'price1', 'time2', 'price2', 'color', 'width', 'style', 'fill', 'opacity', 'extend', 'label',
    'labelAt', 'labelSide', 'labelColor'];

  // One kind's objects in drawing order: a queue whose removed entries (id null) are
  // skipped, so the oldest goes in constant time.
  function newShelf() {
    return { list: [], head: 0, count: 0 };
  }

  let canvas = null;
  let objectsOf = null;

  function newCanvas() {
    let next = 1;
    const shelves = { line: newShelf(), label: newShelf(), box: newShelf() };
    const c = {
      add(entry) {
        const s = shelves[entry.kind];
        entry.id = next++;
        apply(push, s.list, [entry]);
        s.count++;
        if (s.count > MAX_OBJECTS) {
          while (s.list[s.head].id === null) s.head++;
          s.list[s.head].id = null;
          s.head++;
          s.count--;
        }
        if (s.head > 1024 && s.head * 2 > s.list.length) {
          s.list = apply(arrSlice, s.list, [s.head]);
          s.head = 0;
        }
      },
      remove(entry) {
        if (entry.id === null) return;
        entry.id = null;
        shelves[entry.kind].count--;
      },
      empty() {
        return shelves.line.count === 0 && shelves.label.count === 0 && shelves.box.count === 0;
      },
      out() {
        const live = (s, write) => {
          const out = [];
          for (let i = s.head; i < s.list.length; i++) if (s.list[i].id !== null) apply(push, out, [write(s.list[i].values)]);
          return out;
        };
        const labelOf_ = (v) => (v.label === null ? null : { text: v.label, at: v.labelAt, side: v.labelSide, color: v.labelColor });
        return {
          lines: live(shelves.line, (v) => ({
            time1: v.time1, price1: v.price1, time2: v.time2, price2: v.price2, color: v.color, width: v.width,
            line: v.style, extend: v.extend, label: labelOf_(v),
          })),
          labels: live(shelves.label, (v) => ({
            time: v.time, price: v.price, text: v.text, color: v.color, size: v.size, side: v.side,
          })),
          boxes: live(shelves.box, (v) => ({
            time1: v.time1, price1: v.price1, time2: v.time2, price2: v.price2, color: v.color, width: v.width,
            line: v.style, extend: v.extend, label: labelOf_(v), fill: v.fill, opacity: v.opacity,
          })),
        };
      },
    };
    return c;
  }
  const objectsText = (c) => (c === null || c.empty() ? null : stringify(c.out()));

  // One proxy handler per kind; a handle's target leads to its entry.
  const entryOf = new WeakMap_();
  const handlers = {};
  const KINDS = ['line', 'label', 'box'];
  for (let n = 0; n < KINDS.length; n++) {
    const kind = KINDS[n];
    const names = FIELDS[kind].names;
    const checks = FIELDS[kind].checks;
    const isField = (k) => typeof k === 'string' && has(names, k);
    const noField = (k) => new CodeError('a ' + kind + " has no '" + String_(k) + "'; it has " + joinWith(names, ', '));
    const entry = (t) => apply(weakGet, entryOf, [t]);
    handlers[kind] = {
      get: (t, k) => (k === 'kind' ? kind : k === 'delete' ? entry(t).del : isField(k) ? entry(t).values[k] : undefined),
      set: (t, k, v) => {
        if (!isField(k)) throw noField(k);
        entry(t).values[k] = apply(mapGet, checks, [k])(v, kind + '.' + k);
        return true;
      },
      has: (t, k) => k === 'kind' || k === 'delete' || isField(k),
      ownKeys: () => apply(arrSlice, names, []),
      getOwnPropertyDescriptor: (t, k) =>
        isField(k) ? { value: entry(t).values[k], writable: true, enumerable: true, configurable: true } : undefined,
      defineProperty: (t, k) => {
        throw noField(k);
      },
      deleteProperty: (t, k) => {
        throw new CodeError(kind + '.' + String_(k) + ' cannot be deleted; delete() takes the ' + kind + ' off the chart');
      },
    };
  }

  // Draws one object: `values` holds its fields, checked in `order`.
  function make(kind, order, values) {
    if (canvas === null) throw new CodeError('draw.' + kind + '() draws from inside compute(bars, inputs), where the bars are known');
    const checks = FIELDS[kind].checks;
    const cv = canvas;
    const entry = { kind, id: null, values: {}, del: null };
    for (let i = 0; i < order.length; i++) {
      const name = order[i];
      entry.values[name] = apply(mapGet, checks, [name])(values[name], kind + '.' + name);
    }
    entry.del = () => cv.remove(entry);
    const target = {};
    apply(weakSet, entryOf, [target, entry]);
    const h = new Proxy_(target, handlers[kind]);
    cv.add(entry);
    return h;
  }

  function optionsOf(kind, opts, allowed) {
    if (opts === null || opts === undefined) return {};
    if (typeof opts !== 'object' || isArray(opts) || isView(opts)) {
      throw new CodeError('draw.' + kind + ": the options are an object ({ color: 'mist' }), not " + show(opts));
    }
    const keys = keysOf(opts);
    for (let i = 0; i < keys.length; i++) {
      if (!has(allowed, keys[i])) {
        throw new CodeError('draw.' + kind + ": no option '" + keys[i] + "'; the options are " + joinWith(allowed, ', '));
      }
    }
    return opts;
  }
  const optionsLike = (v) => v !== null && typeof v === 'object' && !isArray(v);

  const draw = freeze({
    line: (time1, price1, a, b, c) => {
      let time2 = null;
      let price2;
      let opts;
      if (optionsLike(a)) {
        opts = a;
      } else {
        time2 = a === undefined ? null : a;
        if (optionsLike(b)) opts = b;
        else {
          price2 = b;
          opts = c;
        }
      }
      const o = optionsOf('line', opts, LINE_OPTIONS);
      if (own(o, 'time2')) time2 = o.time2;
      if (own(o, 'price2')) price2 = o.price2;
      if (price2 === null || price2 === undefined) price2 = price1;
      return make('line', LINE_ORDER, {
        time1, price1, time2, price2, color: o.color ?? null, width: o.width ?? 1, style: o.style ?? 'solid',
        extend: o.extend ?? 'none', label: o.label ?? null, labelAt: o.labelAt ?? 'end', labelSide: o.labelSide ?? 'above',
        labelColor: o.labelColor ?? null,
      });
    },
    label: (time, price, text, opts) => {
      const o = optionsOf('label', opts, LABEL_OPTIONS);
      return make('label', LABEL_ORDER, {
        time, price, text, color: o.color ?? null, size: o.size ?? 'normal', side: o.side ?? 'above',
      });
    },
    box: (time1, price1, time2, price2, opts) => {
      const o = optionsOf('box', opts, BOX_OPTIONS);
      return make('box', BOX_ORDER, {
        time1, price1, time2: time2 === undefined ? null : time2, price2, color: o.color ?? null, width: o.width ?? 1,
        style: o.style ?? 'solid', fill: o.fill ?? null, opacity: o.opacity ?? 0.12, extend: o.extend ?? 'none',
        label: o.label ?? null, labelAt: o.labelAt ?? 'start', labelSide: o.labelSide ?? 'above',
        labelColor: o.labelColor ?? null,
      });
    },
    MAX_OBJECTS,
  });

  // ---- Strategy runs -------------------------------------------------------------------
  const STRATEGY_FIELDS = ['description', 'inputs'];
  const DECIDED = ['position', 'stopDistance', 'targetDistance'];

  function strategyInputs(decl, positions) {
    if (typeof positions !== 'function') {
      throw new CodeError('define the rules: export function positions(bars, inputs) { return position } (a target position per bar)');
    }
    if (decl === undefined) return [];
    if (!isPlain(decl)) throw new CodeError('strategy is an object ({ inputs }), not ' + show(decl), []);
    known(decl, STRATEGY_FIELDS, 'strategy', []);
    const raw = decl.inputs ?? {};
    if (!isPlain(raw)) throw new CodeError('inputs is an object of input name to its default or its declaration', ['inputs']);
    const names = keysOf(raw);
    if (names.length > MAX_INPUTS) throw new CodeError('at most ' + MAX_INPUTS + ' inputs', ['inputs']);
    const out = [];
    for (let i = 0; i < names.length; i++) {
      const k = names[i];
      key(k, 'input', ['inputs', k]);
      apply(push, out, [readInput(k, raw[k], ['inputs', k])]);
    }
    return out;
  }

  function decided(k, v, n) {
    if (v === null || (typeof v !== 'object' && typeof v !== 'function') || typeof v.length !== 'number') {
      throw new CodeError('positions() returned ' + show(v) + ' for ' + k + ', not an array with a value per bar');
    }
    if (v.length !== n) throw new CodeError(k + ' has ' + v.length + ' values; there are ' + n + ' bars');
    const out = [];
    for (let i = 0; i < n; i++) {
      const x = v[i];
      out[i] = finite(x) ? x : x === true ? 1 : x === false ? 0 : NaN_;
    }
    return out;
  }

  function strategy(decl, positions, cols, given) {
    const inputs = strategyInputs(decl, positions);
    const bars = barsOf(cols);
    const resolved = resolveInputs({ inputs }, given, bars);
    let result = positions(bars, resolved);
    if (!isPlain(result) || isView(result)) result = { position: result };
    known(result, DECIDED, 'what positions() returned');
    if (!('position' in result)) throw new CodeError('positions() returned no position');
    const keys = apply(arrFilter, DECIDED, [(k) => k in result]);
    return { keys, values: apply(arrMap, keys, [(k) => decided(k, result[k], bars.length)]) };
  }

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
  const __corvane = freeze({
    describe: (indicator, compute) => stringify(describe(indicator, compute)),
    run,
    call,
    describeStrategy: (decl, positions) => stringify(strategyInputs(decl, positions)),
    strategy,
    records,
  });
  defineProperties(global, {
    ta: hidden(ta),
    session: hidden(session),
    draw: hidden(draw),
    console: hidden(console),
    __corvane: hidden(__corvane),
  });
})(globalThis);
