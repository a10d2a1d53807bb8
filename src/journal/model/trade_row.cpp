/*
 * Turns a list of trades into flat rows for fast reading. MeasuredTrades takes the trades, makes a
 * row from each with `trade_row`, has TradeGroups number its texts, then tallies the finished
 * rows. The numbering carries state from row to row (the text tables, the last ids, one key
 * buffer), so rows are numbered one at a time, in list order.
 */
#include "journal/model/trade_row.hpp"

#include "journal/model/bucket.hpp"

namespace corvane::journal {

TradeRow trade_row(const JournalTrade& t) {
  TradeRow r;
  r.net = t.net_pnl;
  r.fees = t.fees;
  // An absent optional leaves its value at 0 and its flag false, here and below; only the flag
  // tells a true 0 from no value.
  if (t.r_multiple) r.r = *t.r_multiple, r.has_r = true;
  if (t.activity && t.activity->r_initial) r.r_initial = *t.activity->r_initial, r.has_r_initial = true;
  r.opened_ns = t.opened_at.ns;
  if (t.closed_at) r.closed_ns = t.closed_at->ns, r.has_closed = true;
  if (t.hold_secs) r.hold_secs = *t.hold_secs, r.has_hold = true;
  r.max_qty = t.max_qty;
  if (t.planned_rr) r.planned_rr = *t.planned_rr, r.has_planned_rr = true;
  if (t.mae) r.mae = *t.mae, r.has_mae = true;
  if (t.mfe) r.mfe = *t.mfe, r.has_mfe = true;
  r.day = static_cast<std::int32_t>(t.trade_date.days().time_since_epoch().count());
  r.status = t.status;
  r.outcome = t.outcome;
  r.side = t.side;
  r.result = t.result;
  // Shifted by one so that 0 can mean none: `confident` (0) is kept as 1, `anxious` (2) as 3.
  r.emotion = t.emotion ? static_cast<std::uint8_t>(static_cast<std::uint8_t>(*t.emotion) + 1) : 0;
  r.has_activity = t.activity.has_value();
  return r;
}

namespace {

// The length goes first so that joined texts can't run together: "ab" then "c" and "a" then "bc"
// give different keys.
void put_text(std::string& key, std::string_view s) {
  const auto n = static_cast<std::uint32_t>(s.size());
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
  key.append(s);
}

}  // namespace

std::string_view TradeGroups::setup_key(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  key_.clear();
  // The first byte says which texts follow: 0 none, 1 the first, 2 the second, 3 both. An id "x"
  // without a name and a name "x" without an id thus get different keys.
  key_ += static_cast<char>((a ? 1 : 0) | (b ? 2 : 0));
  if (a) put_text(key_, *a);
  if (b) put_text(key_, *b);
  return key_;
}

std::string_view TradeGroups::named_key(std::string_view a, std::string_view b) {
  key_.clear();
  put_text(key_, a);
  put_text(key_, b);
  return key_;
}

template <class Texts, class Make>
std::uint32_t TradeGroups::find_or_add(Index& index, Texts& texts, std::string_view key, Make&& make) {
  if (const auto found = index.find(key); found != index.end()) return found->second;
  // The size before the push is the new text's position: the third distinct text gets id 2.
  const auto id = static_cast<std::uint32_t>(texts.size());
  texts.push_back(make());
  // The index keeps its own copy of the key, since `key` may view `key_`, which the next key
  // overwrites.
  index.emplace(std::string(key), id);
  return id;
}

void TradeGroups::number(const JournalTrade& t, TradeRow& row) {
  // Neighbours in a list often share their texts: the group of the row before is tried first.
  const bool has_last = !symbols_.empty();
  if (has_last && symbols_[last_symbol_] == t.symbol) {
    row.symbol = last_symbol_;
  } else {
    row.symbol = last_symbol_ = find_or_add(symbol_index_, symbols_, t.symbol, [&] { return t.symbol; });
  }
  // `has_last` still tells the state before this row, so the first row never looks into an empty
  // `setups_`.
  if (has_last && setups_[last_setup_].first == t.setup_id && setups_[last_setup_].second == t.setup_name) {
    row.setup = last_setup_;
  } else {
    row.setup = last_setup_ = find_or_add(setup_index_, setups_, setup_key(t.setup_id, t.setup_name),
                                          [&] { return Setup{t.setup_id, t.setup_name}; });
  }
  if (has_last && accounts_[last_account_].first == t.account_id && accounts_[last_account_].second == t.account_name) {
    row.account = last_account_;
  } else {
    row.account = last_account_ = find_or_add(account_index_, accounts_, named_key(t.account_id, t.account_name),
                                              [&] { return Named{t.account_id, t.account_name}; });
  }
  // Taken before the ids are pushed: with 5 ids in the table and 2 tags, the row gets `tags_at` 5
  // and `tags_n` 2. A row's ids must stay side by side for `tags_of`.
  row.tags_at = static_cast<std::uint32_t>(tag_ids_.size());
  row.tags_n = static_cast<std::uint32_t>(t.tags.size());
  for (const TagRef& tag : t.tags)
    tag_ids_.push_back(
        find_or_add(tag_index_, tags_, named_key(tag.id, tag.name), [&] { return Named{tag.id, tag.name}; }));
}

MeasuredTrades::MeasuredTrades(std::vector<JournalTrade> trades) : trades_(std::move(trades)) {
  rows_.reserve(trades_.size());
  for (const JournalTrade& t : trades_) {
    TradeRow& row = rows_.emplace_back(trade_row(t));
    groups_.number(t, row);
  }
  // Tallied once every row has its group ids, then held as const, so copies of the list share one
  // tally.
  auto tally = std::make_shared<BucketTally>();
  tally->add_all(rows_.begin(), rows_.end());
  tally_ = std::move(tally);
}

const BucketTally& MeasuredTrades::tally() const {
  // A default-made list has no tally and answers with this one, so the returned reference is valid
  // either way.
  static const BucketTally kNone;
  return tally_ ? *tally_ : kNone;
}

}  // namespace corvane::journal
