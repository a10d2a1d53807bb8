#include "protocol/feedback.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {

const json::Enum& json_decl(json::Tag<FeedbackDelivery>) {
  static const json::Enum e =
      json::enumeration<FeedbackDelivery>("FeedbackDelivery", "Where a report goes from here.")
          .word(FeedbackDelivery::cloud, "cloud",
                "Signed in to Corvane Cloud: sent now, or queued while Cloud is out of reach.")
          .word(FeedbackDelivery::signed_out, "signed_out",
                "Accounts are on but nobody is signed in: kept until a sign-in.")
          .word(FeedbackDelivery::off, "off", "This build has no Corvane Cloud: kept on this computer only.");
  return e;
}

}  // namespace corvane::protocol
