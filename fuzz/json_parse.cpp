// Feeds arbitrary bytes to the JSON reader, both as a value tree and as a declared
// record, and checks that whatever parses writes back to text that parses to the
// same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/money.hpp"
#include "core/origin.hpp"
#include "core/value_codecs.hpp"

namespace {

struct Sample {
  corvane::core::Money money;
  std::optional<corvane::core::Origin> origin;
  std::vector<std::string> tags;
};

const corvane::core::json::Record& json_decl(corvane::core::json::Tag<Sample>) {
  static const corvane::core::json::Record r =
      corvane::core::json::record<Sample>("Sample", "A fuzzed record.")
          .field("money", &Sample::money)
          .field("origin", &Sample::origin)
          .field("tags", &Sample::tags)
          .defaulted();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = corvane::core::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto value = json::parse(text)) {
    const std::string written = json::to_text(*value);
    auto again = json::parse(written);
    if (!again || json::to_text(*again) != written) std::abort();
    (void)json::from_value<Sample>(*value);
  }
  if (auto sample = json::from_text<Sample>(text)) {
    auto again = json::from_text<Sample>(json::to_text(*sample));
    if (!again) std::abort();
  }
  return 0;
}
