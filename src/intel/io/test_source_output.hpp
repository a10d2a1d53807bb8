#pragma once
// The answer of a level-source dry run (`intel.test_source`, and the connections' test of
// a spec with its secret): the problems in plain words, what each request gave in the
// vendor's own price space, and the conversion apart. Plain values with their JSON forms
// and schemas (written with every key, an absent value as null), safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/conversion.hpp"
#include "core/json/fwd.hpp"
#include "core/levels.hpp"
#include "core/time.hpp"

namespace corvane::intel::io {

// One request of a dry run.
struct TestedRequest {
  std::string id;                      // "convert" for the conversion's request
  std::string url;                     // what was asked, without the secret, or "sample"
  std::optional<std::uint16_t> status;  // HTTP status of a live request
  std::optional<std::string> message;
  std::optional<core::Timestamp> as_of;
  std::vector<core::Level> levels;  // unconverted
  friend bool operator==(const TestedRequest&, const TestedRequest&) = default;
};

struct TestSourceOutput {
  bool ok = false;  // every request read, and at least one level has a price
  std::vector<std::string> problems;
  std::vector<TestedRequest> requests;
  std::optional<core::ConversionRecord> conversion;
  friend bool operator==(const TestSourceOutput&, const TestSourceOutput&) = default;
};

const core::json::Record& json_decl(core::json::Tag<TestedRequest>);
const core::json::Record& json_decl(core::json::Tag<TestSourceOutput>);

}  // namespace corvane::intel::io
