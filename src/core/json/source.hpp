#pragma once
// Pull source: what every reader reads from, JSON text or a value tree alike.
//
// One generic reader serves both inputs, so messages match; the text source adds the
// position ("... at line L column C") that only text has. Codec authors (see codec.hpp)
// use only this interface:
//   - `scalar()` reads the next value when it is null, a boolean, a number or a string;
//     for an array or object it answers the kind and consumes nothing;
//   - `invalid_type(found, expected)`, `invalid_value(found, expected)` and
//     `error(message)` make errors, positioned where reading stands in text; always make
//     errors through these so text positions come out right;
//   - containers: `peek`, `begin_object`/`next_key`/`end_object`,
//     `begin_array`/`next_element`/`end_array`, and `close_object`/`close_array` to
//     finish an error met inside a container.
//
// A source belongs to one read on one thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/error.hpp"
#include "core/json/value.hpp"

namespace corvane::core::json {

// One scalar as read. `text` stays valid until the next call on the source.
struct Scalar {
  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
  std::string_view text;
};

// Numbers: `peek` answers Kind::floating for any number in text (its exact kind is known
// once `scalar` has read it).
//
// Declared words of an enum or the variants of a union, in declaration order.
struct WordList {
  std::span<const std::string_view> words;
  // Older words still read, each as the word at the same place of `alias_of`; messages
  // list only `words`.
  std::span<const std::string_view> aliases;
  std::span<const std::size_t> alias_of;
  // Inside a buffered body the word may also stand as its index (an enum that says so).
  bool index_in_body = false;
  // Index of `word` (or of the word an alias stands for) or -1.
  int find(std::string_view word) const;
};

// How a read or an input schema treats the length of texts: as each field declares
// (`max_bytes`), or bounded everywhere, as tool inputs are (see `Source::bounded`).
enum class Texts : std::uint8_t { as_declared, bounded };

class Source {
 public:
  virtual ~Source() = default;

  bool is_text() const { return text_; }
  // A buffered body of a tagged union: unit words also accept {}, a nested union's tag
  // may be a variant index, and an over-long array form reports "{k} elements in
  // sequence".
  bool is_body() const { return body_; }

  // Kind of the next value without consuming it (text: skips whitespace; fails at the
  // end of the text or on a byte that starts no value).
  virtual Result<Kind> peek() = 0;
  // Reads a scalar; for an array or object answers the kind and consumes nothing.
  virtual Result<Scalar> scalar() = 0;

  // Objects. `next_key` answers false at the end; the key stays valid until the value
  // after it has been read or skipped. `end_object` follows a false `next_key`.
  virtual Status begin_object() = 0;
  virtual Result<bool> next_key(std::string_view& key) = 0;
  // `next_key` for a reader that expects a certain key next, given as the text writer
  // puts it between its quotes, quotes included (`"qty"`). Where the text holds the key
  // written exactly so, `guessed` is set and `key` is left as it was: the caller knows
  // the key already and looks nothing up. Else as `next_key`, `guessed` cleared. The
  // answers, errors and positions are those of `next_key` either way.
  virtual Result<bool> next_key_guess(std::string_view& key, std::string_view quoted, bool& guessed) {
    (void)quoted;
    guessed = false;
    return next_key(key);
  }
  virtual Status end_object() = 0;

  // Arrays. `end_array` may be called while elements remain: it then fails as an
  // array form that is too long ("trailing characters" in text, "invalid length ..."
  // from a value). `consumed` is the number of elements read, for that message.
  virtual Status begin_array() = 0;
  virtual Result<bool> next_element() = 0;
  // After begin_array: how many elements the array holds when known (0 in text).
  virtual std::size_t size_hint() const { return 0; }
  virtual Status end_array(std::size_t consumed) = 0;

  // Finishes an error raised inside an object or array that this reader opened: in text,
  // gives an error without a position the place where reading stopped after stepping
  // over the container's closing bracket, as the record readers do.
  virtual Error close_object(Error e) = 0;
  virtual Error close_array(Error e) = 0;

  // Rows of plain numbers, for the readers of hot messages: when the next value is an
  // array of one to out.size() numbers, the text source reads it whole in one step, each
  // number as `scalar` reads it, and answers how many. For anything else (another value, a
  // longer array, a syntax error, a value source) nothing is read and the answer is none:
  // the reader then goes element by element, which gives the errors. `unread_row` puts
  // the row just read back, for a reader that refuses one of its numbers.
  virtual std::optional<std::size_t> number_row(std::span<Scalar> out) {
    (void)out;
    return std::nullopt;
  }
  virtual void unread_row() {}

  // Reads the next value when it is null and answers true; for any other value answers
  // false and consumes nothing. Fails as `peek` does, and on a null as `scalar` does (the
  // optional readers ask this of every value, and most optional fields are null).
  virtual Result<bool> take_null();

  // Skips the next value whatever it holds (text: still checks its syntax).
  virtual Status skip() = 0;
  // Takes the next value whole (text: parsed under the nesting limit; a repeated key
  // keeps its last value).
  virtual Result<Value> take_value() = 0;
  // Takes the next value as met, for trying it against several readers: objects keep
  // their keys in the order met, repeats included (see `Object::append_unsorted`).
  virtual Result<Value> take_buffered() = 0;

  // A plain enum's word: a string, or an object with one key (the word) whose value is
  // null. Answers the word's index.
  virtual Result<std::size_t> read_word(const WordList& words) = 0;
  // A tagged union: answers the variant index and fills `body` with the other entries
  // in the order met, repeats kept (object form), or the elements after the tag (array
  // form).
  virtual Result<std::size_t> read_tagged(std::string_view tag_key,
                                          std::string_view union_expected,
                                          const WordList& words, Value& body) = 0;

  // Errors, positioned at the current place when reading text.
  virtual Error error(std::string message) = 0;
  Error invalid_type(const Scalar& found, std::string_view expected);
  Error invalid_value(const Scalar& found, std::string_view expected);
  // Reads the next value to describe it and fails with "invalid type: ..., expected ...".
  Error invalid_type_here(std::string_view expected);
  // The same for a reader that takes any kind of value and then refuses it (timestamps,
  // decimals): in text, an array or object is stepped into before the error is placed,
  // so the position lands just inside it rather than before it.
  virtual Error invalid_type_any(std::string_view expected) { return invalid_type_here(expected); }
  // Inside a buffered body taken over by value, a unit word may also hold {}.
  bool unit_accepts_empty() const { return body_ && owned_; }

  // A bounded read (a tool input, read from a value tree) refuses every text longer than
  // `text_limit()` bytes: strings, object keys, the words of enums and unions and the
  // texts of a value taken whole. The record reader sets the limit of each field while it
  // reads it (`Field::input_bytes`). An unbounded read (stored records, documents) has
  // no limit but the fields' own `max_bytes`.
  bool bounded() const { return bounded_; }
  std::size_t text_limit() const { return text_limit_; }
  void set_text_limit(std::size_t n) { text_limit_ = n; }
  void bound_texts(std::size_t limit) {
    bounded_ = true;
    text_limit_ = limit;
  }
  // A source made to read a part of this one's value reads under the same bounds.
  void bound_like(const Source& other) {
    bounded_ = other.bounded_;
    text_limit_ = other.text_limit_;
  }

 protected:
  Source(bool text, bool body, bool owned = true) : text_(text), body_(body), owned_(owned) {}
  // The limit's refusal of a text of `n` bytes, or none.
  std::optional<Error> over_limit(std::size_t n);

 private:
  bool text_;
  bool body_;
  bool owned_;
  bool bounded_ = false;
  std::size_t text_limit_ = 0;
};

}  // namespace corvane::core::json
