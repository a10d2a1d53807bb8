#pragma once
// Internal to the JSON layer: the pull source over JSON text. Positions follow the
// rules of the error texts: syntax errors stand just past the offending byte (the end of
// the text when it ends early), other errors where reading stopped.
#include <bitset>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/source.hpp"

namespace corvane::core::json {

class TextSource final : public Source {
 public:
  explicit TextSource(std::string_view text)
      : Source(/*text=*/true, /*body=*/false),
        begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()) {}

  // After the document: only whitespace may follow ("trailing characters").
  Status finish();
  // While parsing a whole value: the text of every key and scalar, as written, is
  // appended to `out` in document order.
  void keep_literals(std::vector<std::string_view>* out) { literals_ = out; }

  Result<Kind> peek() override;
  Result<Scalar> scalar() override;
  Result<bool> take_null() override;
  Status begin_object() override;
  Result<bool> next_key(std::string_view& key) override;
  Result<bool> next_key_guess(std::string_view& key, std::string_view quoted, bool& guessed) override;
  Status end_object() override;
  Status begin_array() override;
  Result<bool> next_element() override;
  Status end_array(std::size_t consumed) override;
  Error close_object(Error e) override;
  Error close_array(Error e) override;
  std::optional<std::size_t> number_row(std::span<Scalar> out) override;
  void unread_row() override { p_ = row_start_; }
  Status skip() override;
  Result<Value> take_value() override;
  Result<Value> take_buffered() override;
  // Reads one value as take_value() does, with the same errors, and builds nothing.
  Status check_value();
  Error invalid_type_any(std::string_view expected) override;
  Result<std::size_t> read_word(const WordList& words) override;
  Result<std::size_t> read_tagged(std::string_view tag_key, std::string_view union_expected,
                                  const WordList& words, Value& body) override;
  Error error(std::string message) override { return at(std::move(message), p_); }

 private:
  Error at(std::string message, const char* pos) const;
  Error at(std::string_view message, const char* pos) const { return at(std::string(message), pos); }
  Error here(std::string_view m) const { return at(m, p_); }
  Error peek_error(std::string_view m) const { return at(m, p_ < end_ ? p_ + 1 : end_); }

  [[gnu::always_inline]] void skip_ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
  }
  // A key's colon, read before the value after it. Compact text has it right there.
  Status prepare() {
    if (!colon_pending_) return {};
    if (p_ < end_ && *p_ == ':') {
      ++p_;
      colon_pending_ = false;
      return {};
    }
    return parse_colon();
  }
  Status parse_colon();
  // The rest of a literal (`ull` of null): whole, at once; else byte by byte, where the
  // error stands just past the first byte that differs.
  Status ident(std::string_view rest) {
    if (static_cast<std::size_t>(end_ - p_) >= rest.size() && std::memcmp(p_, rest.data(), rest.size()) == 0) {
      p_ += rest.size();
      return {};
    }
    return ident_bytes(rest);
  }
  Status ident_bytes(std::string_view rest);
  Status number(bool positive, Scalar& out);
  // After the opening quote; `out` views the input or `scratch`.
  Status string(std::string& scratch, std::string_view& out);
  Status escape(std::string& scratch);
  Result<std::uint16_t> hex4();
  Status enter();  // counts one nesting level (before consuming the bracket)
  void leave() { ++remaining_depth_; }
  // The comma/end logic of object and array walks; answers false at the end.
  Result<bool> has_next_key(bool& first);
  // The key after the opening quote at p_ (has_next_key said there is one).
  Result<bool> read_key(std::string_view& key);
  Result<bool> has_next_element(bool& first);
  Status ignore_value();
  Status ignore_string();
  Status ignore_number();
  Result<Value> parse_any(bool raw);
  Status parse_into(Value& out, bool raw);
  template <class Put>
  Status parse_member(Put&& put, bool raw);
  template <class Put>
  Status parse_scalar(Put&& put);
  Status parse_array(Value::Array& out, bool raw);
  Status parse_object(Object& out, bool raw);
  Status check_into();
  std::vector<Object::Entry> take_entries(std::size_t base);
  std::vector<Object::Entry> take_sorted_entries(std::size_t base);
  Result<std::size_t> variant_identifier(const WordList& words, bool tag);

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* row_start_ = nullptr;  // where the last number row began
  int remaining_depth_ = 128;
  bool colon_pending_ = false;
  int level_ = 0;
  std::bitset<130> first_;
  std::string scratch_;
  std::string key_scratch_;
  // Values of the containers being parsed, shared by all levels.
  std::vector<Value> elem_stack_;
  std::vector<Object::Entry> entry_stack_;
  std::vector<std::uint32_t> order_;
  std::vector<std::string_view>* literals_ = nullptr;
};

}  // namespace corvane::core::json
