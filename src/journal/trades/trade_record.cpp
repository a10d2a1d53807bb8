/*
 * Builds the first part of a trade record from a round trip's executions and the fills they name.
 * Both public builders only wrap their kind of fill lookup in a function and pass it to one shared
 * routine, so the rules for provenance, closing role, reported P&L, stop and target are the same
 * for both. The index over fills kept in place is filled once in its constructor and only read
 * afterwards.
 */
#include "journal/trades/trade_record.hpp"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "core/json/canonical.hpp"

namespace corvane::journal {

namespace {
// Every kind other than these two is treated as closing by the code below.
bool is_opening(ExecutionKind k) { return k == ExecutionKind::entry || k == ExecutionKind::scale_in; }
}  // namespace

std::string trade_id(std::string_view account_id, std::string_view instrument,
                     std::string_view first_fill_id) {
  return core::json::hashed_id("t", {account_id, instrument, first_fill_id}, 16);
}

FillRefs::FillRefs(std::span<const JournalFill> fills) {
  // Doubling from 8 until the table has at least two slots per fill gives 8 slots for 4 fills and
  // 16 for 5. A power of two lets `mask_` stand in for a modulo, and the empty slots that remain
  // are what ends a probe.
  std::size_t size = 8;
  while (size < 2 * fills.size()) size *= 2;
  slots_.assign(size, Slot{});
  mask_ = size - 1;
  const std::hash<std::string_view> hash;
  for (const JournalFill& f : fills) {
    const std::string_view id = f.fill.id.text();
    const std::size_t h = hash(id);
    for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
      Slot& s = slots_[at];
      if (!s.fill) {
        s = Slot{h, &f};
        break;
      }
      // The hash is compared first so that ids are compared as text only when their hashes agree.
      if (s.hash == h && s.fill->fill.id.text() == id) break;  // the first of the id stays
    }
  }
}

const JournalFill* FillRefs::find(std::string_view id) const {
  const std::size_t h = std::hash<std::string_view>{}(id);
  for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
    const Slot& s = slots_[at];
    // One return serves both outcomes: an empty slot holds a null fill, which is the answer for an
    // unknown id. The loop needs no other end because the table always has an empty slot.
    if (!s.fill || (s.hash == h && s.fill->fill.id.text() == id)) return s.fill;
  }
}

namespace {

// `find(id)` gives the fill of that id, or null.
template <class Find>
TradeRecord make_record(const Find& find, std::string_view account_id, std::string_view instrument,
                        core::Side side, std::vector<ExecutionRow> executions, std::vector<std::string> fill_ids) {
  TradeRecord rec;
  // The id must be made before `fill_ids` is moved into the record below. Without any fill ids the
  // hash is taken over an empty third part.
  rec.id = trade_id(account_id, instrument, fill_ids.empty() ? std::string_view{} : fill_ids.front());
  rec.account_id = std::string(account_id);
  rec.instrument = std::string(instrument);
  rec.side = side;
  rec.executions = std::move(executions);
  rec.fill_ids = std::move(fill_ids);

  // Each execution's fill looked up once (null when unknown); the first fill is most
  // often the first execution's. Most trips have a few executions: their fills are kept
  // on the stack.
  std::array<const JournalFill*, 4> few{};
  std::vector<const JournalFill*> many;
  const std::size_t n = rec.executions.size();
  // `many` is sized before the span is taken over it, and must not grow afterwards or `found`
  // would dangle.
  if (n > few.size()) many.resize(n);
  const std::span<const JournalFill*> found(n > few.size() ? many.data() : few.data(), n);
  for (std::size_t i = 0; i < n; ++i) found[i] = find(rec.executions[i].fill_id);
  if (!rec.fill_ids.empty()) {
    const bool first_executed = !found.empty() && rec.executions.front().fill_id == rec.fill_ids.front();
    if (const JournalFill* f = first_executed ? found.front() : find(rec.fill_ids.front())) {
      rec.origin = f->origin;
      rec.source = f->fill.source;
    }
  }

  bool any_closing = false;
  // An empty `sum` means the total is lost for good: one known closing fill without a reported
  // P&L, or an overflow, clears it and later fills cannot restore it. Fills reporting 50 and -20
  // give 30; 50 and nothing give none.
  std::optional<core::ExactDecimal> sum = core::ExactDecimal{0};
  for (std::size_t i = 0; i < found.size(); ++i) {
    const JournalFill* f = found[i];
    if (!f || is_opening(rec.executions[i].kind)) continue;
    any_closing = true;
    if (!sum) continue;
    if (!f->reported_pnl) sum.reset();
    else sum = sum->checked_add(f->reported_pnl->value);
  }
  // Without a known closing fill the field stays empty, so an open trade does not show a reported
  // 0.
  if (any_closing) rec.reported_pnl = sum;

  // Walks back to the last closing execution and stops there even if its fill is unknown; the role
  // then stays empty instead of coming from an earlier close.
  for (std::size_t i = found.size(); i-- > 0;) {
    if (is_opening(rec.executions[i].kind)) continue;
    if (const JournalFill* f = found[i]) rec.closing_role = f->role;
    break;
  }

  for (std::size_t i = 0; i < found.size(); ++i) {
    const JournalFill* f = found[i];
    if (!f || !is_opening(rec.executions[i].kind)) continue;
    // Stop and target are each taken from the first opening fill that has one, so they may come
    // from different fills.
    if (!rec.stop && f->stop) rec.stop = f->stop;
    if (!rec.target && f->target) rec.target = f->target;
  }
  return rec;
}

}  // namespace

TradeRecord new_trade_record(const FillsById& fills, std::string_view account_id, std::string_view instrument,
                             core::Side side, std::vector<ExecutionRow> executions,
                             std::vector<std::string> fill_ids) {
  const auto find = [&](std::string_view id) -> const JournalFill* {
    // The map is keyed by std::string without a transparent hash, so each lookup has to copy the
    // id.
    const auto it = fills.find(std::string(id));
    return it == fills.end() ? nullptr : &it->second;
  };
  return make_record(find, account_id, instrument, side, std::move(executions), std::move(fill_ids));
}

TradeRecord trade_record_from_refs(const FillRefs& fills, std::string_view account_id, std::string_view instrument,
                                   core::Side side, std::vector<ExecutionRow> executions,
                                   std::vector<std::string> fill_ids) {
  const auto find = [&](std::string_view id) { return fills.find(id); };
  return make_record(find, account_id, instrument, side, std::move(executions), std::move(fill_ids));
}

}  // namespace corvane::journal
