/*
 * Answers levels and conversion requests in three steps: resolve the typed instrument to an id,
 * choose the providers that offer what is asked, then await them one at a time until one answers.
 * A refusal in either of the first two steps ends the request before any provider is asked for its
 * answer. Provider failures stay IntelError values inside the loops and become tool errors only on
 * the way out, through to_tool_error.
 */
#include "intel/module/intel_service.hpp"

#include <optional>

#include "core/text.hpp"

namespace corvane::intel {

namespace {

constexpr std::string_view kSeeProviders = "; intel.list_providers shows what is connected";

std::string_view offer_word(Offer offer) { return offer == Offer::levels ? "levels" : "conversions"; }

}  // namespace

host::ToolErrorInfo to_tool_error(const IntelError& error) {
  using host::ToolErrorCode;
  // There is no default label, so a compiler that checks enum switches can point out a kind added
  // later; until it gets a case, such a kind leaves the switch and becomes the internal error
  // below.
  switch (error.kind) {
    case IntelError::Kind::no_intelligence:
      return host::ToolErrorInfo(ToolErrorCode::not_found, error.to_string() + std::string(kSeeProviders));
    case IntelError::Kind::unsupported:
      return host::ToolErrorInfo(ToolErrorCode::unsupported, error.text);
    case IntelError::Kind::unavailable:
      return host::ToolErrorInfo(ToolErrorCode::unavailable, error.text).with_retryable(true);
    case IntelError::Kind::no_snapshot:
      return host::ToolErrorInfo(ToolErrorCode::not_found, "no levels snapshot at or before " + error.at.to_rfc3339());
  }
  return host::ToolErrorInfo(ToolErrorCode::internal, error.to_string());
}

protocol::LevelsUpdate stamped(protocol::LevelsUpdate update, const IntelProvider& provider) {
  update.provider = provider.id();
  return update;
}

boost::asio::awaitable<IntelResult<std::string>> IntelService::resolve_instrument(std::string text) const {
  // The copy lives in the coroutine frame and keeps the resolver alive while the call is
  // suspended.
  auto resolver = resolver_;
  auto resolved = co_await resolver->resolve(std::move(text));
  if (!resolved) co_return std::unexpected(IntelError::no_intelligence(resolved.error() + " (unknown instrument)"));
  co_return std::move(*resolved);
}

host::ToolResult<std::vector<std::shared_ptr<IntelProvider>>> IntelService::choose(
    Offer offer, const std::optional<std::string>& provider) const {
  // The list is this call's own, so pointers can be moved out of it, and a chosen provider stays
  // alive for the whole request even if the hub drops it meanwhile.
  auto listed = hub_->providers();
  if (provider) {
    std::shared_ptr<IntelProvider> named;
    for (auto& p : listed) {
      if (p->id() == *provider) {
        named = std::move(p);
        break;
      }
    }
    if (!named)
      return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::not_found,
                                                 "provider " + *provider + " is not connected" + std::string(kSeeProviders)));
    // A named provider still goes through the capability test below: one that is connected but has
    // no levels gives unsupported, not not_found.
    listed = {std::move(named)};
  }
  std::vector<std::shared_ptr<IntelProvider>> chosen;
  for (auto& p : listed) {
    const auto caps = p->capabilities();
    if (offer == Offer::levels ? caps.levels : caps.conversions) chosen.push_back(std::move(p));
  }
  if (chosen.empty())
    return std::unexpected(host::ToolErrorInfo(
        host::ToolErrorCode::unsupported,
        "no connected intelligence provider offers " + std::string(offer_word(offer)) + std::string(kSeeProviders)));
  return chosen;
}

host::ToolFuture<protocol::LevelsUpdate> IntelService::levels(io::GetLevelsInput input) const {
  auto resolved = co_await resolve_instrument(std::move(input.instrument));
  if (!resolved) co_return std::unexpected(to_tool_error(resolved.error()));
  auto chosen = choose(Offer::levels, input.provider);
  if (!chosen) co_return std::unexpected(std::move(chosen.error()));
  // Holds the latest unsupported or unavailable failure. If the first provider is unavailable and
  // the second has nothing for the instrument, the caller gets the retryable unavailable error,
  // not not_found.
  std::optional<IntelError> kept;
  for (const auto& provider : *chosen) {
    auto answer = co_await provider->levels(*resolved, input.as_of);
    if (answer) co_return stamped(std::move(*answer), *provider);
    switch (answer.error().kind) {
      // Providers later in the list are not asked, even if one of them has a snapshot for
      // input.as_of.
      case IntelError::Kind::no_snapshot:
        co_return std::unexpected(to_tool_error(answer.error()));
      case IntelError::Kind::no_intelligence:
        break;
      case IntelError::Kind::unsupported:
      case IntelError::Kind::unavailable:
        kept = std::move(answer.error());
        break;
    }
  }
  co_return std::unexpected(to_tool_error(kept ? *kept : IntelError::no_intelligence(*resolved)));
}

host::ToolFuture<core::ConversionRecord> IntelService::conversion(io::GetConversionInput input) const {
  auto resolved = co_await resolve_instrument(std::move(input.to));
  if (!resolved) co_return std::unexpected(to_tool_error(resolved.error()));
  // The source side is only trimmed, never resolved, so " NDX " reaches the providers as "NDX".
  const std::string from(core::trim_unicode_whitespace(input.from));
  auto chosen = choose(Offer::conversions, input.provider);
  if (!chosen) co_return std::unexpected(std::move(chosen.error()));
  std::optional<IntelError> kept;
  for (const auto& provider : *chosen) {
    auto answer = co_await provider->conversion(from, *resolved);
    if (answer) co_return std::move(*answer);
    // A no_snapshot failure is kept here like the others and the loop goes on; each kept failure
    // replaces the one before, so unavailable followed by unsupported answers unsupported.
    if (answer.error().kind != IntelError::Kind::no_intelligence) kept = std::move(answer.error());
  }
  co_return std::unexpected(
      to_tool_error(kept ? *kept : IntelError::no_intelligence(from + " \u2192 " + *resolved)));
}

}  // namespace corvane::intel
