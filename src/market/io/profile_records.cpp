/*
 * Lays out the volume profile answer as three nested JSON records: the tool's answer holds a list
 * of profiles, and each profile may hold a market profile built from the same prints. What applies
 * to every profile, such as the column names and the value area percentage, sits once in the outer
 * record, while gaps, totals and rows belong to a single profile. Each table is built on the first
 * call to its json_decl and shared afterwards, and the chained order of the fields is the order of
 * the keys.
 */
#include "market/io/profile_records.hpp"

#include "core/value_codecs.hpp"

namespace corvane::market {

namespace json = core::json;

// Must match the layout of a profile row, `[price, volume, buyVolume, sellVolume]`, value for
// value. There is no delta column: a reader subtracts index 3 from index 2.
std::vector<std::string> profile_columns() { return {"price", "volume", "buyVolume", "sellVolume"}; }

// These levels count time, not volume, so they can differ from the profile's own `poc`, `vah` and
// `val`. A row that traded 500 in one bracket can be the volume point of control while a row that
// traded 50 spread over six brackets is the one here. The initial balance is a fixed hour whatever
// `minutes` is; with 30-minute brackets an hour has the length of two.
const json::Record& json_decl(json::Tag<TpoOutput>) {
  static const json::Record r =
      json::record<TpoOutput>("TpoOutput", "The same prints counted in time (Market Profile).")
          .field("minutes", &TpoOutput::minutes, "Minutes each bracket covers.")
          .field("brackets", &TpoOutput::brackets, "Brackets `[start, letter, low, high]`, oldest first.")
          .field("poc", &TpoOutput::poc, "TPO point of control: the row the most brackets traded in.")
          .field("vah", &TpoOutput::vah, "TPO value area high.")
          .field("val", &TpoOutput::val, "TPO value area low.")
          .field("ibFrom", &TpoOutput::ib_from, "Start of the initial balance (the first hour from the regular open).")
          .field("ibHigh", &TpoOutput::ib_high, "Initial balance high.")
          .field("ibLow", &TpoOutput::ib_low, "Initial balance low.");
  return r;
}

// `volume` can exceed the sum of the two sides, because prints without a side count only there.
// With 600 bought, 350 sold and 50 without a side, `volume` is 1000 and `delta` is 250. The price
// levels and print times are optional in the struct, so a profile without prints can leave them
// null instead of showing a false zero. Because `to` is exclusive, a print stamped exactly `to`
// lies outside the span.
const json::Record& json_decl(json::Tag<ProfileOutput>) {
  static const json::Record r =
      json::record<ProfileOutput>("ProfileOutput", "One volume profile.")
          .field("from", &ProfileOutput::from, "Start of the span.")
          .field("to", &ProfileOutput::to, "End of the span (exclusive).")
          .field("sessionEnd", &ProfileOutput::session_end, "The period's scheduled end (period modes).")
          .field("tradeDate", &ProfileOutput::trade_date,
                 "The session's trade date, the day, or the first trade date of the week or month.")
          .field("row", &ProfileOutput::row, "Row height in price units.")
          .field("poc", &ProfileOutput::poc, "Floor of the row with the most volume.")
          .field("vah", &ProfileOutput::vah, "Value area high.")
          .field("val", &ProfileOutput::val, "Value area low.")
          .field("valueAreaVolume", &ProfileOutput::value_area_volume, "Volume inside the value area.")
          .field("volume", &ProfileOutput::volume, "Total volume, prints without a side included.")
          .field("buyVolume", &ProfileOutput::buy_volume, "Volume of buyers lifting the offer.")
          .field("sellVolume", &ProfileOutput::sell_volume, "Volume of sellers hitting the bid.")
          .field("delta", &ProfileOutput::delta, "Buy volume minus sell volume.")
          .field("high", &ProfileOutput::high, "Highest traded price.")
          .field("low", &ProfileOutput::low, "Lowest traded price.")
          .field("tpo", &ProfileOutput::tpo, "The market profile, when `tpoMinutes` was given.")
          .skip_if_none()
          .field("prints", &ProfileOutput::prints, "Prints counted.")
          .field("firstPrint", &ProfileOutput::first_print, "Time of the first print.")
          .field("lastPrint", &ProfileOutput::last_print, "Time of the last print.")
          .field("gaps", &ProfileOutput::gaps,
                 "Spans of session time in the profile with no saved or recorded prints: missing history, not a "
                 "quiet market.")
          .field("rows", &ProfileOutput::rows, "Rows `[price, volume, buyVolume, sellVolume]`, lowest price first.");
  return r;
}

// `filling` is one flag for the whole answer although `gaps` are kept per profile, so it does not
// tell which profile will change when the caller asks again. `valueAreaPercent` is a percentage,
// 70 and not 0.7. `columns` is stated once and holds for the rows of every profile in the list.
const json::Record& json_decl(json::Tag<VolumeProfileOutput>) {
  static const json::Record r =
      json::record<VolumeProfileOutput>("VolumeProfileOutput", "`market.get_volume_profile` output.")
          .field("instrument", &VolumeProfileOutput::instrument, "Resolved instrument.")
          .field("priceDecimals", &VolumeProfileOutput::price_decimals, "Decimals to render prices with.")
          .field("mode", &VolumeProfileOutput::mode, "The profile mode answered.")
          .field("period", &VolumeProfileOutput::period,
                 "The period each profile covers or the composite merged; null for `range`.")
          .field("valueAreaPercent", &VolumeProfileOutput::value_area_percent,
                 "Share of the volume in each value area, in percent.")
          .field("columns", &VolumeProfileOutput::columns, "Column order of each profile's `rows`.")
          .field("profiles", &VolumeProfileOutput::profiles, "Profiles, oldest first.")
          .field("filling", &VolumeProfileOutput::filling,
                 "The connection's tick replay is still being asked for some of the profiles' gaps: ask again "
                 "shortly.")
          .field("loaded", &VolumeProfileOutput::loaded, "How much of the days to load the answer holds.")
          .field("aggressorSource", &VolumeProfileOutput::aggressor_source,
                 "Where the buy/sell split came from; null when no print was read.")
          .field("provider", &VolumeProfileOutput::provider, "Provider id.");
  // The table is a function-local static, so the reference stays good after the call and can be
  // kept by the caller.
  return r;
}

}  // namespace corvane::market
