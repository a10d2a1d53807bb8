// Feeds arbitrary bytes to the level-source spec readers, from text and from the parsed
// value of that text, and checks that the two agree: text that reads as a record is JSON
// whose value reads as the same record (a value may read more, since it keeps the last of
// a repeated key), and whatever reads writes back to text and to a value that read as it
// again. The nested records are fed the same bytes, so that short inputs reach them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/json.hpp"
#include "intel/source/spec/level_source_spec.hpp"

namespace {

namespace json = corvane::core::json;

template <class T>
void written_reads_back(const T& record) {
  const auto from_text = json::from_text<T>(json::to_text(record));
  if (!from_text || !(*from_text == record)) std::abort();
  const auto from_value = json::from_value<T>(json::to_value(record));
  if (!from_value || !(*from_value == record)) std::abort();
}

template <class T>
void check(std::string_view text, const json::Result<json::Value>& tree) {
  const auto from_text = json::from_text<T>(text);
  if (from_text) {
    if (!tree) std::abort();
    const auto from_value = json::from_value<T>(*tree);
    if (!from_value || !(*from_value == *from_text)) std::abort();
    written_reads_back(*from_text);
  } else if (tree) {
    if (const auto from_value = json::from_value<T>(*tree)) written_reads_back(*from_value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace intel = corvane::intel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tree = json::parse(text);
  check<intel::LevelSourceSpec>(text, tree);
  check<intel::RequestSpec>(text, tree);
  check<intel::FieldSpec>(text, tree);
  check<intel::InstrumentMapping>(text, tree);
  check<intel::ScheduleSpec>(text, tree);
  check<intel::LimitsSpec>(text, tree);
  check<intel::HistoryApiSpec>(text, tree);
  return 0;
}
