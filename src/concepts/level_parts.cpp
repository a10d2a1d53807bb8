/*
 * Turns daily bars and profile prices into level records, and joins up to four optional parts into
 * one update or an error. `prior_day_levels` fills its records itself, while `vp_level_records`
 * picks name pieces by kind and passes them to `fill_concept_level`. `compose_concept_levels` and
 * `ConceptParts::same_levels` walk the parts in the same fixed order, so a new part has to be
 * added to both lists, or changes in it would go unnoticed or its levels unsent.
 */
#include "concepts/level_parts.hpp"

#include <fmt/format.h>

#include "concepts/concept_levels.hpp"
#include "concepts/concept_messages.hpp"

namespace corvane::concepts {
namespace {

// The members are views that own no text, so whatever `names_of` puts in them must outlive the use
// in `vp_level_records`.
struct KindNames {
  std::string_view field_prefix;
  std::string_view label_prefix;
  std::string_view suffix;
};

// The switch has no default, which lets a compiler warn when a new kind lacks a case. The return
// after it is reached only by a value outside the enumerators and gives the same bare names as
// `session`.
KindNames names_of(ProfileLevelKind kind) {
  switch (kind) {
    case ProfileLevelKind::session: return {"", "", ""};
    case ProfileLevelKind::prior: return {"p", "Prior ", ""};
    case ProfileLevelKind::composite: return {"c", "Composite ", text::kFiveSessions};
    case ProfileLevelKind::week: return {"w", "Week ", ""};
    case ProfileLevelKind::prior_week: return {"pw", "Prior week ", ""};
    case ProfileLevelKind::month: return {"m", "Month ", ""};
    case ProfileLevelKind::prior_month: return {"pm", "Prior month ", ""};
  }
  return {"", "", ""};
}

}  // namespace

std::optional<ConceptPart> prior_day_levels(const core::InstrumentId& instrument, std::span<const core::Bar> daily,
                                            bool newest_forming) {
  // Bars are taken as oldest first. With three bars and the newest forming, `skip` is 1 and index
  // 3 - 1 - 1 = 1 is used. The size test also keeps the unsigned subtraction from wrapping: a
  // single bar that still forms gives no part.
  const std::size_t skip = newest_forming ? 1 : 0;
  if (daily.size() <= skip) return std::nullopt;
  const auto& bar = daily[daily.size() - 1 - skip];
  ConceptPart part;
  part.as_of = bar.t;
  // `price` refers into the caller's bar, so rows are only good while `daily` is.
  struct Row {
    const char* field;
    const char* label;
    const char* short_label;
    const core::Price& price;
  };
  const Row rows[] = {{"pdh", "Prior high", "PDH", bar.h}, {"pdl", "Prior low", "PDL", bar.l},
                      {"pdc", "Prior close", "PDC", bar.c}};
  for (const auto& r : rows) {
    core::Level l;
    l.key = std::string(kConceptKeyPrefix) + r.field;
    l.instrument = instrument;
    l.label = r.label;
    l.short_tag = r.short_label;
    l.group = "pd";
    l.price = r.price;
    l.source.vendor = "Corvane";
    l.source.package = "Concepts";
    l.source.field = r.field;
    l.source.basis = std::string(instrument.symbol());
    l.source.as_of = bar.t;
    part.levels.push_back(std::move(l));
  }
  return part;
}

std::vector<core::Level> vp_level_records(ProfileLevelKind kind, const core::InstrumentId& instrument,
                                          const core::Price& poc, const core::Price& vah, const core::Price& val,
                                          core::Timestamp as_of, bool recorded_part) {
  const auto names = names_of(kind);
  std::string suffix(names.suffix);
  // The mark is added after the kind's own suffix, so a composite with a gap carries both texts.
  if (recorded_part) suffix += text::kRecordedPart;
  const ProfileLevelValue values[] = {{"poc", "POC", poc}, {"vah", "VAH", vah}, {"val", "VAL", val}};
  std::vector<core::Level> out;
  out.reserve(3);
  fill_concept_level(out, instrument, names.field_prefix, names.label_prefix, suffix, as_of, values);
  return out;
}

std::expected<protocol::LevelsUpdate, market::MarketError> compose_concept_levels(const core::InstrumentId& instrument,
                                                                                  const ConceptParts& parts) {
  protocol::LevelsUpdate update;
  update.instrument = instrument;
  update.provider = std::string(kConceptsProvider);
  bool any = false;
  for (const auto* part : {&parts.prior_day, &parts.sessions, &parts.periods, &parts.initial_balance}) {
    if (!*part) continue;
    // The first present part sets the time unconditionally, so the default value of `update.as_of`
    // never competes; later parts can only raise it. Times of 100, 300 and 200 give 300.
    if (!any || (*part)->as_of > update.as_of) update.as_of = (*part)->as_of;
    any = true;
    update.levels.insert(update.levels.end(), (*part)->levels.begin(), (*part)->levels.end());
  }
  // `any` records that a part is present, not that it has levels: a present but empty part yields
  // an update without levels instead of this error.
  if (!any)
    return std::unexpected(market::MarketError::unavailable(fmt::format(fmt::runtime(text::kNoCompletedSession),
                                                                        instrument.str())));
  return update;
}

bool ConceptParts::same_levels(const ConceptParts& a, const ConceptParts& b) {
  const auto as_of = [](const std::optional<ConceptPart>& part) {
    return part ? std::optional<core::Timestamp>(part->as_of) : std::nullopt;
  };
  // Compared as optionals: two absent prior days are equal, and an absent one differs from any
  // present one.
  if (as_of(a.prior_day) != as_of(b.prior_day)) return false;
  // Flattens to pointers into `a` and `b`, which avoids copying levels. Part boundaries are lost,
  // so only the overall sequence counts; the same levels in another order are a change.
  const auto flat = [](const ConceptParts& parts) {
    std::vector<const core::Level*> out;
    for (const auto* part : {&parts.prior_day, &parts.sessions, &parts.periods, &parts.initial_balance})
      if (*part)
        for (const auto& level : (*part)->levels) out.push_back(&level);
    return out;
  };
  const auto left = flat(a);
  const auto right = flat(b);
  // Must come before the loop, which indexes both lists by the length of the left one.
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    // Price compares by value; an absent price equals only an absent one.
    if (left[i]->key != right[i]->key || left[i]->label != right[i]->label || left[i]->price != right[i]->price)
      return false;
  }
  return true;
}

}  // namespace corvane::concepts
