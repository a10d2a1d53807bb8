/*
 * Decides whether an event's key passes a subscription's filter. matches visits the filter's
 * variant, and the lambda for that filter asks the key for the one kind it accepts; a key of
 * another kind gives null, which answers false.
 */
#include "host/event_key.hpp"

namespace corvane::host {

namespace {

// Joins the lambdas into one callable from which std::visit picks by the filter's type. A filter
// kind that no lambda accepts does not compile.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

bool EventFilter::matches(const EventKey& key) const {
  const auto& k = key.value;
  return std::visit(
      Overloaded{
          [](const All&) { return true; },
          [&](const Instruments& f) {
            auto* i = std::get_if<EventKey::Instrument>(&k);
            return i && f.instruments.contains(i->instrument);
          },
          [&](const Bars& f) {
            auto* b = std::get_if<EventKey::Bars>(&k);
            return b && b->instrument == f.instrument && b->timeframe == f.timeframe;
          },
          [&](const Depth& f) {
            auto* d = std::get_if<EventKey::Depth>(&k);
            return d && d->instrument == f.instrument && d->levels == f.levels;
          },
          [&](const ToolCalls& f) {
            auto* t = std::get_if<EventKey::ToolCall>(&k);
            if (!t) return false;
            if (f.origin && *f.origin != t->origin) return false;
            // The key's session is optional too: a key without one fails a filter that names a
            // session.
            if (f.session_id && t->session_id != f.session_id) return false;
            return true;
          },
          [&](const Layout& f) {
            auto* l = std::get_if<EventKey::Layout>(&k);
            return l && l->layout_id == f.layout_id;
          },
          [&](const Account& f) {
            auto* a = std::get_if<EventKey::Account>(&k);
            return a && (!f.account_id || a->account_id == *f.account_id);
          },
          [&](const Id& f) {
            auto* i = std::get_if<EventKey::Id>(&k);
            return i && i->id == f.id;
          },
      },
      value);
}

}  // namespace corvane::host
