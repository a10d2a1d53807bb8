#include "script/sandbox.hpp"

#include <cmath>
#include <cstring>
#include <malloc.h>
#include <limits>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>
#include <quickjs.h>

#include "core/exponential_average.hpp"
#include "core/time_zone.hpp"
#include "core/unicode_space.hpp"
#include "script/indicator.hpp"
#include "script/messages.hpp"

namespace corvane::script {

// ---- Log -------------------------------------------------------------------------------

void ScriptLog::append(std::string_view line) {
  static constexpr std::size_t kCap = 65'536;
  const std::size_t used = text.size();
  if (used > kCap - 1) {
    cut = true;
    return;
  }
  std::size_t n = std::min(line.size(), kCap - used);
  while (n > 0 && n < line.size() && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
  text.append(line.substr(0, n));
  text.push_back('\n');
  if (n < line.size()) cut = true;
}

std::string ScriptLog::finish() const {
  if (!cut) return text;
  return text + std::string(msg::kOutputCut);
}

// ---- Zones -----------------------------------------------------------------------------

namespace {

std::int64_t floor_seconds(double t) {
  if (std::isnan(t)) return 0;
  if (t >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (t <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::floor(t));
}

bool in_calendar(std::int64_t s) {
  static const std::int64_t lo = date::sys_days{date::year::min() / 1 / 1}.time_since_epoch().count();
  static const std::int64_t hi = date::sys_days{date::year::max() / 12 / 31}.time_since_epoch().count();
  std::int64_t day = s / 86'400 - ((s % 86'400) < 0 ? 1 : 0);
  return day >= lo && day <= hi;
}

// Offsets of many times in one zone: a zone's offset holds over long spans, so the span
// of the last answer is tried first.
class OffsetCursor {
 public:
  explicit OffsetCursor(const date::time_zone& zone) : zone_(zone) {}
  double at(double t) {
    std::int64_t s = floor_seconds(t);
    if (!in_calendar(s)) return 0;
    date::sys_seconds when{std::chrono::seconds(s)};
    if (!valid_ || when < info_.begin || when >= info_.end) {
      info_ = zone_.get_info(when);
      valid_ = true;
    }
    return static_cast<double>(info_.offset.count());
  }

 private:
  const date::time_zone& zone_;
  date::sys_info info_{};
  bool valid_ = false;
};

}  // namespace

std::optional<double> zone_offset(std::string_view zone, double t) {
  auto tz = core::ExchangeTz::find(zone);
  if (!tz) return std::nullopt;
  return OffsetCursor(tz->zone()).at(t);
}

// ---- Values held by a sandbox ----------------------------------------------------------

struct Sandbox::Handle {
  JSContext* ctx = nullptr;
  JSValue float64_array = JS_UNDEFINED;  // taken before any script runs
  JSValue promise = JS_UNDEFINED;
  JSValue corvane = JS_UNDEFINED;
  JSValue ns = JS_UNDEFINED;
  ~Handle() {
    if (!ctx) return;
    JS_FreeValue(ctx, ns);
    JS_FreeValue(ctx, corvane);
    JS_FreeValue(ctx, promise);
    JS_FreeValue(ctx, float64_array);
  }
};

struct SandboxAccess {
  static Sandbox& of(JSContext* ctx) { return *static_cast<Sandbox*>(JS_GetContextOpaque(ctx)); }
  static ScriptLog& log(Sandbox& s) { return s.log_; }
  static std::span<const double> bar_times(Sandbox& s) { return s.bar_times_; }
  static core::SessionCalendar calendar(Sandbox& s) { return s.calendar_; }
  static JSValueConst float64_array(Sandbox& s) { return s.values_->float64_array; }
  // Whether the run must stop, as the engine's interrupt check answers it.
  static bool must_stop(Sandbox& s) { return Sandbox::interrupt(s.rt_, &s) != 0; }
};

namespace {

// A value freed when it leaves scope.
class Owned {
 public:
  Owned(JSContext* ctx, JSValue v) : ctx_(ctx), v_(v) {}
  ~Owned() { JS_FreeValue(ctx_, v_); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  JSValueConst get() const { return v_; }
  JSValue take() {
    JSValue v = v_;
    v_ = JS_UNDEFINED;
    return v;
  }

 private:
  JSContext* ctx_;
  JSValue v_;
};

std::optional<std::string> to_text(JSContext* ctx, JSValueConst v) {
  std::size_t len = 0;
  const char* s = JS_ToCStringLen(ctx, &len, v);
  if (!s) return std::nullopt;
  std::string out(s, len);
  JS_FreeCString(ctx, s);
  return out;
}

// A string property of an object, or none (a getter that throws counts as none).
std::optional<std::string> string_property(JSContext* ctx, JSValueConst obj, const char* key) {
  Owned v(ctx, JS_GetPropertyStr(ctx, obj, key));
  if (JS_IsException(v.get())) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  if (!JS_IsString(v.get())) return std::nullopt;
  return to_text(ctx, v.get());
}

// A property that is an array of strings, or none.
std::optional<std::vector<std::string>> string_list(JSContext* ctx, JSValueConst obj, const char* key) {
  Owned v(ctx, JS_GetPropertyStr(ctx, obj, key));
  if (JS_IsException(v.get())) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  if (JS_IsArray(ctx, v.get()) <= 0) return std::nullopt;
  Owned length(ctx, JS_GetPropertyStr(ctx, v.get(), "length"));
  std::uint32_t n = 0;
  if (JS_ToUint32(ctx, &n, length.get()) < 0) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < n && i < 64; ++i) {
    Owned item(ctx, JS_GetPropertyUint32(ctx, v.get(), i));
    if (!JS_IsString(item.get())) return std::nullopt;
    auto text = to_text(ctx, item.get());
    if (!text) return std::nullopt;
    out.push_back(std::move(*text));
  }
  return out;
}

JSValue native_log(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 1) return JS_ThrowTypeError(ctx, "missing argument");
  if (!JS_IsString(argv[0])) return JS_ThrowTypeError(ctx, "not a string");
  auto text = to_text(ctx, argv[0]);
  if (!text) return JS_EXCEPTION;
  SandboxAccess::log(SandboxAccess::of(ctx)).append(*text);
  return JS_UNDEFINED;
}

JSValue native_zone_offset(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 2) return JS_ThrowTypeError(ctx, "missing argument");
  if (!JS_IsString(argv[0])) return JS_ThrowTypeError(ctx, "not a string");
  if (!JS_IsNumber(argv[1])) return JS_ThrowTypeError(ctx, "not a number");
  auto name = to_text(ctx, argv[0]);
  if (!name) return JS_EXCEPTION;
  double t = 0;
  if (JS_ToFloat64(ctx, &t, argv[1]) < 0) return JS_EXCEPTION;
  auto off = zone_offset(*name, t);
  if (!off) return JS_UNDEFINED;
  return JS_NewFloat64(ctx, *off);
}

void free_buffer(JSRuntime* rt, void*, void* ptr) { js_free_rt(rt, ptr); }

// The buffer of a Float64Array to be, written before any script sees it. It counts against
// the engine's memory limit like any value the script makes, and is written once (never
// cleared first); freed here unless wrap() handed it to an array.
class ColumnBuffer {
 public:
  ColumnBuffer(JSContext* ctx, std::size_t n)
      : ctx_(ctx), n_(n), data_(static_cast<double*>(js_malloc(ctx, std::max<std::size_t>(n * sizeof(double), 1)))) {}
  ~ColumnBuffer() {
    if (data_ && !wrapped_) js_free(ctx_, data_);
  }
  ColumnBuffer(const ColumnBuffer&) = delete;
  ColumnBuffer& operator=(const ColumnBuffer&) = delete;
  // False when the engine refused the memory (its exception is then pending).
  bool ok() const { return data_ != nullptr; }
  // Readable after wrap() while the array lives.
  std::span<double> span() const { return {data_, data_ ? n_ : 0}; }
  // The array over the buffer, made through the constructor taken before any script ran.
  JSValue wrap(JSValueConst ctor) {
    if (!data_ || wrapped_) return JS_ThrowTypeError(ctx_, "no column buffer");
    JSValue ab = JS_NewArrayBuffer(ctx_, reinterpret_cast<std::uint8_t*>(data_), n_ * sizeof(double), free_buffer,
                                   nullptr, false);
    if (JS_IsException(ab)) return ab;
    wrapped_ = true;
    Owned owned(ctx_, ab);
    JSValueConst args[] = {owned.get()};
    return JS_CallConstructor(ctx_, ctor, 1, args);
  }

 private:
  JSContext* ctx_;
  std::size_t n_;
  double* data_;
  bool wrapped_ = false;
};

// A new Float64Array of `n` values that `fill` writes.
template <class Fill>
JSValue new_float64_array(JSContext* ctx, JSValueConst ctor, std::size_t n, Fill&& fill) {
  ColumnBuffer buffer(ctx, n);
  if (!buffer.ok()) return JS_EXCEPTION;
  fill(buffer.span());
  return buffer.wrap(ctor);
}

JSValue native_bar_offsets(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 1) return JS_ThrowTypeError(ctx, "missing argument");
  if (!JS_IsString(argv[0])) return JS_ThrowTypeError(ctx, "not a string");
  auto name = to_text(ctx, argv[0]);
  if (!name) return JS_EXCEPTION;
  auto tz = core::ExchangeTz::find(*name);
  if (!tz) return JS_UNDEFINED;
  Sandbox& sb = SandboxAccess::of(ctx);
  auto times = SandboxAccess::bar_times(sb);
  OffsetCursor cursor(tz->zone());
  return new_float64_array(ctx, SandboxAccess::float64_array(sb), times.size(), [&](std::span<double> out) {
    for (std::size_t i = 0; i < times.size(); ++i) out[i] = cursor.at(times[i]);
  });
}

// The doubles of a Float64Array, read in place; none for anything else (the exception
// that asking raised is cleared) or for a detached buffer.
std::optional<std::span<const double>> float64_values(JSContext* ctx, JSValueConst v) {
  std::size_t offset = 0, length = 0, element = 0;
  JSValue buffer = JS_GetTypedArrayBuffer(ctx, v, &offset, &length, &element);
  if (JS_IsException(buffer)) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  Owned owned(ctx, buffer);
  std::size_t size = 0;
  const std::uint8_t* bytes = JS_GetArrayBuffer(ctx, &size, owned.get());
  if (bytes == nullptr || element != sizeof(double) || offset + length > size || length % sizeof(double) != 0) {
    return std::nullopt;
  }
  // The buffer stays alive while the array that holds it does: the caller's argument.
  return std::span<const double>(reinterpret_cast<const double*>(bytes + offset), length / sizeof(double));
}

// The time limit in a native whose work grows faster than its series (a window's
// deviations, an average seeded again and again): the engine checks the time only
// between steps of the script, and such a call could otherwise outlast the limit many
// times over. The native counts its work and asks after every so many steps; once the
// run must stop it has the engine check again at its next step and answers undefined,
// so that the prelude's own loop takes over and is stopped there, as a run past its time
// always is.
class TimeCheck {
 public:
  explicit TimeCheck(JSContext* ctx) : ctx_(ctx) {}
  // Counts `steps` about to be done; false once the run must stop.
  bool spend(std::uint64_t steps) {
    if (steps < left_) {
      left_ -= steps;
      return true;
    }
    left_ = kSteps;
    if (!SandboxAccess::must_stop(SandboxAccess::of(ctx_))) return true;
    JS_RequestInterrupt(ctx_);
    return false;
  }

 private:
  static constexpr std::uint64_t kSteps = 1u << 20;
  JSContext* ctx_;
  std::uint64_t left_ = kSteps;
};

// The three numbers after the series that __window and __smooth take (its length, the
// count and a third); the exception to answer when they are missing or not numbers.
std::optional<JSValue> series_arguments(JSContext* ctx, int argc, JSValueConst* argv, double& length, double& n,
                                        double& third) {
  if (argc < 4) return JS_ThrowTypeError(ctx, "missing argument");
  if (!JS_IsNumber(argv[1]) || !JS_IsNumber(argv[2]) || !JS_IsNumber(argv[3])) return JS_ThrowTypeError(ctx, "not a number");
  JS_ToFloat64(ctx, &length, argv[1]);
  JS_ToFloat64(ctx, &n, argv[2]);
  JS_ToFloat64(ctx, &third, argv[3]);
  return std::nullopt;
}

// __window(x, length, n, kind): the windowed sum (kind 1), mean (0) or standard deviation
// (2) of the Float64Array x over n values as a new Float64Array, in the arithmetic of the
// prelude's own loops (running sums from 0 with a count of missing values, each window's
// difference of two of them); undefined as __smooth answers it. The running sums count
// against the engine's memory limit as the prelude's do.
JSValue native_window(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  double length = 0, n = 0, kind = 0;
  if (auto refused = series_arguments(ctx, argc, argv, length, n, kind)) return *refused;
  auto x = float64_values(ctx, argv[0]);
  if (!x || length != static_cast<double>(x->size()) || !(n >= 1) || !(kind == 0 || kind == 1 || kind == 2)) {
    return JS_UNDEFINED;
  }
  const auto values = *x;
  const std::size_t len = values.size();
  ColumnBuffer sums(ctx, len + 1), missing(ctx, len + 1);
  if (!sums.ok() || !missing.ok()) return JS_EXCEPTION;
  const auto cum = sums.span();
  const auto bad = missing.span();  // counts, exact as doubles
  cum[0] = 0;
  bad[0] = 0;
  for (std::size_t i = 0; i < len; ++i) {
    const double v = values[i];
    const bool gap = std::isnan(v);
    cum[i + 1] = gap ? cum[i] : cum[i] + v;
    bad[i + 1] = gap ? bad[i] + 1 : bad[i];
  }
  const std::size_t w = n > static_cast<double>(len) ? len + 1 : static_cast<std::size_t>(n);
  ColumnBuffer made(ctx, len);
  if (!made.ok()) return JS_EXCEPTION;
  const auto out = made.span();
  std::fill(out.begin(), out.end(), std::numeric_limits<double>::quiet_NaN());
  TimeCheck time(ctx);
  for (std::size_t i = w - 1; i < len; ++i) {
    if (bad[i + 1] - bad[i + 1 - w] > 0) continue;
    const double sum = cum[i + 1] - cum[i + 1 - w];
    if (kind == 1) {
      out[i] = sum;
      continue;
    }
    const double mean = sum / n;
    if (kind == 0) {
      out[i] = mean;
      continue;
    }
    if (!time.spend(w)) return JS_UNDEFINED;
    double ss = 0;
    for (std::size_t j = i + 1 - w; j <= i; ++j) {
      const double d = values[j] - mean;
      ss += d * d;
    }
    out[i] = std::sqrt(ss / n);
  }
  return made.wrap(SandboxAccess::float64_array(SandboxAccess::of(ctx)));
}

// __days(): each bar's trade day (trade_days) from the times as the host handed them.
JSValue native_days(JSContext* ctx, JSValueConst, int, JSValueConst*) {
  Sandbox& sb = SandboxAccess::of(ctx);
  const auto times = SandboxAccess::bar_times(sb);
  const auto calendar = SandboxAccess::calendar(sb);
  return new_float64_array(ctx, SandboxAccess::float64_array(sb), times.size(),
                           [&](std::span<double> out) { trade_days(times, calendar, out); });
}

// __smooth(x, length, n, alpha): the exponential average of the Float64Array x (the
// prelude calls it with nothing else) as a new Float64Array, in the native studies'
// arithmetic; undefined when x is not one or `length` is not its own length (a script
// that gave it another), or when the run must stop (TimeCheck), and the prelude's own
// loop runs instead.
JSValue native_smooth(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  double length = 0, n = 0, alpha = 0;
  if (auto refused = series_arguments(ctx, argc, argv, length, n, alpha)) return *refused;
  auto x = float64_values(ctx, argv[0]);
  if (!x || length != static_cast<double>(x->size()) || !(n >= 1)) return JS_UNDEFINED;
  // A length past every array's is as good as the largest count.
  const std::uint64_t count =
      n >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(n);
  const auto values = *x;
  ColumnBuffer made(ctx, values.size());
  if (!made.ok()) return JS_EXCEPTION;
  const auto out = made.span();
  const auto at = [values](std::size_t j) { return values[j]; };
  TimeCheck time(ctx);
  double previous = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A step that seeds the average sums a whole window.
    if (std::isnan(previous) && i + 1 >= count && !std::isnan(values[i]) && !time.spend(count)) return JS_UNDEFINED;
    previous = core::ema_step(at, previous, i, count, alpha);
    out[i] = previous;
  }
  return made.wrap(SandboxAccess::float64_array(SandboxAccess::of(ctx)));
}

// The type word of a thrown value that is neither an Error, a string nor a number.
std::string type_word(JSContext* ctx, JSValueConst v, JSValueConst promise) {
  if (JS_IsUndefined(v)) return "undefined";
  if (JS_IsNull(v)) return "null";
  if (JS_IsBool(v)) return "bool";
  if (JS_IsSymbol(v)) return "symbol";
  if (JS_IsBigInt(ctx, v)) return "big_int";
  if (JS_IsArray(ctx, v) > 0) return "array";
  if (JS_IsFunction(ctx, v)) return JS_IsConstructor(ctx, v) ? "constructor" : "function";
  if (JS_IsObject(promise) && JS_IsInstanceOf(ctx, v, promise) > 0) return "promise";
  JS_FreeValue(ctx, JS_GetException(ctx));  // an instanceof that threw
  return "object";
}

std::optional<std::uint32_t> first_import_line(std::string_view code) {
  auto lines = script_lines(code);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    std::size_t lead = l.find_first_not_of(" \t\v\f\r");
    std::string_view rest = lead == std::string_view::npos ? std::string_view() : l.substr(lead);
    if (rest.starts_with("import ") || l.find("import(") != std::string_view::npos) {
      return static_cast<std::uint32_t>(i + 1);
    }
  }
  return std::nullopt;
}

// The language and nothing else: no module loader, no std or os modules, and the
// runtime never allowed to block (Atomics.wait refuses).
void add_language(JSContext* ctx) {
  JS_AddIntrinsicBaseObjects(ctx);
  JS_AddIntrinsicDate(ctx);
  JS_AddIntrinsicEval(ctx);
  JS_AddIntrinsicRegExpCompiler(ctx);
  JS_AddIntrinsicRegExp(ctx);
  JS_AddIntrinsicJSON(ctx);
  JS_AddIntrinsicProxy(ctx);
  JS_AddIntrinsicMapSet(ctx);
  JS_AddIntrinsicTypedArrays(ctx);
  JS_AddIntrinsicPromise(ctx);
  JS_AddIntrinsicBigInt(ctx);
}

constexpr int kPreludeFlags = JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT | JS_EVAL_FLAG_COMPILE_ONLY;

// The built-in prelude compiled once per process, as the engine's bytecode: every engine
// reads it in a small part of the time that parsing its text takes (the parse is most of
// an indicator run's fixed cost). Made in an engine of its own, with no limit, on the
// first thread that asks; empty if that failed, and then each engine parses the text.
const std::vector<std::uint8_t>& prelude_bytecode() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out;
    JSRuntime* rt = JS_NewRuntime();
    if (!rt) return out;
    if (JSContext* ctx = JS_NewContextRaw(rt)) {
      add_language(ctx);
      const std::string text(kPreludeText);
      JSValue compiled = JS_Eval(ctx, text.c_str(), text.size(), "corvane.js", kPreludeFlags);
      if (!JS_IsException(compiled)) {
        std::size_t size = 0;
        if (std::uint8_t* buf = JS_WriteObject(ctx, &size, compiled, JS_WRITE_OBJ_BYTECODE)) {
          out.assign(buf, buf + size);
          js_free(ctx, buf);
        }
      }
      JS_FreeValue(ctx, compiled);
      JS_FreeContext(ctx);
    }
    JS_FreeRuntime(rt);
    return out;
  }();
  return bytes;
}

}  // namespace

// ---- Frame -----------------------------------------------------------------------------

Sandbox::Sandbox(std::string code, const ScriptLimits& limits, std::span<const double> bar_times,
                 std::string_view prelude)
    : code_(std::move(code)), limits_(limits), bar_times_(bar_times), prelude_(prelude) {}

Sandbox::~Sandbox() {
  values_.reset();
  if (ctx_) JS_FreeContext(ctx_);
  if (rt_) JS_FreeRuntime(rt_);
}

std::expected<std::unique_ptr<Sandbox>, ScriptError> Sandbox::make(std::string_view code, const ScriptLimits& limits,
                                                                   std::span<const double> bar_times,
                                                                   std::string_view prelude) {
  if (code.size() > kMaxCodeBytes) return std::unexpected(InvalidFailure{std::string(msg::kCodeTooLong)});
  std::unique_ptr<Sandbox> sb(new Sandbox(std::string(code), limits, bar_times, prelude));
  if (auto r = sb->init(); !r) return std::unexpected(std::move(r.error()));
  return sb;
}

// The engine's allocator: the default one with the memory limit kept differently.
//
// This release recovers from a refused allocation only in some places (big buffers,
// strings, array growth); a small object or error that cannot be made mid-way can leave
// it corrupt. So an allocation that would pass the limit is refused only when it is large;
// a small one is granted, marks the call as over its limit and asks the engine to stop at
// its next interrupt check, where the run ends as a memory failure it cannot catch.
// Past a margin over the limit every allocation is refused, as the last resort.
namespace {
constexpr std::size_t kMallocOverhead = 8;
constexpr std::size_t kSmallAllocation = 64 * 1024;
std::size_t usable(const void* p) { return p ? malloc_usable_size(const_cast<void*>(p)) : 0; }
std::size_t hard_cap(std::size_t limit) {
  const std::size_t margin = std::max<std::size_t>(8u << 20, limit / 4);
  return limit > SIZE_MAX - margin ? SIZE_MAX : limit + margin;
}
}  // namespace

struct SandboxMalloc {
  // Whether `more` bytes may be taken now.
  static bool admit(JSMallocState* s, std::size_t more) {
    if (s->malloc_size + more <= s->malloc_limit) return true;
    auto* sb = static_cast<Sandbox*>(s->opaque);
    if (sb->compiling_ || more > kSmallAllocation || s->malloc_size + more > hard_cap(s->malloc_limit)) {
      sb->over_memory_ = true;
      if (sb->ctx_) JS_RequestInterrupt(sb->ctx_);
      return false;
    }
    if (!sb->over_memory_ && sb->ctx_) JS_RequestInterrupt(sb->ctx_);
    sb->over_memory_ = true;
    return true;
  }
  static void* alloc(JSMallocState* s, std::size_t size) {
    if (!admit(s, size)) return nullptr;
    void* p = std::malloc(size);
    if (!p) return nullptr;
    s->malloc_count++;
    s->malloc_size += usable(p) + kMallocOverhead;
    return p;
  }
  static void release(JSMallocState* s, void* p) {
    if (!p) return;
    s->malloc_count--;
    s->malloc_size -= usable(p) + kMallocOverhead;
    std::free(p);
  }
  static void* resize(JSMallocState* s, void* p, std::size_t size) {
    if (!p) return size == 0 ? nullptr : alloc(s, size);
    if (size == 0) {
      release(s, p);
      return nullptr;
    }
    const std::size_t old = usable(p);
    if (size > old && !admit(s, size - old)) return nullptr;
    void* q = std::realloc(p, size);
    if (!q) return nullptr;
    s->malloc_size = s->malloc_size - old + usable(q);
    return q;
  }
  static std::size_t size(const void* p) { return usable(p); }
};

namespace {
const JSMallocFunctions kMalloc = {SandboxMalloc::alloc, SandboxMalloc::release, SandboxMalloc::resize,
                                   SandboxMalloc::size};
}  // namespace

int Sandbox::interrupt(JSRuntime*, void* opaque) {
  auto* sb = static_cast<Sandbox*>(opaque);
  if (sb->timed_out_ || sb->over_memory_) return 1;
  if (std::chrono::steady_clock::now() >= sb->deadline_) {
    sb->timed_out_ = true;
    return 1;
  }
  return 0;
}

std::expected<void, ScriptError> Sandbox::init() {
  rt_ = JS_NewRuntime2(&kMalloc, this);
  if (!rt_) return std::unexpected(InternalFailure{std::string(msg::kNoRuntime)});
  JS_SetMaxStackSize(rt_, kStackLimitBytes);
  // The runtime measures its stack from the thread that runs it: this one.
  JS_UpdateStackTop(rt_);
  // The time limit is the user's module's: it starts once the prelude is in (load).
  deadline_ = std::chrono::steady_clock::time_point::max();
  JS_SetInterruptHandler(rt_, &Sandbox::interrupt, this);

  ctx_ = JS_NewContextRaw(rt_);
  if (!ctx_) return std::unexpected(InternalFailure{std::string(msg::kNoContext)});
  JS_SetContextOpaque(ctx_, this);
  values_ = std::make_unique<Handle>();
  values_->ctx = ctx_;
  add_language(ctx_);
  // The natives (load_script's first step) are installed here, before the limit, for the
  // same reason as the built-ins below.
  {
    Owned global(ctx_, JS_GetGlobalObject(ctx_));
    values_->float64_array = JS_GetPropertyStr(ctx_, global.get(), "Float64Array");
    values_->promise = JS_GetPropertyStr(ctx_, global.get(), "Promise");
    struct Native {
      const char* name;
      JSCFunction* fn;
      int length;
    };
    static constexpr Native kNatives[] = {
        {"__log", native_log, 1},
        {"__zoneOffset", native_zone_offset, 2},
        {"__barOffsets", native_bar_offsets, 1},
        {"__smooth", native_smooth, 4},
        {"__days", native_days, 0},
        {"__window", native_window, 4}};
    for (const auto& n : kNatives) {
      JSValue f = JS_NewCFunction(ctx_, n.fn, n.name, n.length);
      if (JS_IsException(f) || JS_SetPropertyStr(ctx_, global.get(), n.name, f) < 0) {
        return std::unexpected(pending_failure());
      }
    }
  }
  // The limit is set once the built-ins exist: this release cannot undo a half-made
  // context after an allocation failure. What they use still counts against it, so a
  // limit below the bare context fails at the first allocation that follows.
  JS_SetMemoryLimit(rt_, static_cast<std::size_t>(limits_.memory));
  // The engine collects cycles each time what it holds grows by half, counting the bar
  // columns, which hold no references: under the default threshold a run's hand-over alone
  // would walk every object of the library several times. A quarter of the limit keeps the
  // columns below it, and a script that makes cyclic garbage is still collected well
  // before its limit.
  JS_SetGCThreshold(rt_, std::max<std::size_t>(256 * 1024, static_cast<std::size_t>(limits_.memory / 4)));
  // A limit the bare context already passes fails here: the next allocation would pass it
  // anyway, and the prelude's parse, which never reaches an interrupt check, would run to
  // its end first.
  JSMemoryUsage usage;
  JS_ComputeMemoryUsage(rt_, &usage);
  if (usage.malloc_size >= usage.malloc_limit) over_memory_ = true;
  if (auto over = over_limit()) return std::unexpected(std::move(*over));
  return {};
}

std::optional<ScriptError> Sandbox::over_limit() const {
  if (!over_memory_) return std::nullopt;
  return MemoryFailure{limits_.memory, std::nullopt};
}

std::expected<void, ScriptError> Sandbox::load() {
  // The parser reaches no interrupt check, but it recovers from a refused allocation:
  // while it runs, an allocation past the limit is refused whatever its size, so a parse
  // over the limit ends there instead of running to its end.
  auto compile = [this](const std::string& text, const char* file, int flags) {
    compiling_ = true;
    JSValue compiled = JS_Eval(ctx_, text.c_str(), text.size(), file, flags | JS_EVAL_FLAG_COMPILE_ONLY);
    compiling_ = false;
    return compiled;
  };
  Owned global(ctx_, JS_GetGlobalObject(ctx_));
  JSValue r = JS_UNDEFINED;
  static const std::vector<std::uint8_t> kNone;
  const auto& bytecode = prelude_.data() == kPreludeText.data() ? prelude_bytecode() : kNone;
  if (!bytecode.empty()) {
    // Read under the same rule as a parse: past the limit, every allocation is refused.
    compiling_ = true;
    r = JS_ReadObject(ctx_, bytecode.data(), bytecode.size(), JS_READ_OBJ_BYTECODE);
    compiling_ = false;
  } else {
    // The engine reads its input up to a nul byte past the end.
    const std::string prelude(prelude_);
    r = compile(prelude, "corvane.js", JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
  }
  if (JS_IsException(r)) return std::unexpected(pending_failure());
  r = JS_EvalFunction(ctx_, r);
  if (JS_IsException(r)) return std::unexpected(pending_failure());
  JS_FreeValue(ctx_, r);
  if (auto over = over_limit()) return std::unexpected(std::move(*over));
  values_->corvane = JS_GetPropertyStr(ctx_, global.get(), "__corvane");
  if (JS_IsException(values_->corvane)) return std::unexpected(pending_failure());
  // The prelude's load takes no part of the user's time, however busy the machine: a
  // loop in the user's module always ends on its own line.
  deadline_ = std::chrono::steady_clock::now() +
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(limits_.time);

  JSValue module = compile(code_, "indicator.js", JS_EVAL_TYPE_MODULE);
  if (JS_IsException(module)) return std::unexpected(pending_failure());
  // A compiled module belongs to the context, which frees it.
  if (auto over = over_limit()) return std::unexpected(std::move(*over));
  auto* def = static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(module));
  // This release evaluates a module to its end at once (it has no top-level await), so
  // there is no evaluation promise to drive.
  r = JS_EvalFunction(ctx_, module);
  if (JS_IsException(r)) return std::unexpected(pending_failure());
  JS_FreeValue(ctx_, r);
  if (auto over = over_limit()) return std::unexpected(std::move(*over));
  values_->ns = JS_GetModuleNamespace(ctx_, def);
  if (JS_IsException(values_->ns)) return std::unexpected(pending_failure());
  return {};
}

std::expected<std::string, ScriptError> Sandbox::call_text(std::string_view member,
                                                           std::span<const std::string_view> exports,
                                                           std::span<const std::string_view> texts) {
  if (!JS_IsObject(values_->corvane)) {
    return std::unexpected(InternalFailure{fmt::format(fmt::runtime(msg::kNotAFunction), member)});
  }
  const std::string member_name(member);
  Owned fn(ctx_, JS_GetPropertyStr(ctx_, values_->corvane, member_name.c_str()));
  if (!JS_IsFunction(ctx_, fn.get())) {
    return std::unexpected(InternalFailure{fmt::format(fmt::runtime(msg::kNotAFunction), member)});
  }
  std::vector<JSValue> args;
  auto free_args = [&] {
    for (auto& a : args) JS_FreeValue(ctx_, a);
  };
  for (auto name : exports) {
    const std::string key(name);
    JSValue v = JS_GetPropertyStr(ctx_, values_->ns, key.c_str());
    if (JS_IsException(v)) {
      free_args();
      return std::unexpected(pending_failure());
    }
    args.push_back(v);
  }
  for (auto text : texts) {
    JSValue v = JS_NewStringLen(ctx_, text.data(), text.size());
    if (JS_IsException(v)) {
      free_args();
      return std::unexpected(pending_failure());
    }
    args.push_back(v);
  }
  JSValue r = JS_Call(ctx_, fn.get(), JS_UNDEFINED, static_cast<int>(args.size()), args.data());
  free_args();
  if (JS_IsException(r)) return std::unexpected(pending_failure());
  Owned result(ctx_, r);
  if (auto over = over_limit()) return std::unexpected(std::move(*over));
  if (!JS_IsString(result.get())) {
    return std::unexpected(InternalFailure{fmt::format(fmt::runtime(msg::kNotText), member)});
  }
  auto text = to_text(ctx_, result.get());
  if (!text) return std::unexpected(pending_failure());
  return std::move(*text);
}

namespace {

// A new Float64Array holding a copy of `values`.
JSValue float64_copy(JSContext* ctx, JSValueConst ctor, std::span<const double> values) {
  return new_float64_array(ctx, ctor, values.size(), [&](std::span<double> out) {
    if (!values.empty()) std::memcpy(out.data(), values.data(), values.size_bytes());
  });
}

// The numbers of a plot as the prelude hands it over: a Float64Array read whole, with
// what is not finite as NaN; else any array-like, each value read as a double.
std::optional<std::vector<double>> number_list(JSContext* ctx, JSValueConst list) {
  std::size_t offset = 0, length = 0, element = 0;
  JSValue buffer = JS_GetTypedArrayBuffer(ctx, list, &offset, &length, &element);
  if (JS_IsException(buffer)) {
    JS_FreeValue(ctx, JS_GetException(ctx));
  } else {
    Owned owned(ctx, buffer);
    std::size_t size = 0;
    const std::uint8_t* bytes = JS_GetArrayBuffer(ctx, &size, owned.get());
    if (bytes != nullptr && element == sizeof(double) && offset + length <= size && length % sizeof(double) == 0) {
      std::vector<double> out(length / sizeof(double));
      if (!out.empty()) std::memcpy(out.data(), bytes + offset, length);
      for (double& v : out)
        if (!std::isfinite(v)) v = std::numeric_limits<double>::quiet_NaN();
      return out;
    }
  }
  Owned length_value(ctx, JS_GetPropertyStr(ctx, list, "length"));
  std::uint32_t n = 0;
  if (!JS_IsNumber(length_value.get()) || JS_ToUint32(ctx, &n, length_value.get()) < 0) return std::nullopt;
  std::vector<double> out(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    Owned v(ctx, JS_GetPropertyUint32(ctx, list, i));
    if (!JS_IsNumber(v.get()) || JS_ToFloat64(ctx, &out[i], v.get()) < 0) return std::nullopt;
  }
  return out;
}

}  // namespace

std::expected<RunAnswer, ScriptError> Sandbox::run_columns(std::string_view member,
                                                           std::span<const std::string_view> exports,
                                                           const RunColumns& cols, std::string_view given_json) {
  const std::string member_name(member);
  const auto wrong_shape = [&] { return InternalFailure{fmt::format(fmt::runtime(msg::kRunShape), member)}; };
  Owned fn(ctx_, JS_GetPropertyStr(ctx_, values_->corvane, member_name.c_str()));
  if (!JS_IsFunction(ctx_, fn.get())) {
    return std::unexpected(InternalFailure{fmt::format(fmt::runtime(msg::kNotAFunction), member)});
  }
  std::vector<JSValue> args;
  struct FreeAll {
    JSContext* ctx;
    std::vector<JSValue>& v;
    ~FreeAll() {
      for (auto& a : v) JS_FreeValue(ctx, a);
    }
  } free_all{ctx_, args};
  for (auto name : exports) {
    const std::string key(name);
    JSValue v = JS_GetPropertyStr(ctx_, values_->ns, key.c_str());
    if (JS_IsException(v)) return std::unexpected(pending_failure());
    args.push_back(v);
  }
  JSValue obj = JS_NewObject(ctx_);
  if (JS_IsException(obj)) return std::unexpected(pending_failure());
  args.push_back(obj);
  // The source writes its bars straight into the engine's buffers, which then become the
  // script's arrays; the columns the bars derive are computed from those buffers into
  // their own, with the same arithmetic in the same order as the script's library had.
  // The trade days are made only when the script first reads them (__days).
  const BarSource& bars = cols.bars;
  const std::size_t rows = bars.size();
  ColumnBuffer time(ctx_, rows), open(ctx_, rows), high(ctx_, rows), low(ctx_, rows), close(ctx_, rows),
      volume(ctx_, rows), buy_volume(ctx_, rows);
  for (const ColumnBuffer* b : {&time, &open, &high, &low, &close, &volume, &buy_volume}) {
    if (!b->ok()) return std::unexpected(pending_failure());
  }
  const bool buy =
      bars.write({time.span(), open.span(), high.span(), low.span(), close.span(), volume.span(), buy_volume.span()});
  if (cols.times.size() == rows && rows > 0) std::memcpy(cols.times.data(), time.span().data(), rows * sizeof(double));
  const std::span<const double> o = open.span(), h = high.span(), l = low.span(), c = close.span(),
                                v = volume.span(), b = buy_volume.span();
  auto set = [&](JSValueConst target, const char* name, JSValue a) {
    return !JS_IsException(a) && JS_SetPropertyStr(ctx_, target, name, a) >= 0;
  };
  const auto ctor = values_->float64_array;
  calendar_ = bars.calendar();
  ColumnBuffer hl2(ctx_, rows), hlc3(ctx_, rows), ohlc4(ctx_, rows), sell(ctx_, buy ? rows : 0),
      delta(ctx_, buy ? rows : 0);
  for (const ColumnBuffer* made : {&hl2, &hlc3, &ohlc4, &sell, &delta}) {
    if (!made->ok()) return std::unexpected(pending_failure());
  }
  {
    const auto m2 = hl2.span(), m3 = hlc3.span(), m4 = ohlc4.span();
    for (std::size_t i = 0; i < rows; ++i) {
      m2[i] = (h[i] + l[i]) / 2;
      m3[i] = (h[i] + l[i] + c[i]) / 3;
      m4[i] = (o[i] + h[i] + l[i] + c[i]) / 4;
    }
  }
  if (buy) {
    const auto s = sell.span(), d = delta.span();
    for (std::size_t i = 0; i < rows; ++i) {
      s[i] = v[i] - b[i];
      d[i] = b[i] - s[i];
    }
  }
  if (!set(obj, "time", time.wrap(ctor)) || !set(obj, "open", open.wrap(ctor)) || !set(obj, "high", high.wrap(ctor)) ||
      !set(obj, "low", low.wrap(ctor)) || !set(obj, "close", close.wrap(ctor)) ||
      !set(obj, "volume", volume.wrap(ctor)) || !set(obj, "hl2", hl2.wrap(ctor)) ||
      !set(obj, "hlc3", hlc3.wrap(ctor)) || !set(obj, "ohlc4", ohlc4.wrap(ctor))) {
    return std::unexpected(pending_failure());
  }
  if (buy && (!set(obj, "buyVolume", buy_volume.wrap(ctor)) || !set(obj, "sellVolume", sell.wrap(ctor)) ||
              !set(obj, "delta", delta.wrap(ctor)))) {
    return std::unexpected(pending_failure());
  }
  auto put = [&](JSValueConst target, const std::string& name, std::span<const double> values) {
    return set(target, name.c_str(), float64_copy(ctx_, ctor, values));
  };
  if (cols.session) {
    if (!put(obj, "session", *cols.session)) return std::unexpected(pending_failure());
    JSValue levels = JS_NewObject(ctx_);
    if (JS_IsException(levels) || JS_SetPropertyStr(ctx_, obj, "levels", levels) < 0) return std::unexpected(pending_failure());
    JSValue as_of = JS_NewObject(ctx_);
    if (JS_IsException(as_of) || JS_SetPropertyStr(ctx_, obj, "levelsAsOf", as_of) < 0) return std::unexpected(pending_failure());
    for (const auto& level : cols.levels) {
      const std::string name(level.name);
      if (!put(levels, name, level.values) || !put(as_of, name, level.as_of)) return std::unexpected(pending_failure());
    }
  }
  const std::string given(given_json);  // nul-terminated for the engine
  JSValue parsed = JS_ParseJSON(ctx_, given.c_str(), given.size(), "inputs");
  if (JS_IsException(parsed)) return std::unexpected(pending_failure());
  args.push_back(parsed);

  const auto t0 = std::chrono::steady_clock::now();
  JSValue r = JS_Call(ctx_, fn.get(), JS_UNDEFINED, static_cast<int>(args.size()), args.data());
  if (JS_IsException(r)) return std::unexpected(pending_failure());
  Owned result(ctx_, r);
  if (auto over = over_limit()) return std::unexpected(std::move(*over));
  RunAnswer answer;
  const bool indicator = !cols.session;
  if (indicator) {
    Owned manifest(ctx_, JS_GetPropertyStr(ctx_, result.get(), "manifest"));
    if (!JS_IsString(manifest.get())) return std::unexpected(wrong_shape());
    auto text = to_text(ctx_, manifest.get());
    if (!text) return std::unexpected(pending_failure());
    answer.manifest = std::move(*text);
  }
  Owned lists(ctx_, JS_GetPropertyStr(ctx_, result.get(), "values"));
  auto names = string_list(ctx_, result.get(), "keys");
  if (!names || JS_IsArray(ctx_, lists.get()) <= 0) return std::unexpected(wrong_shape());
  Owned count(ctx_, JS_GetPropertyStr(ctx_, lists.get(), "length"));
  std::uint32_t n = 0;
  JS_ToUint32(ctx_, &n, count.get());
  for (std::uint32_t i = 0; i < n && i < names->size(); ++i) {
    Owned list(ctx_, JS_GetPropertyUint32(ctx_, lists.get(), i));
    auto values = number_list(ctx_, list.get());
    if (!values) return std::unexpected(wrong_shape());
    answer.series.emplace_back((*names)[i], std::move(*values));
  }
  Owned objects(ctx_, JS_GetPropertyStr(ctx_, result.get(), "objects"));
  if (!indicator) {
    // A strategy draws nothing.
  } else if (JS_IsString(objects.get())) {
    answer.objects = to_text(ctx_, objects.get());
    if (!answer.objects) return std::unexpected(pending_failure());
  } else if (!JS_IsNull(objects.get()) && !JS_IsUndefined(objects.get())) {
    return std::unexpected(wrong_shape());
  }
  answer.compute_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return answer;
}

ScriptError Sandbox::pending_failure() {
  Owned exc(ctx_, JS_GetException(ctx_));
  JSValueConst v = exc.get();
  // The engine could not even make its error value.
  if (JS_IsException(v) || JS_VALUE_GET_TAG(v) == JS_TAG_UNINITIALIZED || (JS_IsNull(v) && over_memory_)) {
    return MemoryFailure{limits_.memory, std::nullopt};
  }
  std::string name = "Error";
  std::string message;
  std::string stack;
  std::optional<std::vector<std::string>> path;
  if (JS_IsError(ctx_, v)) {
    if (auto s = string_property(ctx_, v, "name")) name = std::move(*s);
    if (auto s = string_property(ctx_, v, "message")) message = std::move(*s);
    if (auto s = string_property(ctx_, v, "stack")) stack = std::move(*s);
    path = string_list(ctx_, v, "path");
  } else if (JS_IsString(v)) {
    message = to_text(ctx_, v).value_or(std::string());
  } else if (JS_IsNumber(v)) {
    double d = 0;
    JS_ToFloat64(ctx_, &d, v);
    message = plain_number(d);
  } else {
    message = fmt::format("a {} was thrown", type_word(ctx_, v, values_ ? values_->promise : JS_UNDEFINED));
  }
  // Whatever else failed while reading the error is not the script's answer.
  JS_FreeValue(ctx_, JS_GetException(ctx_));

  auto frames = parse_stack(stack, code_);
  std::optional<std::uint32_t> innermost;
  if (!frames.empty()) innermost = frames.front().line;
  if (timed_out_ || (!over_memory_ && name == "InternalError" && message == msg::kEngineInterrupted)) {
    return TimeoutFailure{limits_.ms(), innermost};
  }
  // Over the limit, whatever ended the run (the stop of the interrupt check, an error
  // whose text was lost to a refused allocation) is that allocation's.
  if (over_memory_ || (name == "InternalError" && message.find(msg::kEngineOutOfMemory) != std::string::npos)) {
    return MemoryFailure{limits_.memory, innermost};
  }
  // This release names a too-deep recursion InternalError "stack overflow" (SyntaxError
  // when it is the JSON or regex parser's).
  if ((name == "InternalError" || name == "SyntaxError") && message == msg::kEngineStackOverflowOld) {
    name = "RangeError";
    message = std::string(msg::kEngineStackOverflow);
  }

  ScriptCodeError e;
  e.line = innermost;
  if (!frames.empty()) e.column = frames.front().column;
  // A declaration error without a frame in the user's module finds its line by its path.
  if (frames.empty() && path) e.line = line_of_path(code_, *path);
  if (name == "ReferenceError" && message.starts_with(msg::kEngineNoModule)) {
    message = std::string(msg::kImports);
    e.line = first_import_line(code_);
    e.column.reset();
  }
  if (name == "RangeError" && message == msg::kEngineStackOverflow) message += msg::kRecursionHint;
  e.kind = brief_error_text(std::move(name));
  e.message = brief_error_text(std::move(message));
  e.text = brief_error_text(line_text(code_, e.line));
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    e.frames.push_back(ScriptFrame{brief_error_text(it->function), it->line, brief_error_text(line_text(code_, it->line))});
  }
  return CodeFailure{std::move(e)};
}

}  // namespace corvane::script
