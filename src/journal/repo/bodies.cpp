/*
 * Declares how the journal's stored bodies map to JSON, and looks up a trade's notes. Each
 * json_decl overload pairs the members of one struct with their JSON keys in a static record built
 * on the first call and shared afterwards. The repository's JSON reads and writes of these types
 * depend on the records, so a changed key no longer matches the rows already stored.
 */
#include "journal/repo/bodies.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

std::optional<std::string_view> trade_notes(const std::map<std::string, TradeMeta, std::less<>>& meta,
                                            std::string_view trade_id) {
  // The map's transparent std::less<> lets the string_view be looked up without building a
  // std::string.
  const auto it = meta.find(trade_id);
  if (it == meta.end()) return std::nullopt;
  // The view points into the map's own string, so it holds only until that entry is changed or
  // erased. A stored meta with no notes gives an empty view, which differs from the nullopt of a
  // trade without meta.
  return std::string_view(it->second.notes);
}

const json::Record& json_decl(json::Tag<JournalFill>) {
  using F = JournalFill;
  // No field here is marked defaulted, unlike in the three records below.
  static const json::Record r = json::record<F>("JournalFill", "A fill as the journal keeps it.")
                                    .field("fill", &F::fill, "The fill.")
                                    .field("seq", &F::seq, "Order among the fills of one instant.")
                                    .field("origin", &F::origin, "Where it came from.")
                                    .field("importId", &F::import_id, "The import that brought it.")
                                    .field("role", &F::role, "The role of the order it filled, when known.")
                                    .field("stop", &F::stop, "The stop price that came with it.")
                                    .field("target", &F::target, "The target price that came with it.")
                                    .field("reportedPnl", &F::reported_pnl, "The platform's own P&L for it.");
  return r;
}

const json::Record& json_decl(json::Tag<Excursion>) {
  using E = Excursion;
  // closedAt records which exit the numbers belong to, so a kept excursion can be told apart from
  // one for a later exit time.
  static const json::Record r = json::record<E>("Excursion", "A trade's kept excursion.")
                                    .field("mae", &E::mae, "Largest move against it, money.").defaulted()
                                    .field("mfe", &E::mfe, "Largest move in its favour, money.").defaulted()
                                    .field("maePrice", &E::mae_price, "Price of the largest adverse move.").defaulted()
                                    .field("mfePrice", &E::mfe_price, "Price of the largest favourable move.").defaulted()
                                    .field("bars", &E::bars, "Bars it was worked out from.").defaulted()
                                    .field("closedAt", &E::closed_at, "The exit time it was worked out for.").defaulted()
                                    .field("basis", &E::basis, "What it was worked out from.").defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<TradeMeta>) {
  using M = TradeMeta;
  // Each field is defaulted, so a body written before one of them was declared can still be read.
  static const json::Record r =
      json::record<M>("TradeMeta", "What the trader added to a trade.")
          .field("notes", &M::notes, "Notes (Markdown).").defaulted()
          .field("setupId", &M::setup_id, "Setup id.").defaulted()
          .field("rating", &M::rating, "Rating.").defaulted()
          .field("reviewed", &M::reviewed, "Reviewed.").defaulted()
          .field("emotion", &M::emotion, "Mood.").defaulted()
          .field("exitReason", &M::exit_reason, "Exit reason.").defaulted()
          .field("stopPrice", &M::stop_price, "Planned stop.").defaulted()
          .field("targetPrice", &M::target_price, "Planned target.").defaulted()
          .field("excursion", &M::excursion, "The kept excursion.").defaulted()
          .field("excursionMissing", &M::excursion_missing, "No bars came for the trade.").defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<SetupBody>) {
  using S = SetupBody;
  // The defaults given for color and active repeat the member initialisers of SetupBody. The two
  // must stay equal, or a setup read from a body without the key would differ from a newly made
  // one: a body without "active" reads as active.
  static const json::Record r =
      json::record<S>("SetupBody", "A setup as stored.")
          .field("name", &S::name, "Name.").defaulted()
          .field("description", &S::description, "What it is.").defaulted()
          .field("color", &S::color, "Colour.").defaulted(std::string(kDefaultSetupColor))
          .field("entryCriteria", &S::entry_criteria, "When to enter.").defaulted()
          .field("exitRules", &S::exit_rules, "How to exit.").defaulted()
          .field("rules", &S::rules, "Rules checked per trade.").defaulted()
          .field("active", &S::active, "Shown for new trades.").defaulted(true)
          .field("studyId", &S::study_id, "The research study it trades.").defaulted();
  return r;
}

}  // namespace corvane::journal
