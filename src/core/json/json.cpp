/*
 * Reads JSON text through a TextSource made for the one call: the value is taken or checked first,
 * and finish() runs only if that succeeded, so the earlier error is the one returned. Typed reads
 * get their target as a bare pointer together with the function that knows its type.
 */
#include "core/json/json.hpp"

#include "core/json/check.hpp"
#include "core/json/in_order.hpp"
#include "core/json/text_walk.hpp"
#include "core/json/text_source.hpp"
#include "core/json/value_source.hpp"

namespace corvane::core::json {

std::string Error::to_string() const {
  if (!has_position()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Result<Value> parse(std::string_view text) {
  TextSource src(text);
  auto v = src.take_value();
  if (!v) return v;
  if (auto st = src.finish(); !st) return std::unexpected(std::move(st.error()));
  return v;
}

Status check(std::string_view text) {
  TextSource src(text);
  if (auto st = src.check_value(); !st) return st;
  return src.finish();
}

Result<Value> parse_in_order(std::string_view text) {
  std::vector<std::string_view> ignored;
  return parse_in_order(text, ignored);
}

Result<Value> parse_in_order(std::string_view text, std::vector<std::string_view>& literals) {
  TextSource src(text);
  src.keep_literals(&literals);
  auto v = src.take_buffered();
  if (!v) return v;
  if (auto st = src.finish(); !st) return std::unexpected(std::move(st.error()));
  return v;
}

namespace detail {

Status read_text_erased(std::string_view text, void* out, ErasedRead read) {
  TextSource src(text);
  // By the time finish() can fail, `read` has already run on `out`, so an error does not mean
  // `out` is unchanged.
  CORVANE_JSON_TRY(read(src, out));
  return src.finish();
}

Status read_value_erased(const Value& v, void* out, ErasedRead read, Texts texts) {
  ValueSource src(v, /*body=*/false);
  // The bound has to be set before `read`, which pulls the texts out of `src`.
  if (texts == Texts::bounded) src.bound_texts(kTextBytes);
  return read(src, out);
}

}  // namespace detail

Status read_text_with(std::string_view text, void* out, TextWalk walk) {
  return detail::read_text_erased(text, out, walk);
}

}  // namespace corvane::core::json
