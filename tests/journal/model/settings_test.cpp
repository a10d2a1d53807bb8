// Journal settings and trading sessions: which entries fall in which default session
// (daylight saving on either side), the clock-text readers, entry hours, and the update's
// checks with their texts.
#include <gtest/gtest.h>

#include <string>

#include <date/tz.h>

#include "core/json/json.hpp"
#include "journal/model/settings.hpp"
#include "support/json_reads.hpp"

namespace corvane::journal {
namespace {

using corvane::testing::check_reads;
using corvane::testing::check_value_reads;
using corvane::testing::kAccepted;

const std::string kOk(kAccepted);

// The instant of a wall-clock time in `zone`.
core::Timestamp local(const char* zone, int y, unsigned m, unsigned d, int hh, int mm, int ss = 0,
                      std::int64_t extra_ns = 0) {
  // An unknown zone name throws here, and to_sys throws for a wall-clock time that a clock change
  // skips or repeats. Test times must therefore stay clear of the change hours.
  const auto* tz = date::locate_zone(zone);
  const date::local_seconds lt = date::local_days{date::year{y} / m / d} + std::chrono::hours{hh} +
                                 std::chrono::minutes{mm} + std::chrono::seconds{ss};
  const auto sys = tz->to_sys(lt);
  // The nanoseconds are added after the conversion because the local time is held in whole
  // seconds.
  return core::Timestamp{std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count() +
                         extra_ns};
}

const SessionDef& session(const char* name) {
  // The settings are static so that the returned reference stays valid after the call, and they
  // are built only once.
  static const JournalSettings d = JournalSettings::defaults();
  for (const auto& s : d.sessions) {
    if (s.name == name) return s;
  }
  // A misspelt name marks the test as failed but does not stop it, so a session still has to be
  // returned. The first default one serves for that.
  ADD_FAILURE() << name;
  return d.sessions.front();
}

// A window includes its start and excludes its end. At 16:00 an entry belongs to After hours and
// no longer to New York, while 15:59:59 is still New York. Asia runs from 18:00 to 03:00 past
// midnight, so 23:30 and 02:59 are both inside and 03:00 is outside.
TEST(Sessions, DefaultWindows) {
  struct Row {
    core::Timestamp entry;
    const char* session;
    bool in;
  };
  const char* ny = "America/New_York";
  // Times are given in the session's own zone, so the same wall-clock limits hold on both sides of
  // a clock change. London's 08:00 is 08:00 UTC on 20 March and 07:00 UTC on 30 March, and both
  // are inside. A fixed UTC window would get one of them wrong.
  const Row rows[] = {
      {local(ny, 2026, 12, 16, 23, 30), "Asia", true},
      {local(ny, 2026, 12, 16, 23, 30), "After hours", false},
      {local(ny, 2026, 12, 16, 18, 0), "Asia", true},
      {local(ny, 2026, 12, 16, 18, 0), "After hours", false},
      {local(ny, 2026, 12, 16, 2, 59), "Asia", true},
      {local(ny, 2026, 12, 16, 3, 0), "Asia", false},
      {local(ny, 2026, 12, 16, 16, 0), "After hours", true},
      {local(ny, 2026, 12, 16, 16, 0), "New York", false},
      {local(ny, 2026, 12, 16, 15, 59, 59), "New York", true},
      // 29 March 2026: London is on summer time, New York already since 8 March; and
      // 20 March: New York on summer time, London not yet.
      {local("Europe/London", 2026, 3, 20, 8, 0), "London", true},
      {local("Europe/London", 2026, 3, 20, 7, 59), "London", false},
      {local("Europe/London", 2026, 3, 30, 8, 0), "London", true},
      {local("Europe/London", 2026, 3, 30, 14, 30), "London", false},
  };
  for (const Row& r : rows) EXPECT_EQ(in_session(r.entry, session(r.session)), r.in) << r.session << " " << r.entry.ns;

  // Noon lies inside 09:30 to 16:00, so each refusal below comes from the one thing changed. Equal
  // start and end make an empty window, not a full day. An unknown zone or an hour of 25 makes the
  // session match nothing and does not throw. Stray spaces in the clock texts are tolerated.
  const core::Timestamp noon = local(ny, 2026, 12, 16, 12, 0);
  EXPECT_FALSE(in_session(noon, SessionDef::make("Flat", "09:30", "09:30", ny)));
  EXPECT_FALSE(in_session(noon, SessionDef::make("Typo", "09:30", "16:00", "America/NewYork")));
  EXPECT_FALSE(in_session(noon, SessionDef::make("Late", "25:00", "16:00", ny)));
  EXPECT_TRUE(in_session(noon, SessionDef::make("Spaced", " 9:30 ", "16: 00", ny)));
}

TEST(Sessions, EntryHour) {
  const auto ny = *core::ExchangeTz::find("America/New_York");
  const auto tokyo = *core::ExchangeTz::find("Asia/Tokyo");
  // Half a second past midnight in New York is 05:00:00.5 UTC in December, which is 14:00:00.5 in
  // Tokyo.
  const core::Timestamp half_past_midnight = local("America/New_York", 2026, 12, 16, 0, 0, 0, 500'000'000);
  EXPECT_EQ(entry_hour(half_past_midnight, ny), 0u);
  EXPECT_EQ(entry_hour(half_past_midnight, tokyo), 14u);
  // One nanosecond before the epoch is 23:59:59.999999999 of the day before. Division that rounds
  // toward zero would give hour 0.
  EXPECT_EQ(entry_hour(core::Timestamp{-1}, core::ExchangeTz::utc()), 23u);  // floored toward the past
}

// The parser and the strict check disagree only on outer spaces: " 8:00" parses to 480 but fails
// the check. Both take one-digit parts and a plus sign, so "9:5" is 9 * 60 + 5 = 545.
TEST(ClockTexts, ParseAndStrictCheck) {
  struct Row {
    const char* text;
    std::optional<int> minutes;  // parse_clock_minutes
    bool strict;                 // is_hh_mm
  };
  // The empty optional means refused and is not the same as 0, which is midnight. The hour ends at
  // 23 and the minute at 59, so the largest result is 23 * 60 + 59 = 1439. A missing part, a third
  // part or a minus sign is refused, and so is an hour too large for an int, which must not wrap
  // round to a small number.
  const Row rows[] = {
      {"8:05", 485, true},         {" 23:59 ", 1439, false}, {"00:00", 0, true},      {"23:59", 1439, true},
      {"24:00", {}, false},        {"12:60", {}, false},     {"12", {}, false},       {"ab:cd", {}, false},
      {"7", {}, false},            {" 8:00", 480, false},    {"09:", {}, false},      {":30", {}, false},
      {"09:30:00", {}, false},     {"+9:30", 570, true},     {"9:5", 545, true},      {"-1:00", {}, false},
      {"99999999999:00", {}, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(parse_clock_minutes(r.text), r.minutes) << r.text;
    EXPECT_EQ(is_hh_mm(r.text), r.strict) << r.text;
  }
}

// The check takes the current settings and an update whose fields are all optional. It returns
// either the complete new settings or the text of the first fault.
TEST(SettingsUpdate, ChecksAndTexts) {
  const JournalSettings current = JournalSettings::defaults();
  auto with_band = [](double b) {
    SetSettingsInput in;
    in.breakeven_threshold = b;
    return in;
  };
  // Both limits are included, 0 and 1,000,000. An update of the band alone must carry the current
  // sessions over unchanged.
  for (double ok : {0.0, 1'000'000.0, 2.5}) {
    auto r = validate_settings_update(current, with_band(ok));
    ASSERT_TRUE(r) << ok;
    EXPECT_EQ(r->breakeven_threshold, ok);
    EXPECT_EQ(r->sessions, current.sessions);
  }
  // NaN is in the list because every ordered comparison with it is false. A check written as
  // "below 0 or above the limit" would let it through, so the rule has to ask whether the value is
  // within range.
  for (double bad : {-0.01, 1'000'000.5, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(validate_settings_update(current, with_band(bad)).error(), "the breakeven band is 0 or more") << bad;
  }
  auto with_sessions = [](std::vector<SessionDef> s) {
    SetSettingsInput in;
    in.sessions = std::move(s);
    return in;
  };
  // The name, start and end are valid here, so the zone is the only fault. The message repeats
  // both the session's name and the zone as typed.
  EXPECT_EQ(validate_settings_update(current, with_sessions({SessionDef::make("London", "08:00", "14:30", "Europe/Londn")}))
                .error(),
            "session London: Europe/Londn is not an IANA time zone (Europe/London, America/New_York, Asia/Tokyo)");
  // Each session breaks one part: a blank name, a space before the start, and seconds in the end.
  // The start " 8:00" would parse, so this shows that updates are held to the strict check.
  for (const SessionDef& bad : {SessionDef::make(" ", "08:00", "09:00", "UTC"),
                                SessionDef::make("A", " 8:00", "09:00", "UTC"),
                                SessionDef::make("A", "08:00", "09:30:00", "UTC")}) {
    EXPECT_EQ(validate_settings_update(current, with_sessions({bad})).error(),
              "a session has a name and HH:MM start and end");
  }
  // The first bad session in list order decides.
  EXPECT_EQ(validate_settings_update(current, with_sessions({SessionDef::make("A", "08:00", "09:00", "Nowhere/X"),
                                                              SessionDef::make("", "08:00", "09:00", "UTC")}))
                .error(),
            "session A: Nowhere/X is not an IANA time zone (Europe/London, America/New_York, Asia/Tokyo)");
  // An empty list is a real value and removes all sessions, while an update without the field
  // keeps them, as the last line shows.
  auto empty = validate_settings_update(current, with_sessions({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->sessions.empty());
  EXPECT_EQ(validate_settings_update(current, SetSettingsInput{}).value(), current);
}

// Reading an update and checking it are separate steps, so these rows cover only shape and type.
TEST(SettingsRecords, ReadersAndSchema) {
  // Unknown keys are refused on the update itself but skipped inside a session: `band` fails and
  // `color` does not. A session given as an array needs exactly four values, so both three and
  // five are refused, each with its own message.
  check_value_reads<SetSettingsInput>({
      {R"({"sessions":[{"name":"A","start":"1:00","end":"2:00","timezone":"UTC","color":"red"}]})", kOk},
      {R"({"sessions":[["A","1:00","2:00"]]})", "invalid length 3, expected struct SessionDef with 4 elements"},
      {R"({"sessions":[["A","1:00","2:00","UTC","x"]]})", "invalid length 5, expected fewer elements in array"},
      {R"({"breakevenThreshold":"3"})", R"(invalid type: string "3", expected f64)"},
      {R"({"band":3})", "unknown field `band`, expected `breakevenThreshold` or `sessions`"},
      {"[]", kOk},
  });
  // The stored record is stricter about missing parts than the update: both fields are required,
  // in the object and in the array form. A whole 3 is accepted for the f64 band.
  check_reads<JournalSettings>({
      {R"({"breakevenThreshold":3})", "missing field `sessions`"},
      {R"({"breakevenThreshold":3,"sessions":[],"sessions":[]})", "duplicate field `sessions`"},
      {R"([3,[]])", kOk},
      {R"([3])", "invalid length 1, expected struct JournalSettings with 2 elements"},
  });
  // This fixes the default band, the four sessions and their order, so any change to the defaults
  // shows up here. New York's 16:00 end is also the start of After hours, and 18:00 ends After
  // hours and starts Asia.
  EXPECT_EQ(json::to_text(JournalSettings::defaults()),
            R"({"breakevenThreshold":3.0,"sessions":[{"name":"Asia","start":"18:00","end":"03:00",)"
            R"("timezone":"America/New_York"},{"name":"London","start":"08:00","end":"14:30","timezone":)"
            R"("Europe/London"},{"name":"New York","start":"09:30","end":"16:00","timezone":"America/New_York"},)"
            R"({"name":"After hours","start":"16:00","end":"18:00","timezone":"America/New_York"}]})");
  const json::Value schema = json::schema_document<SetSettingsInput>(json::Direction::input);
  EXPECT_FALSE(schema.as_object().find("additionalProperties")->as_bool());
  // The null default agrees with the update check, where a field left out keeps its current value.
  EXPECT_TRUE(schema.as_object()
                  .find("properties")
                  ->as_object()
                  .find("breakevenThreshold")
                  ->as_object()
                  .find("default")
                  ->is_null());
}

}  // namespace
}  // namespace corvane::journal
