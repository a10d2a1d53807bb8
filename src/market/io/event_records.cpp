/*
 * Gives the JSON form of the bar, trades, depth and footprint events, and cuts a book side down to
 * compact rows. Each declaration is a table built on first use and then shared, linking keys to
 * members of the event struct. The same tables serve reading, as in read_footprint_update, so a
 * changed key changes what is accepted as well as what is described.
 */
#include "market/io/event_records.hpp"

#include <algorithm>

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"
#include "market/provider.hpp"

namespace corvane::market {

namespace json = core::json;

// read_bar_update does not use this table but a private one with the same keys, so a change to a
// key here has to be made there too.
const json::Record& json_decl(json::Tag<BarUpdate>) {
  static const json::Record r =
      json::record<BarUpdate>("BarUpdate", "One bar of an instrument's timeframe.")
          .field("instrument", &BarUpdate::instrument, "Instrument id.")
          .field("tf", &BarUpdate::tf, "Timeframe of the bar.")
          .field("bar", &BarUpdate::bar, "The bar [t, o, h, l, c, v, bv?].")
          .field("closed", &BarUpdate::closed, "True once the bar is final.")
          .field("source", &BarUpdate::source, "Connection the bar came from.");
  return r;
}

// `seq` belongs to the last row of `trades`, as the rows run oldest first. defaulted and
// skip_if_none go together on the last two fields: the key is left out when there is no value, so
// a reader has to accept its absence.
const json::Record& json_decl(json::Tag<TradesUpdate>) {
  static const json::Record r =
      json::record<TradesUpdate>("TradesUpdate", "A batch of prints of one instrument.")
          .field("instrument", &TradesUpdate::instrument, "Instrument id.")
          .field("seq", &TradesUpdate::seq, "Sequence number of the batch's last print.")
          .field("trades", &TradesUpdate::trades, "Prints [t, price, size, side, order?], oldest first.")
          .field("aggressorSource", &TradesUpdate::aggressor_source, "Where the prints' aggressor sides came from.")
          .field("source", &TradesUpdate::source, "Connection the prints came from.")
          .field("bigTrades", &TradesUpdate::big_trades,
                 "Big trades completed with this batch (or released since the last one), each numbered by its "
                 "first print; left out when there are none.")
          .defaulted()
          .skip_if_none()
          .field("segment", &TradesUpdate::segment, "The recording the prints belong to.")
          .defaulted()
          .skip_if_none();
  return r;
}

// The kind decides how the levels are to be taken. With a bid of 7 at 100.25 in the book, a delta
// row [100.25, 0] removes that price, while a delta that does not list 100.25 leaves the 7 in
// place. A snapshot stands for the whole book, so a price it does not list is gone.
const json::Enum& json_decl(json::Tag<DepthUpdateKind>) {
  static const json::Enum e =
      json::enumeration<DepthUpdateKind>("DepthUpdateKind", "What a depth event carries.")
          .word(DepthUpdateKind::snapshot, "snapshot", "The whole book of both sides.")
          .word(DepthUpdateKind::delta, "delta", "The levels that changed; a price that left the book has size 0.")
          .word(DepthUpdateKind::heartbeat, "heartbeat", "No levels: the latest seq and ts again.");
  return e;
}

// `levels` is the depth of the stream, not the number of rows in this event: a delta may carry one
// row on a stream of ten levels. No field is marked skip_if_none, so the set of keys does not
// depend on the kind.
const json::Record& json_decl(json::Tag<DepthUpdate>) {
  static const json::Record r =
      json::record<DepthUpdate>("DepthUpdate", "The resting book of a depth stream.")
          .field("instrument", &DepthUpdate::instrument, "Instrument id.")
          .field("ts", &DepthUpdate::ts, "Book time, UTC nanoseconds.")
          .field("seq", &DepthUpdate::seq, "The stream's sequence number.")
          .field("kind", &DepthUpdate::kind, "What the event carries.")
          .field("levels", &DepthUpdate::levels, "Levels per side of the stream.")
          .field("bids", &DepthUpdate::bids, "Bid levels [price, size, orders?], best first.")
          .field("asks", &DepthUpdate::asks, "Ask levels [price, size, orders?], best first.")
          .field("source", &DepthUpdate::source, "Connection the book came from.");
  return r;
}

// `partial` and `closed` answer different questions: which rows the bar carries, and whether it is
// finished. A partial bar has to be merged row by row into the one already held; putting it in
// place of that bar would lose the unchanged rows.
const json::Record& json_decl(json::Tag<FootprintUpdate>) {
  static const json::Record r =
      json::record<FootprintUpdate>("FootprintUpdate", "A footprint bar of a stream.")
          .field("instrument", &FootprintUpdate::instrument, "Instrument id.")
          .field("tf", &FootprintUpdate::tf, "Timeframe of the bar.")
          .field("bar", &FootprintUpdate::bar, "The footprint bar.")
          .field("closed", &FootprintUpdate::closed, "True for the finished bar, false while it forms.")
          .field("partial", &FootprintUpdate::partial, "True when the bar carries only the rows that changed.")
          .field("seq", &FootprintUpdate::seq, "Sequence number of the last print folded in.")
          .field("source", &FootprintUpdate::source, "Connection the prints came from.");
  return r;
}

// Takes the first `n` levels in the order given and does not sort, so the rows are best first only
// if `side` is. Prices and sizes become doubles; the order count is passed on as it is.
std::vector<CompactLevel> compact_levels(const std::vector<BookLevel>& side, std::size_t n) {
  std::vector<CompactLevel> out;
  // Cut to the size of the side before the reserve and the loop: asking for 10 of 3 levels gives 3
  // rows, an empty side gives none, and a huge `n` reserves no extra memory.
  n = std::min(n, side.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back({side[i].price.to_f64(), side[i].size.to_f64(), side[i].orders});
  return out;
}

}  // namespace corvane::market
