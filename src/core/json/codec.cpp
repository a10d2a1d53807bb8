/*
 * Reads JSON leaves and containers from a `Source` into C++ values for the codec templates. Leaf
 * readers take one scalar, test its kind and then assign; container readers peek first, open the
 * bracket, loop over type-erased callbacks and close it. Errors are returned, not thrown, and once
 * a container is open its element errors pass through `close_array` or `close_object`.
 */
#include "core/json/codec.hpp"

#include "core/json/messages.hpp"

namespace corvane::core::json {

// Returns an index into `words`, or -1. Words are searched before aliases, so a real word wins
// over an alias spelled the same.
int WordList::find(std::string_view word) const {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < aliases.size(); ++i) {
    // `alias_of` runs parallel to `aliases`: if alias 0 stands for word 2, the answer is 2, not 0.
    if (aliases[i] == word) return static_cast<int>(alias_of[i]);
  }
  return -1;
}

// Peeking leaves the value in place, so on false the caller can still read it in full; only a null
// is consumed.
Result<bool> Source::take_null() {
  auto k = peek();
  if (!k) return std::unexpected(std::move(k.error()));
  if (*k != Kind::null) return false;
  auto s = scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  return true;
}

std::optional<Error> Source::over_limit(std::size_t n) {
  // A limit of 0 means no limit, and a text of exactly the limit passes.
  if (text_limit_ == 0 || n <= text_limit_) return std::nullopt;
  return error(msg::text_too_long(n, text_limit_));
}

Error Source::invalid_type(const Scalar& found, std::string_view expected) {
  return error(msg::invalid_type(msg::describe(found), expected));
}

Error Source::invalid_value(const Scalar& found, std::string_view expected) {
  return error(msg::invalid_value(msg::describe(found), expected));
}

Error Source::invalid_type_here(std::string_view expected) {
  auto s = scalar();
  // If the value itself cannot be read, that error is returned in place of the type mismatch.
  if (!s) return std::move(s.error());
  return invalid_type(*s, expected);
}

namespace detail {

Status read_bool(Source& src, bool& out) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  if (s->kind != Kind::boolean) return std::unexpected(src.invalid_type(*s, msg::kExpectBoolean));
  out = s->boolean;
  return {};
}

// A number out of range is an invalid value, while any other kind is an invalid type. For a `u8`
// with max 255, 300 and -1 get the first and "7" in quotes gets the second.
Status read_unsigned(Source& src, std::uint64_t& out, std::uint64_t max, std::string_view name) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  switch (s->kind) {
    case Kind::unsigned_int:
      if (s->u > max) return std::unexpected(src.invalid_value(*s, name));
      out = s->u;
      return {};
    case Kind::signed_int: return std::unexpected(src.invalid_value(*s, name));
    default: return std::unexpected(src.invalid_type(*s, name));
  }
}

Status read_signed(Source& src, std::int64_t& out, std::int64_t min, std::int64_t max,
                   std::string_view name) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  switch (s->kind) {
    case Kind::unsigned_int:
      // Compared as unsigned before the cast, so 2^63 is refused for `i64` instead of wrapping to
      // a negative number. This relies on `max` not being negative.
      if (s->u > static_cast<std::uint64_t>(max)) return std::unexpected(src.invalid_value(*s, name));
      out = static_cast<std::int64_t>(s->u);
      return {};
    case Kind::signed_int:
      if (s->i < min || s->i > max) return std::unexpected(src.invalid_value(*s, name));
      out = s->i;
      return {};
    default: return std::unexpected(src.invalid_type(*s, name));
  }
}

// Integers are accepted as doubles; beyond 2^53 they may be rounded to the nearest representable
// value.
Status read_double(Source& src, double& out) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  switch (s->kind) {
    case Kind::unsigned_int: out = static_cast<double>(s->u); return {};
    case Kind::signed_int: out = static_cast<double>(s->i); return {};
    case Kind::floating: out = s->d; return {};
    default: return std::unexpected(src.invalid_type(*s, msg::kExpectF64));
  }
}

Status read_string(Source& src, std::string& out) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  if (s->kind != Kind::string) return std::unexpected(src.invalid_type(*s, msg::kExpectString));
  out.assign(s->text);
  return {};
}

Status read_value(Source& src, Value& out) {
  auto v = src.take_value();
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

Result<bool> read_null(Source& src) { return src.take_null(); }

Status read_optional_string(Source& src, std::optional<std::string>& out) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  if (s->kind == Kind::null) {
    out.reset();
    return {};
  }
  // Reuses a string already held, and its capacity. On a wrong kind the optional ends up holding
  // an empty string, as it would after `emplace` and a failed string read.
  std::string& text = out ? *out : out.emplace();
  if (s->kind != Kind::string) {
    text.clear();
    return std::unexpected(src.invalid_type(*s, msg::kExpectString));
  }
  text.assign(s->text);
  return {};
}

Status read_list(Source& src, void* list, void (*clear)(void*),
                 void (*reserve)(void*, std::size_t), Status (*read_one)(Source&, void*)) {
  auto k = src.peek();
  if (!k) return std::unexpected(std::move(k.error()));
  if (*k != Kind::array) return std::unexpected(src.invalid_type_here(msg::kExpectSequence));
  CORVANE_JSON_TRY(src.begin_array());
  // Cleared only once the array is open, so a value of the wrong type leaves the old list intact.
  // A later element error leaves the list partly filled.
  clear(list);
  // A hint of 0 means the count is unknown, and nothing is reserved.
  if (std::size_t hint = src.size_hint()) reserve(list, hint);
  std::size_t n = 0;
  for (;;) {
    auto more = src.next_element();
    if (!more) return std::unexpected(src.close_array(std::move(more.error())));
    if (!*more) break;
    if (auto st = read_one(src, list); !st) return std::unexpected(src.close_array(std::move(st.error())));
    ++n;
  }
  return src.end_array(n);
}

Status read_map(Source& src, void* map, void (*clear)(void*),
                Status (*read_entry)(Source&, void*, std::string_view key)) {
  auto k = src.peek();
  if (!k) return std::unexpected(std::move(k.error()));
  if (*k != Kind::object) return std::unexpected(src.invalid_type_here(msg::kExpectMap));
  CORVANE_JSON_TRY(src.begin_object());
  // As with lists, old entries survive a type mismatch but not an error inside the object. A key
  // the source yields twice reaches `read_entry` twice.
  clear(map);
  for (;;) {
    std::string_view key;
    auto more = src.next_key(key);
    if (!more) return std::unexpected(src.close_object(std::move(more.error())));
    if (!*more) break;
    if (auto st = read_entry(src, map, key); !st) {
      return std::unexpected(src.close_object(std::move(st.error())));
    }
  }
  return src.end_object();
}

Status read_tuple(Source& src, void* tuple, std::size_t n,
                  Status (*read_at)(Source&, void*, std::size_t)) {
  // Built up front because both the type error and the length error quote it.
  const std::string expected = msg::tuple_expected(n);
  auto k = src.peek();
  if (!k) return std::unexpected(std::move(k.error()));
  if (*k != Kind::array) return std::unexpected(src.invalid_type_here(expected));
  CORVANE_JSON_TRY(src.begin_array());
  for (std::size_t i = 0; i < n; ++i) {
    auto more = src.next_element();
    if (!more) return std::unexpected(src.close_array(std::move(more.error())));
    // `i` is the number of elements found: `[1]` read as a pair fails here with length 1.
    if (!*more) return std::unexpected(src.close_array(Error(msg::invalid_length(i, expected))));
    if (auto st = read_at(src, tuple, i); !st) {
      return std::unexpected(src.close_array(std::move(st.error())));
    }
  }
  return src.end_array(n);
}

}  // namespace detail
}  // namespace corvane::core::json
