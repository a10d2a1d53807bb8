// The messages of the indicators topics as the bus sends them: compact text, every member
// in declared order, packed columns of little-endian doubles in base64.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/json/json.hpp"
#include "indicators/series/series_publisher.hpp"
#include "indicators/series_message.hpp"
#include "script/script_error.hpp"

namespace corvane::indicators {
namespace {

// NaN marks a bar without a value. It never compares equal to itself, so the tests check it with
// std::isnan or compare only the part of a vector that has none.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The doubles a packed text holds.
std::vector<double> unpack(const json::Value& packed) {
  // A text that fails to decode, or whose length is no whole number of doubles, records a failure
  // without stopping the test. The result is then empty or drops the odd trailing bytes.
  auto bytes = core::b64_decode(packed.as_string());
  EXPECT_TRUE(bytes && bytes->size() % 8 == 0);
  std::vector<double> out(bytes ? bytes->size() / 8 : 0);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint64_t bits = 0;
    // The highest byte is taken first and shifted up by the seven after it, so the result doesn't
    // depend on the host's byte order. Bytes 00 00 00 00 00 00 F0 3F give 0x3FF0000000000000,
    // which is 1.0.
    for (int b = 7; b >= 0; --b) bits = (bits << 8) | (*bytes)[8 * i + static_cast<std::size_t>(b)];
    out[i] = std::bit_cast<double>(bits);
  }
  return out;
}

// Only the identifying members are set, and the rest keep their defaults, so a test changes just
// what it is about. The instrument literal must parse, because the result is dereferenced
// directly.
SeriesMessage bare_message() {
  SeriesMessage m;
  m.indicator = "rsi";
  m.instrument = *core::InstrumentId::parse("NQZ6.CME");
  m.tf = core::Timeframe{5, core::TimeUnit::minutes};
  m.rev = 7;
  m.provider = "rithmic";
  return m;
}

TEST(SeriesMessage, EveryMemberEveryTime) {
  const SeriesMessage m = bare_message();
  // Unset members are written out as null, "" or [] rather than left out, so a reader finds the
  // same keys in every message. An unset replaces means the whole series.
  EXPECT_EQ(m.serialize(),
            R"({"indicator":"rsi","version":null,"instrument":"NQZ6.CME","tf":"5m","rev":7,"replaces":{"kind":"all"},)"
            R"("time":"","columns":[],"objects":null,"aggressorSource":null,"loaded":null,"filling":false,)"
            R"("error":null,"provider":"rithmic","computeMs":0.0})");

  SeriesMessage full = bare_message();
  full.version = 3;
  full.indicator = "ci_1";
  full.replaces = ReplaceSpan{core::Timestamp{10}, core::Timestamp{20}};
  // Two ways to a null column: one holds no values at all, the other holds nothing but NaN.
  full.columns = {SeriesColumn{"rsi", {}}, SeriesColumn{"ma", PackedValues{{kNaN, kNaN}}}};
  // Present but empty objects print three empty lists, which differs from the null of a message
  // that says nothing about objects.
  full.objects = protocol::IndicatorObjects{};
  full.aggressor_source = core::AggressorSource::replay_mapped;
  full.loaded = market::PrintsLoaded{5, 4, true};
  full.filling = true;
  full.error = SeriesError{"ReferenceError: x is not defined", std::nullopt};
  // JSON has no infinity, so a compute time that isn't finite has to come out as null.
  full.compute_ms = std::numeric_limits<double>::infinity();
  EXPECT_EQ(full.serialize(),
            R"({"indicator":"ci_1","version":3,"instrument":"NQZ6.CME","tf":"5m","rev":7,)"
            R"("replaces":{"kind":"span","from":10,"to":20},"time":"",)"
            R"("columns":[{"key":"rsi","values":null},{"key":"ma","values":null}],)"
            R"("objects":{"lines":[],"labels":[],"boxes":[]},"aggressorSource":"replay_mapped",)"
            R"("loaded":{"sessions":5,"held":4,"refused":true},"filling":true,)"
            R"("error":{"message":"ReferenceError: x is not defined","line":null},"provider":"rithmic","computeMs":null})");
  full.error->line = 12;
  // The closing brace in the searched text shows that line is the last member of the error and
  // that the number ends after 12.
  EXPECT_NE(full.serialize().find(R"("line":12})"), std::string::npos);
}

TEST(SeriesMessage, ColumnsArePackedDoubles) {
  SeriesMessage m = bare_message();
  // Times are held in nanoseconds and packed as whole milliseconds, halves going away from zero:
  // 1'499'999 gives 1, 1'500'000 gives 2 and -1'500'000 gives -2. The last one loses its 456'789
  // nanoseconds.
  m.time.times = {core::Timestamp{1'499'999}, core::Timestamp{1'500'000}, core::Timestamp{2'500'000},
                  core::Timestamp{-1'500'000}, core::Timestamp{-1'499'999},
                  core::Timestamp{1'797'206'400'123'456'789}};
  // One value for each of the six times. A column with at least one number keeps its NaN entries
  // in place, so values stay aligned with the times; the second column, all NaN, becomes null.
  m.columns = {SeriesColumn{"rsi", PackedValues{{kNaN, kNaN, 50, 61.25, -0.0, std::numeric_limits<double>::infinity()}}},
               SeriesColumn{"ma", PackedValues{std::vector<double>(6, kNaN)}}};
  const std::string text = m.serialize();
  const auto v = json::parse(text);
  // The parsed value is dereferenced below, so the test has to stop here if the text isn't valid
  // JSON.
  ASSERT_TRUE(v) << text;
  EXPECT_EQ(unpack(*v->find("time")), (std::vector<double>{1, 2, 3, -2, -1, 1'797'206'400'123}));
  const auto& columns = v->find("columns")->as_array();
  const std::vector<double> rsi = unpack(*columns[0].find("values"));
  // The fixed indexes below rely on this size, hence an assertion that ends the test.
  ASSERT_EQ(rsi.size(), 6u);
  EXPECT_TRUE(std::isnan(rsi[0]) && std::isnan(rsi[1]));
  EXPECT_EQ(std::vector<double>(rsi.begin() + 2, rsi.end()),
            (std::vector<double>{50, 61.25, -0.0, std::numeric_limits<double>::infinity()}));
  // -0.0 equals 0.0, so the vector comparison above would pass even if the sign were lost. The
  // sign bit is checked on its own.
  EXPECT_TRUE(std::signbit(rsi[4]));
  EXPECT_TRUE(columns[1].find("values")->is_null());
  // Little-endian, standard alphabet, padded: 1.0 is 00 00 00 00 00 00 F0 3F.
  SeriesMessage one = bare_message();
  // Eight bytes make twelve base64 characters with one padding sign: the six zero bytes become
  // AAAAAAAA, and F0 3F becomes 8D8=.
  one.columns = {SeriesColumn{"x", PackedValues{{1.0}}}};
  EXPECT_NE(one.serialize().find(R"({"key":"x","values":"AAAAAAAA8D8="})"), std::string::npos);
  // The same text as a value tree, for callers that want one.
  EXPECT_EQ(json::print(*json::parse(text)), json::print(json::to_value(m)));
}

// The bus text is written straight from the update, with the parts that stay the same for
// a series kept per thread: every message of a run is byte for byte its record's text,
// whatever the message before it was, and whatever changed under the same series key.
TEST(SeriesMessage, TheBusTextOfEachUpdateIsItsRecordsText) {
  auto payload = [](SeriesPayload::Replaces replaces, std::vector<std::int64_t> times,
                    std::vector<std::pair<std::string, std::vector<double>>> columns) {
    auto p = std::make_shared<SeriesPayload>();
    p->replaces = replaces;
    // The span's ends are read from the first and last time, so this must come before times is
    // moved from, and callers pass times in ascending order. Without times both ends are 0.
    p->from = times.empty() ? 0 : times.front();
    p->to = times.empty() ? 0 : times.back();
    p->times = std::move(times);
    p->columns = std::move(columns);
    p->compute_ms = 0.25;
    return p;
  };
  using R = SeriesPayload::Replaces;
  const core::Timeframe tf{5, core::TimeUnit::minutes};
  // The three columns cover the cases of a packed column: all numbers, NaN before a number, and
  // NaN only.
  auto rich = payload(R::span, {60'000'000'000, 120'000'000'000},
                      {{"hist", {1, 2}}, {"macd", {kNaN, 3}}, {"signal", {kNaN, kNaN}}});
  protocol::IndicatorObjects drawn;
  drawn.labels.push_back(protocol::IndicatorLabelObject{});
  rich->objects = std::make_shared<const ObjectsResult>(ObjectsResult::make(drawn, {}));
  rich->coverage = PrintCoverage{3, 2, 1, 0, true};
  rich->error = script::TimeoutFailure{500, 7};
  // Each of the members a message mostly leaves empty, alone.
  auto only = [&](auto set) {
    // Each call builds a payload of its own, so what one setter changes can't show up in another
    // case.
    auto p = payload(R::span, {60'000'000'000}, {{"ma", {21000.25}}});
    set(*p);
    return p;
  };
  auto filling = only([](SeriesPayload& p) { p.coverage.filling = true; });
  auto source = only([](SeriesPayload& p) { p.coverage.aggressor_source = 2; });
  auto loaded = only([](SeriesPayload& p) { p.coverage = PrintCoverage{1, 0, 0, 255, false}; });
  auto failed = only([](SeriesPayload& p) { p.error = script::InvalidFailure{"compute must be a function"}; });
  auto empty_objects = only([](SeriesPayload& p) {
    p.objects = std::make_shared<const ObjectsResult>(ObjectsResult::make({}, {}));
  });
  auto odd_numbers = only([](SeriesPayload& p) {
    p.compute_ms = std::numeric_limits<double>::infinity();
    // The ends are set apart from the times here, to the widest integers the text can need: a sign
    // and 19 digits for the minimum.
    p.from = std::numeric_limits<std::int64_t>::min();
    p.to = std::numeric_limits<std::int64_t>::max();
  });
  // A whole series longer than the packer's block, and a column key that needs escaping.
  std::vector<std::int64_t> long_times(1000);
  std::vector<double> long_values(1000);
  for (std::size_t i = 0; i < long_times.size(); ++i) {
    // The extra 499'999 nanoseconds stay below half a millisecond, so every time rounds down to
    // its full minute: entry 1 is 60'000'499'999 and packs as 60'000.
    long_times[i] = static_cast<std::int64_t>(i) * 60'000'000'000 + 499'999;
    // Every third value is NaN, starting with the first. Most of the others are sevenths with no
    // exact binary form, which fills the low bytes that round numbers would leave zero.
    long_values[i] = i % 3 == 0 ? kNaN : static_cast<double>(i) / 7;
  }
  auto whole = payload(R::all, long_times, {{"a\"b\n", long_values}, {"ma", std::vector<double>(1000, kNaN)}});
  // Sent later under the key that first carried the long series, with other column names, so
  // column keys remembered from that series would show up as a wrong text.
  auto renamed = payload(R::span, {60'000'000'000}, {{"signal", {1}}, {"hist", {2}}});

  // The instrument and provider stand beside the update because both functions under test take
  // them as separate arguments. The label is used only in failure traces.
  struct Case {
    const char* what;
    std::string instrument, provider;
    SeriesUpdate update;
  };
  // The order matters: keys such as series:c come back after other series and then with a changed
  // instrument or provider. "another instrument" sends the same payload as "filling alone", so a
  // stale fixed part would be the reason for a difference.
  const std::vector<Case> run = {
      {"objects, coverage and error", "NQZ6.CME", "rithmic", {"series:a", "ci_1", 4, tf, rich, 9}},
      {"no payload", "NQZ6.CME", "rithmic", {"series:b", "sma", std::nullopt, tf, nullptr, 1}},
      {"whole, one bar", "NQZ6.CME", "rithmic",
       {"series:c", "ema", std::nullopt, tf, payload(R::all, {60'000'000'000}, {{"ma", {21000.25}}}), 2}},
      {"empty span", "NQZ6.CME", "rithmic", {"series:a", "ci_1", 4, tf, payload(R::span, {}, {}), 10}},
      {"filling alone", "NQZ6.CME", "rithmic", {"series:c", "ema", std::nullopt, tf, filling, 3}},
      {"aggressor source alone", "NQZ6.CME", "rithmic", {"series:c", "ema", std::nullopt, tf, source, 4}},
      {"loaded alone", "NQZ6.CME", "rithmic", {"series:c", "ema", std::nullopt, tf, loaded, 5}},
      {"error alone", "NQZ6.CME", "rithmic", {"series:c", "ema", std::nullopt, tf, failed, 6}},
      {"objects cleared", "NQZ6.CME", "rithmic", {"series:c", "ema", std::nullopt, tf, empty_objects, 7}},
      {"extreme numbers", "NQZ6.CME", "rithmic", {"series:c", "ema", std::nullopt, tf, odd_numbers, 8}},
      {"whole, long", "NQZ6.CME", "rithmic", {"series:d", "macd", std::nullopt, tf, whole, 1}},
      // The same series keys with their fixed parts changed.
      {"another instrument", "ESZ6.CME", "rithmic", {"series:c", "ema", std::nullopt, tf, filling, 9}},
      {"another provider", "ESZ6.CME", "rithmic-2", {"series:c", "ema", std::nullopt, tf, filling, 10}},
      {"another version", "NQZ6.CME", "rithmic", {"series:a", "ci_1", 5, tf, rich, 11}},
      {"another timeframe", "NQZ6.CME", "rithmic",
       {"series:a", "ci_1", 5, core::Timeframe{1, core::TimeUnit::hours}, rich, 12}},
      {"another indicator", "NQZ6.CME", "rithmic", {"series:a", "ci_\"2", std::nullopt, tf, rich, 13}},
      {"other column keys", "NQZ6.CME", "rithmic", {"series:d", "macd", std::nullopt, tf, renamed, 2}},
      {"not an instrument", "nonsense", "", {"series:d", "macd", std::nullopt, tf, renamed, 3}},
  };
  // The second pass starts with whatever the first left behind. series:a, for example, last went
  // out as ci_"2 without a version and now returns as ci_1 with version 4.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : run) {
      SCOPED_TRACE(std::string(c.what) + (pass ? ", again" : ""));
      // Both sides get the same arguments, one writing text directly and the other building the
      // record first. This shows only that they agree; the record's own text is pinned by the
      // tests above.
      EXPECT_EQ(series_message_text(c.instrument, c.provider, c.update),
                series_message(c.instrument, c.provider, c.update).serialize());
    }
  }
}

TEST(SeriesMessage, PackedMillisRoundHalvesAwayFromZero) {
  // The limits of the 64-bit range are included because adding half a millisecond before dividing
  // would overflow there. The maximum ends in 775'807 nanoseconds, more than half, so it rounds up
  // to 9'223'372'036'855.
  for (const auto& [ns, ms] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {0, 0}, {499'999, 0}, {500'000, 1}, {1'499'999, 1}, {1'500'000, 2}, {2'500'000, 3}, {-500'000, -1},
           {-499'999, 0}, {std::numeric_limits<std::int64_t>::max(), 9'223'372'036'855},
           {std::numeric_limits<std::int64_t>::min(), -9'223'372'036'855}}) {
    EXPECT_EQ(packed_millis(core::Timestamp{ns}), ms) << ns;
  }
}

TEST(CatalogMessage, AnObjectWithTheCustomList) {
  // An empty catalog still carries its list, as [] and not as null.
  EXPECT_EQ(CatalogMessage{}.serialize(), R"({"custom":[]})");
  CatalogMessage one;
  one.custom.push_back(CustomIndicator{.id = "ci_1", .version = 1, .latest = 1, .created_by = "user"});
  const std::string text = one.serialize();
  // The first 45 characters end just before the value of latest. Together with the tail checked
  // below, this pins the order at both ends and leaves the members between them open.
  EXPECT_EQ(text.substr(0, 45), R"({"custom":[{"id":"ci_1","version":1,"latest":)");
  EXPECT_NE(text.find(R"("description":null,"createdAt":0,"updatedAt":0,"createdBy":"user"}]})"), std::string::npos);
}

}  // namespace
}  // namespace corvane::indicators
