// Idempotency keys of the invoker: a call that carries a key replays a settled answer,
// takes the key's slot, or waits a bounded time for the call that holds it. Kept apart from
// the call pipeline because the race against the clock is the heaviest code to compile.
#include <cstdint>
#include <limits>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "host/invoker.hpp"
#include "host/invoker_answers.hpp"

namespace corvane::host {

using boost::asio::awaitable;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

awaitable<Invoker::KeyClaim> Invoker::claim_key(ToolCallRecord& record, const std::string& origin_key,
                                                const std::string& key, std::uint64_t timeout_ms, bool quiet) {
  auto& clock = *services_->clock;
  for (;;) {
    auto begun = idempotency_->begin(origin_key, key, record.started_at);
    if (auto* settled = std::get_if<IdempotencyStore::Settled>(&begun)) {
      auto earlier = std::move(settled->answer);
      // Not inside a braced initialiser: g++ 12 destroys temporaries of such a co_await twice.
      auto replayed = co_await answer_from_resolution(record, std::move(earlier), quiet);
      KeyClaim claim;
      claim.answer = std::move(replayed);
      co_return claim;
    }
    if (auto* guard = std::get_if<IdempotencyGuard>(&begun)) {
      KeyClaim claim;
      claim.slot.emplace(std::move(*guard));
      co_return claim;
    }
    auto reader = std::get<IdempotencyStore::InFlight>(begun).reader;
    const auto bound = saturating_ms(saturating_add(timeout_ms, 5000));
    auto raced = co_await (read_answer(std::move(reader)) || clock.sleep_until(clock.now() + bound));
    if (raced.index() == 1) {
      KeyClaim claim;
      claim.conflict = ToolErrorInfo(ToolErrorCode::conflict,
                                       "a call with idempotency key " + key +
                                           " is still running; check the activity log (tool.calls) for its result "
                                           "instead of calling again")
                           .with_retryable(false);
      co_return claim;
    }
    auto answer = std::get<0>(std::move(raced));
    if (answer) {
      auto replayed = co_await answer_from_resolution(record, std::move(*answer), quiet);
      KeyClaim claim;
      claim.answer = std::move(replayed);
      co_return claim;
    }
    // The holder went away without an answer: ask the store again.
  }
}

}  // namespace corvane::host
