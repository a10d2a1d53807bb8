/*
 * Turns the steps of a protection run into JSON for the audit record and into one short English
 * text. The JSON side works on one step at a time and keeps its ids, sizes and reason. The text
 * side takes the whole run: it first sorts the finished steps into buckets by reason and size,
 * then writes one phrase for each bucket, so a stop and a target changed alike read as one event.
 * Attached brackets and failures follow in both the merge and the ordinary form. Nothing is kept
 * between calls except the static JSON declaration.
 */
#include "broker/protect/records.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "broker/words.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::protect {

namespace {

using core::ExactDecimal;
using core::OrderRole;
namespace json = core::json;

json::Value role_value(OrderRole role) { return json::to_value(role); }

// "the stop and the target" / "stop and target", from the kinds of a phrase's steps.
std::string kinds_words(const std::vector<OrderRole>& kinds, bool article) {
  // A kind other than stop_loss counts as a target, and repeats don't matter: two stops and one
  // target still read "the stop and the target". An empty list would come out as "the target", so
  // callers pass at least one kind.
  const bool stop = std::find(kinds.begin(), kinds.end(), OrderRole::stop_loss) != kinds.end();
  const bool target = std::any_of(kinds.begin(), kinds.end(), [](OrderRole k) { return k != OrderRole::stop_loss; });
  if (stop && target) return article ? "the stop and the target" : "stop and target";
  if (stop) return article ? "the stop" : "stop";
  return article ? "the target" : "target";
}

std::string_view kind_word(OrderRole kind) { return kind == OrderRole::stop_loss ? "stop" : "target"; }

// The result points into `orders`, so it is good only while that vector lives unchanged; null
// means the id is not in the snapshot.
const core::Order* find_order(const std::vector<core::Order>& orders, const core::OrderId& id) {
  for (const auto& o : orders)
    if (o.id == id) return &o;
  return nullptr;
}

// The phrase is worded as an attempt, from the step's own fields: a stop resize to 31 that failed
// gives "Could not size the stop to 31: " and then the error's reason.
std::string failure_words(const StepFailure& f) {
  const auto action = std::visit(
      [](const auto& s) -> std::string {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, CancelStep>) return fmt::format("cancel the {}", kind_word(s.kind));
        else if constexpr (std::is_same_v<T, ResizeStep>)
          return fmt::format("size the {} to {}", kind_word(s.kind), plain_decimal(s.to));
        else if constexpr (std::is_same_v<T, RepriceStep>)
          return fmt::format("move the {} to {}", kind_word(s.kind), price_text(s.to));
        else return "attach the add's stop and target";
      },
      f.step);
  return fmt::format("Could not {}: {}", action, f.error.reason());
}

// One phrase in the making: the legs that share both a reason and a resulting quantity. Zero
// stands for legs that were cancelled rather than resized.
struct SizeGroup {
  StepReason reason;
  ExactDecimal qty;
  std::vector<OrderRole> kinds;
};

}  // namespace

// The record is built on the first call and lives as a function static, so the returned reference
// stays valid and concurrent first calls are safe.
const json::Record& json_decl(json::Tag<ProtectionNote>) {
  static const json::Record r =
      json::record<ProtectionNote>("ProtectionNote", "What an automatic protection action did.")
          .field("accountId", &ProtectionNote::account_id, "The account.")
          .field("instrument", &ProtectionNote::instrument, "The instrument.")
          .field("text", &ProtectionNote::text, "What happened, in one sentence.")
          .field("tone", &ProtectionNote::tone, "ok, or err when it failed.")
          .field("callId", &ProtectionNote::call_id, "The recorded call of `orders.protect`.")
          .field("ts", &ProtectionNote::ts, "When.");
  return r;
}

// 3 becomes the integer 3 and 2.5 the double 2.5. A whole number too large for 64 bits fails
// `to_i64` and falls through to the double, which may round it.
json::Value step_number(const ExactDecimal& d) {
  if (d.is_integer())
    if (auto i = d.to_i64()) return json::Value(static_cast<long long>(*i));
  return json::Value(d.to_f64());
}

// These words go into the recorded steps and differ from the enumerator names, so renaming an
// enumerator must not change them. With no default case, compilers can warn when a new reason
// lacks a word; the last return only serves values outside the enum.
std::string_view why_word(StepReason reason) {
  switch (reason) {
    case StepReason::flat: return "flat";
    case StepReason::wrong_side: return "reversed";
    case StepReason::grow: return "grew";
    case StepReason::shrink: return "shrank";
    case StepReason::even: return "oco";
    case StepReason::add_legs: return "joined";
    case StepReason::merge: return "merged";
  }
  return "shrank";
}

// The final else takes AttachStep by elimination, so a new step type needs its own branch before
// it. Attach names its order `entryId` because that id is the entry's and not a protective leg's;
// move and attach carry no `why`.
json::Value step_record(const PlanStep& step) {
  return std::visit(
      [](const auto& s) -> json::Value {
        using T = std::decay_t<decltype(s)>;
        json::Object o;
        if constexpr (std::is_same_v<T, CancelStep>) {
          o.insert_or_assign("action", "cancel");
          o.insert_or_assign("orderId", s.order_id.text());
          o.insert_or_assign("role", role_value(s.kind));
          o.insert_or_assign("why", std::string(why_word(s.reason)));
        } else if constexpr (std::is_same_v<T, ResizeStep>) {
          o.insert_or_assign("action", "resize");
          o.insert_or_assign("orderId", s.order_id.text());
          o.insert_or_assign("role", role_value(s.kind));
          o.insert_or_assign("from", step_number(s.from));
          o.insert_or_assign("to", step_number(s.to));
          o.insert_or_assign("why", std::string(why_word(s.reason)));
        } else if constexpr (std::is_same_v<T, RepriceStep>) {
          o.insert_or_assign("action", "move");
          o.insert_or_assign("orderId", s.order_id.text());
          o.insert_or_assign("role", role_value(s.kind));
          o.insert_or_assign("from", step_number(s.from));
          o.insert_or_assign("to", step_number(s.to));
        } else {
          o.insert_or_assign("action", "attach");
          o.insert_or_assign("entryId", s.entry_order_id.text());
          o.insert_or_assign("bracket", json::to_value(s.bracket));
          o.insert_or_assign("qty", step_number(s.qty));
        }
        return json::Value(std::move(o));
      },
      step);
}

// Each side is worded on its own, and a fixed price wins over a tick distance when both are set.
std::string bracket_words(const core::Bracket& b) {
  std::vector<std::string> parts;
  if (b.stop_loss) parts.push_back("stop " + price_text(*b.stop_loss));
  else if (b.stop_ticks) parts.push_back(fmt::format("stop {} ticks from the fill", *b.stop_ticks));
  if (b.take_profit) parts.push_back("target " + price_text(*b.take_profit));
  else if (b.target_ticks) parts.push_back(fmt::format("target {} ticks from the fill", *b.target_ticks));
  if (parts.empty()) return "no stop or target";
  return fmt::format("{}", fmt::join(parts, " and "));
}

std::string run_words(const std::vector<PlanStep>& done, const std::vector<StepFailure>& failed,
                      const std::vector<core::Order>& snapshot, bool merge) {
  std::vector<std::string> phrases;
  if (merge) {
    std::set<std::string> parents;
    std::optional<ExactDecimal> first_resize;
    for (const auto& step : done) {
      if (const auto* c = std::get_if<CancelStep>(&step)) {
        // A set, because the stop and target of one bracket share a parent and must count once.
        // Cancelling both legs of two entries gives two parents; the bracket that was kept adds
        // one, hence "Merged 3 brackets into one". Legs without a parent are not counted.
        if (const auto* o = find_order(snapshot, c->order_id); o && o->parent_id) parents.insert(o->parent_id->text());
      } else if (const auto* r = std::get_if<ResizeStep>(&step); r && !first_resize) {
        first_resize = r->to;
      }
    }
    auto text = fmt::format("Merged {} brackets into one", parents.size() + 1);
    // The size is left out when no resize was carried out.
    if (first_resize) text += " for " + plain_decimal(*first_resize);
    phrases.push_back(std::move(text));
  } else {
    std::vector<OrderRole> flat, reversed;
    bool add_legs = false;
    std::vector<SizeGroup> groups;
    // Groups keep the order in which they first appear. Stop and target both grown to 3 share a
    // group and give "Grew the stop and the target to 3"; grown to 3 and 2 they give two phrases.
    auto group = [&](StepReason reason, const ExactDecimal& qty, OrderRole kind) {
      for (auto& g : groups)
        if (g.reason == reason && g.qty == qty) {
          g.kinds.push_back(kind);
          return;
        }
      groups.push_back(SizeGroup{reason, qty, {kind}});
    };
    for (const auto& step : done) {
      if (const auto* c = std::get_if<CancelStep>(&step)) {
        if (c->reason == StepReason::flat) flat.push_back(c->kind);
        else if (c->reason == StepReason::wrong_side) reversed.push_back(c->kind);
        else if (c->reason == StepReason::add_legs) add_legs = true;
        else if (c->reason == StepReason::shrink || c->reason == StepReason::merge) group(c->reason, {}, c->kind);
      } else if (const auto* r = std::get_if<ResizeStep>(&step)) {
        group(r->reason, r->to, r->kind);
      }
    }
    if (!flat.empty()) phrases.push_back(fmt::format("Cancelled {}: the position is flat", kinds_words(flat, true)));
    if (!reversed.empty())
      phrases.push_back(
          fmt::format("Cancelled the old side's {}: the position reversed", kinds_words(reversed, false)));
    if (add_legs) phrases.push_back("The add joins the position's bracket (its own stop and target cancelled)");
    for (const auto& g : groups) {
      // Zero is tested before the reason because shrink cancels were grouped under an empty
      // quantity; tested later, they would read "Shrank the stop to 0".
      if (g.qty.is_zero())
        phrases.push_back(fmt::format("Cancelled the newest entry's {}", kinds_words(g.kinds, false)));
      else if (g.reason == StepReason::grow)
        phrases.push_back(fmt::format("Grew {} to {}", kinds_words(g.kinds, true), plain_decimal(g.qty)));
      else if (g.reason == StepReason::even)
        phrases.push_back(fmt::format("Shrank {} to {} as its pair filled in part", kinds_words(g.kinds, true),
                                      plain_decimal(g.qty)));
      else
        phrases.push_back(fmt::format("Shrank {} to {}", kinds_words(g.kinds, true), plain_decimal(g.qty)));
    }
  }
  // Runs for merges too, outside the branch above.
  for (const auto& step : done)
    if (const auto* a = std::get_if<AttachStep>(&step))
      phrases.push_back(fmt::format("The bracket was gone: attached the add's {} for {}", bracket_words(a->bracket),
                                    plain_decimal(a->qty)));
  for (const auto& f : failed) phrases.push_back(failure_words(f));
  return fmt::format("{}", fmt::join(phrases, ". "));
}

}  // namespace corvane::broker::protect
