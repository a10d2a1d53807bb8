// The prior day's levels from daily bars, the names of each volume-profile span's
// levels, and how the present parts join into one answer.
#include "concepts/level_parts.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace corvane::concepts {
namespace {

using core::ExactDecimal;
// The parse result is unwrapped unchecked, so only valid decimal text may be passed.
ExactDecimal d(const char* text) { return *core::parse_decimal_text(text); }

// Bar times are small ordinals rather than real dates; the first test turns them back into
// positions in its bar list. The open stays unset, as the prior-day levels use the high, low and
// close.
core::Bar daily(std::int64_t t, const char* h, const char* l, const char* c) {
  core::Bar b;
  b.t = core::Timestamp{t};
  b.h = d(h);
  b.l = d(l);
  b.c = d(c);
  return b;
}

const core::InstrumentId kId = *core::InstrumentId::parse("NQZ6.CME");

// The forming flag decides which bar counts: when set, the last bar belongs to a session still
// open and the one before it is used. With bars 1 and 2 that gives bar 1 while forming and bar 2
// after the close.
TEST(PriorDay, TheNewestCompletedBar) {
  const std::vector<core::Bar> bars = {daily(1, "110", "100", "105"), daily(2, "120", "108", "118")};
  struct Case {
    const char* name;
    std::span<const core::Bar> bars;
    bool forming;
    // The time of the bar the levels must come from; empty when there must be no part at all.
    std::optional<std::int64_t> bar_time;
  };
  const std::vector<Case> cases = {
      {"an open session: the bar before the last", bars, true, 1},
      {"after the close: the last bar", bars, false, 2},
      {"a single forming bar: none", std::span(bars).first(1), true, std::nullopt},
      {"a single completed bar: its own", std::span(bars).first(1), false, 1},
      {"no bar", {}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto part = prior_day_levels(kId, c.bars, c.forming);
    // Presence has to agree before anything is read, so a part that should not exist fails here
    // rather than being skipped below.
    ASSERT_EQ(part.has_value(), c.bar_time.has_value()) << c.name;
    if (!part) continue;
    EXPECT_EQ(part->as_of.ns, *c.bar_time) << c.name;
    // Bar times start at 1 and the list at 0, so the bar of time 2 is bars[1].
    const auto& bar = bars[static_cast<std::size_t>(*c.bar_time - 1)];
    ASSERT_EQ(part->levels.size(), 3u);
    EXPECT_EQ(part->levels[0].price, bar.h) << c.name;
    EXPECT_EQ(part->levels[1].price, bar.l) << c.name;
    EXPECT_EQ(part->levels[2].price, bar.c) << c.name;
  }
  const auto part = *prior_day_levels(kId, bars, false);
  const char* keys[] = {"corvane.concepts.pdh", "corvane.concepts.pdl", "corvane.concepts.pdc"};
  const char* labels[] = {"Prior high", "Prior low", "Prior close"};
  const char* shorts[] = {"PDH", "PDL", "PDC"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(part.levels[i].key, keys[i]);
    EXPECT_EQ(part.levels[i].label, labels[i]);
    EXPECT_EQ(part.levels[i].short_tag, shorts[i]);
    EXPECT_EQ(part.levels[i].group, "pd");
    // Each level carries the time of the bar it came from, here the second one.
    EXPECT_EQ(part.levels[i].source.as_of.ns, 2);
  }
}

// The three records come out as POC, VAH, VAL. Each row checks the key and short tag on the VAH
// and the label on the POC, so one row covers the naming of a span without listing all three
// levels.
TEST(ProfileLevels, EachSpanNamesItsLevels) {
  struct Case {
    ProfileLevelKind kind;
    // When set, the label gains " (recorded part)" at its end, after the composite's session
    // count; the key and short tag stay the same.
    bool recorded;
    const char* key;    // of the VAH
    const char* label;  // of the POC
    const char* short_label;
  };
  const std::vector<Case> cases = {
      {ProfileLevelKind::session, false, "corvane.concepts.vah", "POC", "VAH"},
      {ProfileLevelKind::prior, false, "corvane.concepts.pvah", "Prior POC", "pVAH"},
      {ProfileLevelKind::composite, false, "corvane.concepts.cvah", "Composite POC (5 sessions)", "cVAH"},
      {ProfileLevelKind::composite, true, "corvane.concepts.cvah", "Composite POC (5 sessions) (recorded part)",
       "cVAH"},
      {ProfileLevelKind::week, false, "corvane.concepts.wvah", "Week POC", "wVAH"},
      {ProfileLevelKind::prior_week, true, "corvane.concepts.pwvah", "Prior week POC (recorded part)", "pwVAH"},
      {ProfileLevelKind::month, false, "corvane.concepts.mvah", "Month POC", "mVAH"},
      {ProfileLevelKind::prior_month, false, "corvane.concepts.pmvah", "Prior month POC", "pmVAH"},
  };
  for (const auto& c : cases) {
    // The prices go in as POC 3, VAH 4, VAL 2, all different, so two swapped arguments would show
    // in the price checks.
    const auto levels = vp_level_records(c.kind, kId, d("3"), d("4"), d("2"), core::Timestamp{9}, c.recorded);
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[1].key, c.key);
    EXPECT_EQ(levels[0].label, c.label);
    EXPECT_EQ(levels[1].short_tag, c.short_label);
    EXPECT_EQ(levels[0].price, d("3"));
    EXPECT_EQ(levels[1].price, d("4"));
    EXPECT_EQ(levels[2].price, d("2"));
    EXPECT_EQ(levels[2].group, "vp");
  }
}

// The order of the answer is fixed by the kind of part, not by time or by the order of assignment:
// the prior day comes first although its as-of is the oldest.
TEST(ComposeLevels, PresentPartsInOrderAsOfTheLatest) {
  const auto part = [](std::int64_t as_of, const char* key) {
    ConceptPart p;
    p.as_of = core::Timestamp{as_of};
    core::Level l;
    l.key = key;
    p.levels.push_back(l);
    return p;
  };
  // The sessions part is left empty on purpose; it must be passed over without leaving a gap in
  // the levels.
  ConceptParts parts;
  parts.initial_balance = part(30, "ib");
  parts.prior_day = part(10, "pd");
  parts.periods = part(20, "periods");
  auto update = compose_concept_levels(kId, parts);
  ASSERT_TRUE(update);
  ASSERT_EQ(update->levels.size(), 3u);
  EXPECT_EQ(update->levels[0].key, "pd");
  EXPECT_EQ(update->levels[1].key, "periods");
  EXPECT_EQ(update->levels[2].key, "ib");
  // The latest of 30, 10 and 20, which here belongs to the last part in the list.
  EXPECT_EQ(update->as_of.ns, 30);
  EXPECT_EQ(update->provider, "corvane-concepts");
  EXPECT_EQ(update->instrument, kId);

  // No part at all is an error with a text for the user, not an update with an empty list.
  const auto none = compose_concept_levels(kId, ConceptParts{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, market::MarketError::Kind::unavailable);
  EXPECT_EQ(none.error().text, "no completed session of NQZ6.CME yet");
}

// The levels loop publishes only when what a subscriber sees changed.
TEST(SameLevels, OnlyVisibleChangesCount) {
  // A price of nullopt leaves the level's price unset, which is how the "a price gone" case is
  // made.
  const auto level = [](const char* key, std::optional<const char*> price, const char* label = "L") {
    core::Level l;
    l.key = key;
    l.label = label;
    if (price) l.price = core::Price(d(*price));
    return l;
  };
  const auto part = [](std::int64_t as_of, std::vector<core::Level> levels) {
    ConceptPart p;
    p.as_of = core::Timestamp{as_of};
    p.levels = std::move(levels);
    return p;
  };
  // The prior day and the sessions carry different as-of times because the comparison treats them
  // differently: a new time counts for the prior day but not for the sessions, whose as-of moves
  // on with the developing profile.
  ConceptParts base;
  base.prior_day = part(100, {level("pdh", "1.5")});
  base.sessions = part(200, {level("poc", "10")});

  struct Case {
    const char* name;
    // Edits a copy of base in place; the expected result says whether the edited copy still looks
    // the same to a subscriber.
    std::function<void(ConceptParts&)> change;
    bool same;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](ConceptParts&) {}, true},
      {"1.50 against 1.5", [&](ConceptParts& p) { p.prior_day->levels[0] = level("pdh", "1.50"); }, true},
      {"the developing profile's as-of moved", [](ConceptParts& p) { p.sessions->as_of = core::Timestamp{900}; },
       true},
      {"a short label or group changed",
       [](ConceptParts& p) {
         // Neither field takes part in the comparison, so a change confined to them would not be
         // published.
         p.sessions->levels[0].short_tag = "X";
         p.sessions->levels[0].group = "other";
       },
       true},
      {"a new prior-day bar time with the same prices",
       [](ConceptParts& p) { p.prior_day->as_of = core::Timestamp{101}; }, false},
      {"a price moved", [&](ConceptParts& p) { p.sessions->levels[0] = level("poc", "10.25"); }, false},
      {"a label changed", [&](ConceptParts& p) { p.sessions->levels[0] = level("poc", "10", "L (recorded part)"); },
       false},
      {"a price gone", [&](ConceptParts& p) { p.sessions->levels[0] = level("poc", std::nullopt); }, false},
      {"a part gone", [](ConceptParts& p) { p.sessions.reset(); }, false},
      {"a level more", [&](ConceptParts& p) { p.sessions->levels.push_back(level("vah", "11")); }, false},
      {"the same levels moved to another part",
       [&](ConceptParts& p) {
         // Moving out of an optional leaves it engaged with a hollowed part, so the reset below is
         // what really empties sessions. The case holds because the levels are compared across
         // parts, not part by part.
         p.periods = std::move(p.sessions);
         p.sessions.reset();
       },
       true},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one edit from leaking into the next.
    ConceptParts other = base;
    c.change(other);
    EXPECT_EQ(ConceptParts::same_levels(base, other), c.same) << c.name;
    // Asked both ways round, so a level found on one side only is noticed whichever side has it.
    EXPECT_EQ(ConceptParts::same_levels(other, base), c.same) << c.name;
  }
  EXPECT_TRUE(ConceptParts::same_levels(ConceptParts{}, ConceptParts{}));
}

}  // namespace
}  // namespace corvane::concepts
