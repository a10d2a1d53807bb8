// Feeds arbitrary bytes to the readers of vendor answers: the first line is a selector,
// the rest an answer. A selector parses or is refused with its text as given; evaluating
// it never fails and picks a value inside the answer; extraction with it in every place
// a request names one (fields, items, snapshot time, spot) reports rather than fails, one
// level per field and at most one per item; and a spec whose selectors these are is
// checked without failing, naming the selector exactly when it does not parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "intel/source/select/answer_extraction.hpp"
#include "intel/source/select/selector.hpp"
#include "intel/source/spec/level_source_spec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace intel = corvane::intel;
  namespace json = corvane::core::json;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line = input.find('\n');
  const std::string selector(input.substr(0, line));
  const std::string_view rest = line == std::string_view::npos ? std::string_view() : input.substr(line + 1);

  const auto parsed = intel::Selector::parse(selector);
  if (!parsed && parsed.error().text != selector) std::abort();
  const auto answer = json::parse(rest).value_or(json::Value());
  const auto* found = intel::select_path(selector, answer);
  if (!parsed && found) std::abort();
  if (parsed && found != parsed->select(answer)) std::abort();

  intel::RequestSpec request;
  request.id = "r";
  request.package = "P";
  request.path = "/";
  request.fields.push_back({.field = "f", .path = selector});
  request.fields.push_back({.field = selector});
  request.items = intel::ItemsSpec{.path = selector, .field = selector, .price = selector, .label = selector};
  request.as_of = intel::TimeField{selector, intel::TimeUnit::millis};
  request.spot = selector;
  const auto extraction = intel::extract_answer_levels(request, answer);
  const auto items = found && found->is_array() ? found->as_array().size() : 0;
  if (extraction.levels.size() < 2 || extraction.levels.size() > 2 + items) std::abort();

  intel::LevelSourceSpec spec;
  spec.version = 1;
  spec.id = "fuzz";
  spec.name = spec.vendor = "Fuzz";
  spec.base_url = "https://fuzz.example";
  spec.instruments.push_back({.root = "NQ", .ticker = "NDX"});
  spec.requests.push_back(request);
  spec.limits.error_message = selector;
  const auto problems = spec.validate();
  bool names_it = false;
  for (const auto& p : problems) names_it = names_it || p.find(": selector \"") != std::string::npos;
  if (names_it == parsed.has_value()) std::abort();
  return 0;
}
