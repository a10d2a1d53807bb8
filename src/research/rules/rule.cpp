/*
 * Turns a built-in rule and a set of bar columns into target positions, and declares the JSON
 * shape of the rule kinds. Rule::positions fills the list with NaN and hands it to the walk of the
 * rule's kind, which overwrites the bars where it decides something. The EMA walk writes every bar
 * after its warm-up; the breakout and RSI walks write entries and exits and leave held bars alone.
 * The parameter limits live in Rule::check, which positions does not call.
 */
#include "research/rules/rule.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json/declare.hpp"

namespace corvane::research {

namespace json = core::json;

namespace {

// Marks a bar without a decision; 0.0 could not, because it asks for a flat position.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whether `sides` lets the rule take a position in `direction` (+1 or −1).
bool allows(Sides sides, int direction) {
  // Direction 0 means no signal and is refused in all three cases, so the walks need no test of
  // their own for it.
  switch (sides) {
    case Sides::long_only: return direction > 0;
    case Sides::short_only: return direction < 0;
    case Sides::both: return direction != 0;
  }
  return false;
}

// Both averages in one pass, each step exactly that of ema_series, so that the two
// dependency chains run side by side instead of one list after the other. `side` maps the
// difference of the averages to the entry.
template <class Side>
void ema_cross_walk(const EmaCross& r, std::span<const double> closes, std::vector<double>& out, Side side) {
  // The caller has made sure there are more closes than r.slow, so closes[0] exists and the
  // warm-up loop stays in range.
  const std::size_t n = closes.size();
  const double fast_alpha = 2.0 / (static_cast<double>(r.fast) + 1.0);
  const double slow_alpha = 2.0 / (static_cast<double>(r.slow) + 1.0);
  double fast = closes[0];
  double slow = closes[0];
  std::size_t i = 0;
  // Warm-up: both averages advance but nothing is written. With slow = 20, bars 0 to 19 keep their
  // NaN and bar 20 is the first with a position.
  for (; i < r.slow; ++i) {
    fast = fast + fast_alpha * (closes[i] - fast);
    slow = slow + slow_alpha * (closes[i] - slow);
  }
  for (; i < n; ++i) {
    fast = fast + fast_alpha * (closes[i] - fast);
    slow = slow + slow_alpha * (closes[i] - slow);
    out[i] = side(fast - slow);
  }
}

// Equal averages (a difference of +0) count as long; only a negative difference (−0
// included) is short; a NaN difference has no direction: NaN under both, and not the side
// that long or short takes.
void ema_cross(const EmaCross& r, std::span<const double> closes, double qty, std::vector<double>& out) {
  if (closes.size() <= r.slow) return;
  // The sides are resolved once here, not on every bar of the walk. With qty 2 and a difference of
  // -0.5 the entry is -2 under both, 0 under long_only and -2 under short_only.
  switch (r.sides) {
    case Sides::both:
      ema_cross_walk(r, closes, out, [qty](double d) { return std::isnan(d) ? kNaN : (std::signbit(d) ? -qty : qty); });
      break;
    case Sides::long_only:
      ema_cross_walk(r, closes, out, [qty](double d) { return std::isnan(d) || std::signbit(d) ? 0.0 : qty; });
      break;
    case Sides::short_only:
      ema_cross_walk(r, closes, out, [qty](double d) { return !std::isnan(d) && std::signbit(d) ? -qty : 0.0; });
      break;
  }
}

void breakout(const Breakout& r, const BarColumns& bars, double qty, std::vector<double>& out) {
  const std::size_t n = bars.size();
  const std::size_t lookback = r.lookback;
  if (lookback >= n) return;
  // A hold of 0 never passes the check; the walk still moves on by one bar.
  const std::size_t hold = std::max<std::size_t>(r.hold_bars, 1);
  // No bar index reaches this value, so no exit is written before the first entry.
  std::size_t hold_end = std::numeric_limits<std::size_t>::max();
  std::size_t i = lookback;
  while (i < n) {
    // The exit is written first so that a new breakout on the same bar can overwrite it. With a
    // hold of 5 and an entry on bar 20, the walk resumes at bar 25 and writes 0 there, or the new
    // position if that close breaks out again.
    if (i == hold_end) out[i] = 0.0;
    // The range of the bars before this one; NaN highs and lows are passed over.
    double hh = std::numeric_limits<double>::lowest();
    double ll = std::numeric_limits<double>::max();
    for (std::size_t k = i - lookback; k < i; ++k) {
      if (bars.highs[k] > hh) hh = bars.highs[k];
      if (bars.lows[k] < ll) ll = bars.lows[k];
    }
    const double c = bars.closes[i];
    // A close equal to the extreme is no breakout, and a NaN close fails both comparisons and
    // gives 0.
    const int direction = c > hh ? 1 : (c < ll ? -1 : 0);
    if (allows(r.sides, direction)) {
      out[i] = direction > 0 ? qty : -qty;
      hold_end = i + hold;
      // The bars of the hold are skipped and keep their NaN; when the hold runs past the last bar,
      // no exit is written.
      i += hold;
    } else {
      ++i;
    }
  }
}

// An average gain of 3 and an average loss of 1 give 100 - 100 / 4 = 75. A zero loss is answered
// before the division, so a window without any movement also gives 100.
double wilder_rsi(double avg_gain, double avg_loss) {
  if (avg_loss == 0.0) return 100.0;
  return 100.0 - 100.0 / (avg_gain / avg_loss + 1.0);
}

void rsi_reversion(const RsiReversion& r, std::span<const double> c, double qty, std::vector<double>& out) {
  const std::size_t n = c.size();
  const std::size_t len = r.length;
  if (n <= len) return;
  const double length = static_cast<double>(r.length);
  // RSI of bars len .. n − 1 (earlier bars have none).
  std::vector<double> rsi(n, kNaN);
  double gains = 0.0;
  double losses = 0.0;
  for (std::size_t k = 1; k <= len; ++k) {
    const double d = c[k] - c[k - 1];
    if (d > 0) {
      gains += d;
    } else {
      losses += -d;  // a NaN difference makes the losses NaN
    }
  }
  double avg_gain = gains / length;
  double avg_loss = losses / length;
  rsi[len] = wilder_rsi(avg_gain, avg_loss);
  // Weight of the previous average: with length 14 each step is (new + 13 × old) / 14.
  const double keep = length + -1.0;
  for (std::size_t k = len + 1; k < n; ++k) {
    const double d = c[k] - c[k - 1];
    const double g = d > 0 ? d : 0.0;
    const double l = -d > 0 ? -d : 0.0;
    avg_gain = (g + avg_gain * keep) / length;
    avg_loss = (l + avg_loss * keep) / length;
    rsi[k] = wilder_rsi(avg_gain, avg_loss);
  }

  bool holding = false;
  std::size_t entry = 0;
  int side = 0;
  for (std::size_t j = len; j < n; ++j) {
    const double value = rsi[j];
    if (holding) {
      // An entry on bar 10 with hold_bars 5 expires on bar 15. A NaN RSI does not count as back,
      // so the trade then lasts until it expires.
      const bool expired = j >= entry + r.hold_bars;
      const bool back = side > 0 ? value >= 50.0 : value <= 50.0;
      if (expired || back) {
        out[j] = 0.0;
        holding = false;
      }
      // The closing bar opens nothing; a held bar writes nothing.
      continue;
    }
    const int direction = value < r.lower ? 1 : (value > r.upper ? -1 : 0);
    if (allows(r.sides, direction)) {
      out[j] = direction > 0 ? qty : -qty;
      holding = true;
      entry = j;
      side = direction;
    }
  }
}

}  // namespace

std::optional<std::string> Rule::check() const {
  if (const auto* e = std::get_if<EmaCross>(&value)) {
    if (e->fast == 0 || e->slow <= e->fast) return "an EMA cross needs 0 < fast < slow";
  } else if (const auto* b = std::get_if<Breakout>(&value)) {
    if (b->lookback == 0 || b->hold_bars == 0) return "a breakout needs a lookback and a hold of at least one bar";
  } else if (const auto* r = std::get_if<RsiReversion>(&value)) {
    // Written so that a NaN level fails too.
    const bool lower_ok = r->lower >= 0.0 && r->lower < 50.0;
    // The bounds are not symmetric: lower may be 0, while upper must stay under 100.
    const bool upper_ok = r->upper > 50.0 && r->upper < 100.0;
    if (r->length < 2 || !lower_ok || !upper_ok || r->hold_bars == 0) {
      return "an RSI reversion needs length \u2265 2, lower under 50, upper over 50 and a hold";
    }
  }
  return std::nullopt;
}

std::vector<double> Rule::positions(const BarColumns& bars, double qty) const {
  std::vector<double> out(bars.size(), kNaN);
  // Only the breakout reads highs and lows; the other two walks get the closes alone.
  std::visit(
      [&](const auto& r) {
        using K = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<K, EmaCross>) {
          ema_cross(r, bars.closes, qty, out);
        } else if constexpr (std::is_same_v<K, Breakout>) {
          breakout(r, bars, qty, out);
        } else {
          rsi_reversion(r, bars.closes, qty, out);
        }
      },
      value);
  return out;
}

std::string_view Rule::family_word() const {
  // Follows the order of the alternatives in the variant; an index above 1 falls to the default,
  // so a reordered or added kind needs a change here too.
  switch (value.index()) {
    case 0: return "ema-cross";
    case 1: return "breakout";
    default: return "rsi-reversion";
  }
}

const json::Enum& json_decl(json::Tag<Sides>) {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const json::Enum e = json::enumeration<Sides>("Sides", "Which sides a rule may take.")
                                  .word(Sides::long_only, "long", "Longs only.")
                                  .word(Sides::short_only, "short", "Shorts only.")
                                  .word(Sides::both, "both");
  return e;
}

const json::Record& json_decl(json::Tag<EmaCross>) {
  // The order of the fields is part of the format, because a rule may also be written as an array
  // read by position.
  static const json::Record r =
      json::struct_variant<EmaCross>("Rule", "EmaCross")
          .field("fast", &EmaCross::fast, "Fast EMA length.")
          .field("slow", &EmaCross::slow, "Slow EMA length.")
          .field("sides", &EmaCross::sides, "Sides taken (flat instead of the other side).")
          .defaulted(Sides::both);
  return r;
}

const json::Record& json_decl(json::Tag<Breakout>) {
  static const json::Record r = json::struct_variant<Breakout>("Rule", "Breakout")
                                    .field("lookback", &Breakout::lookback, "Bars whose high (low) the close must clear.")
                                    .field("holdBars", &Breakout::hold_bars, "Bars a trade is held.")
                                    .field("sides", &Breakout::sides, "Sides taken.")
                                    .defaulted(Sides::both);
  return r;
}

const json::Record& json_decl(json::Tag<RsiReversion>) {
  using R = RsiReversion;
  static const json::Record r = json::struct_variant<R>("Rule", "RsiReversion")
                                    .field("length", &R::length, "Wilder RSI length.")
                                    .field("lower", &R::lower, "Long below this.")
                                    .field("upper", &R::upper, "Short above this.")
                                    .field("holdBars", &R::hold_bars, "Bars a trade is held at most.")
                                    .field("sides", &R::sides, "Sides taken.")
                                    .defaulted(Sides::both);
  return r;
}

const json::Union& json_decl(json::Tag<std::variant<EmaCross, Breakout, RsiReversion>>) {
  using V = std::variant<EmaCross, Breakout, RsiReversion>;
  // Listed in the order of the variant's alternatives, since a tag may also be given as the kind's
  // index.
  static const json::Union u =
      json::tagged_union<V>("Rule", "rule", "A built-in rule and its parameters.")
          .variant<EmaCross>("ema_cross",
                             "In the direction of the fast EMA against the slow one, flipping as they cross.")
          .variant<Breakout>("breakout", "A close beyond the extreme of the bars before it, held for `hold_bars`.")
          .variant<RsiReversion>("rsi_reversion",
                                 "Against an RSI extreme: long under `lower`, short over `upper`, out at 50 or "
                                 "after\n`hold_bars`.");
  return u;
}

}  // namespace corvane::research
