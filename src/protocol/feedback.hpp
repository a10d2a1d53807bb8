#pragma once
// Records of the feedback reports the window sends to the Corvane team. Plain values,
// safe from any thread.
#include <cstdint>

#include "core/json/fwd.hpp"

namespace corvane::protocol {

namespace json = core::json;

// Where a report goes from here, as the account stands.
enum class FeedbackDelivery : std::uint8_t { cloud, signed_out, off };
const json::Enum& json_decl(json::Tag<FeedbackDelivery>);

}  // namespace corvane::protocol
