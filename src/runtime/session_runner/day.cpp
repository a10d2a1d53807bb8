/*
 * Works out when a trading day's close-out begins and declares the JSON form of Alarm, Following
 * and Day. Each declaration builds its record on the first call and returns the same one
 * afterwards. Day's record covers fields that hold the other two types, so a change to their keys
 * also changes how a stored day reads.
 */
#include "runtime/session_runner/day.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/json/declare.hpp"

namespace corvane::runtime::session_runner {

namespace json = core::json;

namespace {

// Ten minutes in nanoseconds, 600,000,000,000. The first factor is 64 bits wide so that the
// product is not computed in int, which it would overflow.
constexpr std::int64_t kCloseOutLead = std::int64_t{10} * 60 * 1'000'000'000;

// A position reads as any number; one that is not finite is written as 0, never as null,
// so that the stored day always reads back (and the hard close still sees a flat book).
json::TypeOps finite_position_ops() {
  // Starts from the stock operations for double and replaces only the writing, so reading stays as
  // it is for other numbers.
  json::TypeOps ops = json::type_ops<double>;
  ops.write = [](json::Writer& w, const void* p) {
    // The pointer is taken to be a double's address, so these operations fit no other field type.
    // A position of -2 is written as -2, NaN or infinity as 0.
    const double v = *static_cast<const double*>(p);
    w.number(std::isfinite(v) ? v : 0.0);
  };
  return ops;
}

}  // namespace

// Ten minutes before the close, but never before the opening. A window from 09:30 to 16:00 gives
// 15:50; one from 15:55 to 16:00 gives 15:55, since 15:50 would lie before it opens.
core::Timestamp close_from(const Day& day) {
  return std::max(day.opens_at, core::Timestamp{day.closes_at.ns - kCloseOutLead});
}

DayWindow day_window(const Day& day) {
  return DayWindow{.start = day.opens_at, .close_out_at = close_from(day), .end = day.closes_at, .trade_date = day.date};
}

const json::Record& json_decl(json::Tag<Alarm>) {
  static const json::Record r = json::record<Alarm>("Alarm", "One of the analyst's wake-ups.")
                                    .field("at", &Alarm::at, "When it is due.")
                                    .field("note", &Alarm::note, "What the analyst asked to be told.");
  return r;
}

// Built in two steps: the fields are gathered as a spec, which can still be changed, and the
// record is made from it once the position's operations are swapped.
const json::Record& json_decl(json::Tag<Following>) {
  static const json::Record r = [] {
    json::RecordSpec spec =
        json::record<Following>("Following", "The study a trading day trades and the runner's watch over its signal.")
            .field("id", &Following::id, "The study's id.")
            .field("name", &Following::name, "Its name.")
            .field("manifestHash", &Following::manifest_hash, "The hash of the manifest it was frozen with.")
            .defaulted()
            .field("instrument", &Following::instrument, "The market it trades.")
            .defaulted()
            .field("dropped", &Following::dropped, "The runner stopped following it.")
            .defaulted()
            .field("position", &Following::position, "Contracts its signal holds: positive long, negative short.")
            .field("nextAt", &Following::next_at, "When its signal is read next.")
            .field("failing", &Following::failing, "Its last read failed.")
            .defaulted()
            .take_spec();
    // Static because the field keeps a pointer to it; a plain local would be gone when the lambda
    // returns, while the record lives on.
    static const json::TypeOps position_ops = finite_position_ops();
    // Found by its key, so renaming "position" above without changing it here would quietly bring
    // back the stock writing of doubles.
    for (json::Field& f : spec.fields)
      if (f.key == "position") f.ops = &position_ops;
    return json::Record(std::move(spec));
  }();
  return r;
}

// The quoted keys are the stored form of a day. Renaming a member is harmless, but renaming a key
// means that days already stored no longer match it.
const json::Record& json_decl(json::Tag<Day>) {
  static const json::Record r =
      json::record<Day>("Day", "The trading session runner's record of one trading day.")
          .field("date", &Day::date, "The trade date.")
          .field("phase", &Day::phase, "Where the day stands.")
          .field("accountId", &Day::account_id, "The account it trades.")
          .field("accountName", &Day::account_name, "The account as the user knows it.")
          .field("environment", &Day::environment, "The account's environment.")
          .field("opensAt", &Day::opens_at, "When its window opens.")
          .field("closesAt", &Day::closes_at, "When its window closes (the hard close).")
          .field("sessionId", &Day::session_id, "The analyst session that runs it.")
          .field("startedAt", &Day::started_at, "When that session started.")
          .field("closingAt", &Day::closing_at, "When its close-out began.")
          .field("wrapFrom", &Day::wrap_from, "When the analyst was asked to wrap up.")
          .defaulted()
          .field("wakes", &Day::wakes, "Runner messages waiting in the analyst's queue.")
          .defaulted()
          .field("alarms", &Day::alarms, "The analyst's wake-ups, soonest first.")
          .defaulted()
          .field("trouble", &Day::trouble, "What went wrong.")
          .defaulted()
          .field("note", &Day::note, "Why the day stands where it does.")
          .field("study", &Day::study, "The study it follows.")
          .defaulted();
  return r;
}

}  // namespace corvane::runtime::session_runner
