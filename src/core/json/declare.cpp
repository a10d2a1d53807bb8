// The one generic reader and writer of declared records, enums and tagged unions.
#include "core/json/declare.hpp"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "core/json/key_order.hpp"
#include "core/json/messages.hpp"
#include "core/json/value_source.hpp"
#include "core/json/writer.hpp"

namespace corvane::core::json {
namespace {

// Which fields an object gave; records rarely have more than 64 fields.
class SeenSet {
 public:
  // Up to 64 fields (indexes 0 to 63) fit the one word of bits; from 65 on the vector is filled,
  // and its being non-empty is what tells test and set where the marks are.
  explicit SeenSet(std::size_t n) {
    if (n > 64) big_.assign(n, false);
  }
  bool test(std::size_t i) const { return big_.empty() ? (bits_ >> i) & 1u : big_[i]; }
  void set(std::size_t i) {
    if (big_.empty()) {
      bits_ |= std::uint64_t{1} << i;
    } else {
      big_[i] = true;
    }
  }

 private:
  std::uint64_t bits_ = 0;
  std::vector<bool> big_;
};

// Writes the default over whatever the member holds, so a reused target keeps no old value. The
// stored default must be of the member's own type, since assign sees only untyped pointers.
void apply_default(const Field& f, void* member) {
  if (f.default_value) {
    f.ops->assign(member, f.default_value.get());
  } else {
    f.ops->reset(member);
  }
}

// A text longer than the field allows fails as an invalid value.
std::optional<Error> too_long(const Field& f, const void* member) {
  // This test must come first: text_bytes is null unless the field was declared with max_bytes(n).
  if (f.max_bytes == 0) return std::nullopt;
  const std::size_t n = f.text_bytes(member);
  if (n <= f.max_bytes) return std::nullopt;
  return Error(msg::text_too_long(n, f.max_bytes));
}

// Reads one field's value; a bounded read holds every text inside it to the field's
// bound.
Status read_field(Source& src, const Field& f, char* out) {
  if (!src.bounded()) return f.ops->read(src, out + f.offset);
  const std::size_t outer = src.text_limit();
  src.set_text_limit(f.input_bytes);
  // The status is kept, not returned at once, so that the outer limit is put back after a failed
  // read too; the fields read next would otherwise inherit this one's bound.
  auto st = f.ops->read(src, out + f.offset);
  src.set_text_limit(outer);
  return st;
}

// The key as the text writer puts it, in its quotes (the field's `,"key":` less the comma
// and colon).
std::string_view quoted_key_text(const Field& f) {
  // For the key id the stored form is `,"id":`, 6 characters; taking 4 from position 1 leaves
  // `"id"`.
  return std::string_view(f.quoted_key).substr(1, f.quoted_key.size() - 2);
}

// Reads keys in whatever order they come, marks each field given, then settles the absent ones by
// their presence. A failure can leave out partly filled, as each value is read straight into its
// member.
Status read_record_object(Source& src, const Record& r, char* out) {
  CORVANE_JSON_TRY(src.begin_object());
  const auto& fields = r.fields();
  SeenSet seen(fields.size());
  std::size_t hint = 0;
  for (;;) {
    std::string_view key;
    // Keys mostly come in declaration order: the one after the last field read is
    // guessed, and a text that holds it as written needs no key read or look-up.
    bool guessed = false;
    auto more = hint < fields.size() ? src.next_key_guess(key, quoted_key_text(fields[hint]), guessed)
                                     : src.next_key(key);
    if (!more) return std::unexpected(src.close_object(std::move(more.error())));
    if (!*more) break;
    // After a right guess the index is the hint itself. Otherwise find looks through keys and
    // aliases: with fields a, b, c and the input a, c, the guess b fails at hint 1, find answers
    // 2, and the hint becomes 3, past the end, so the next key is read without a guess.
    const int idx = guessed ? static_cast<int>(hint) : r.find(key, hint);
    if (idx < 0) {
      if (r.refuses_unknown()) {
        return std::unexpected(src.close_object(Error(msg::unknown_field(key, r.keys()))));
      }
      // The unknown key's value must still be consumed to reach the next key. The hint stays as it
      // was, so an extra key between two fields does not spoil the next guess.
      if (auto st = src.skip(); !st) return std::unexpected(src.close_object(std::move(st.error())));
      continue;
    }
    auto i = static_cast<std::size_t>(idx);
    const Field& f = fields[i];
    // Marks go by field index, not by key text, so a key and its alias in one object count as a
    // duplicate. The check comes before the read, so the first value is not overwritten.
    if (seen.test(i)) return std::unexpected(src.close_object(Error(msg::duplicate_field(f.key))));
    seen.set(i);
    hint = i + 1;
    if (auto st = read_field(src, f, out); !st) {
      return std::unexpected(src.close_object(std::move(st.error())));
    }
    if (f.max_bytes != 0)
      if (auto e = too_long(f, out + f.offset)) return std::unexpected(src.close_object(std::move(*e)));
  }
  CORVANE_JSON_TRY(src.end_object());
  // Absence is known only once the object has ended. Fields are settled in declaration order, so
  // the first missing required one is the one reported.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (seen.test(i)) continue;
    const Field& f = fields[i];
    switch (f.presence) {
      case Presence::required: return std::unexpected(src.error(msg::missing_field(f.key)));
      case Presence::optional: f.ops->reset(out + f.offset); break;
      case Presence::defaulted: apply_default(f, out + f.offset); break;
    }
  }
  return {};
}

// Reads fields by position, so only trailing ones can be left out, and only if they are defaulted:
// an optional field must still be given here, unlike in the object form.
Status read_record_array(Source& src, const Record& r, char* out) {
  CORVANE_JSON_TRY(src.begin_array());
  const auto& fields = r.fields();
  std::size_t i = 0;
  for (; i < fields.size(); ++i) {
    auto more = src.next_element();
    if (!more) return std::unexpected(src.close_array(std::move(more.error())));
    if (!*more) break;
    const Field& f = fields[i];
    if (auto st = read_field(src, f, out); !st) {
      return std::unexpected(src.close_array(std::move(st.error())));
    }
    if (auto e = too_long(f, out + f.offset)) return std::unexpected(src.close_array(std::move(*e)));
  }
  // Kept before i runs on over the defaults, because end_array is told the elements really read.
  // With three fields, the last defaulted, and two elements, consumed is 2 while i ends at 3.
  const std::size_t consumed = i;
  for (; i < fields.size(); ++i) {
    const Field& f = fields[i];
    if (f.presence != Presence::defaulted) {
      return std::unexpected(src.close_array(Error(msg::invalid_length(i, r.length_expected()))));
    }
    apply_default(f, out + f.offset);
  }
  return src.end_array(consumed);
}

// Chooses the form by the kind of the next value. Direct reads and the bodies of tagged unions
// both come through here, so object_only holds for both.
Status read_record(Source& src, const Record& r, void* out) {
  auto k = src.peek();
  if (!k) return std::unexpected(std::move(k.error()));
  if (*k == Kind::object) return read_record_object(src, r, static_cast<char*>(out));
  if (*k == Kind::array && !r.object_only()) return read_record_array(src, r, static_cast<char*>(out));
  return std::unexpected(src.invalid_type_here(r.expected()));
}

// Tells from the member's current value whether to leave the field out. Where a type has no
// is_none, is_false or is_zero, the field is written. Skip::if_default compares with the same
// stored value that apply_default assigns, so a defaulted field left out reads back equal.
bool skipped(const Field& f, const void* m) {
  switch (f.skip) {
    case Skip::never: return false;
    case Skip::if_none: return f.ops->is_none && f.ops->is_none(m);
    case Skip::if_empty: return f.ops->is_empty(m);
    case Skip::if_false: return f.ops->is_false && f.ops->is_false(m);
    case Skip::if_zero: return f.ops->is_zero && f.ops->is_zero(m);
    case Skip::if_default: return f.equals && f.default_value && f.equals(m, f.default_value.get());
  }
  return false;
}

// Each record's fields in the byte order of their keys (stable), for value trees: an
// object keeps its entries sorted, so fields written in that order each go at its end
// instead of among the others (moving every entry after them). Filled as each record is
// made; a record is never moved, and one made where a gone one stood replaces its entry.
class KeyOrders {
 public:
  static KeyOrders& shared() {
    static KeyOrders orders;
    return orders;
  }
  void put(const Record& r) {
    // Holds field indexes, not keys: side, amount, price gives 1, 2, 0. The sort works on this
    // local list, so the exclusive lock is held only to store it.
    std::vector<std::uint32_t> order(r.fields().size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return std::string_view(r.fields()[a].key) < std::string_view(r.fields()[b].key);
    });
    std::unique_lock lock(mutex_);
    orders_[&r] = std::move(order);
  }
  // Entries stay where they are as others are added, so the order outlives the lock.
  const std::vector<std::uint32_t>* find(const Record& r) const {
    std::shared_lock lock(mutex_);
    const auto it = orders_.find(&r);
    return it == orders_.end() ? nullptr : &it->second;
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<const Record*, std::vector<std::uint32_t>> orders_;
};

void write_field(Writer& w, const Field& f, const char* v, KeyOrderScope* order) {
  const void* m = v + f.offset;
  // Tested before the key is noted or written, so a field left out leaves no trace in the output
  // or in the order scope.
  if (skipped(f, m)) return;
  if (order) order->note_key(f.key);
  w.key(f.key, f.quoted_key);
  f.ops->write(w, m);
}

// Text keeps the declaration order; a value tree (and text in key order) is given the
// fields in key order (the same tree either way: a repeated key still keeps the field
// declared last). A union's tag key, when given, goes in among them at its own place.
void write_fields(Writer& w, const Record& r, const char* v, const std::string* tag = nullptr,
                  std::string_view word = {}) {
  const auto& fields = r.fields();
  KeyOrderScope* in_order = w.is_text() ? key_order_of(w) : nullptr;
  if (!w.is_text() || in_order) {
    // Without a stored order of the right length, the declaration order below serves instead.
    if (const auto* order = KeyOrders::shared().find(r); order && order->size() == fields.size()) {
      for (const std::uint32_t i : *order) {
        // Tested before write_field, so the tag finds its place even if the field itself is
        // skipped. With the tag kind and the fields provider and sessionId, kind goes before
        // provider; clearing the pointer keeps it from being written twice.
        if (tag && !(std::string_view(fields[i].key) < std::string_view(*tag))) {
          w.key(*tag);
          w.string(word);
          tag = nullptr;
        }
        write_field(w, fields[i], v, in_order);
      }
      // Still set when every key sorts before the tag, or when the record has no fields.
      if (tag) {
        w.key(*tag);
        w.string(word);
      }
      return;
    }
  }
  if (tag) {
    w.key(*tag);
    w.string(word);
  }
  for (const Field& f : fields) write_field(w, f, v, in_order);
}

}  // namespace

namespace detail {
bool field_skipped(const Field& f, const void* member) { return skipped(f, member); }
}  // namespace detail

// The spec is moved into place first, because keys_ views the key strings inside it; the record
// can't be copied, so the views stay good.
Record::Record(RecordSpec spec) : spec_(std::move(spec)) {
  length_expected_ = msg::with_elements(spec_.expected, spec_.fields.size());
  keys_.reserve(spec_.fields.size());
  for (auto& f : spec_.fields) {
    keys_.push_back(f.key);
    // Assigning, not appending, matters for a flattened field: it is a copy from a finished record
    // and already carries its quoted key. Its input_bytes is set as well, so the inner record's
    // bound is kept.
    f.quoted_key.assign(1, ',');
    write_escaped_string(f.quoted_key, f.key);
    f.quoted_key += ':';
    if (f.input_bytes == 0) f.input_bytes = f.max_bytes != 0 ? f.max_bytes : text_bound_of(f.key);
  }
  // Comes last, as it reads the finished fields.
  KeyOrders::shared().put(*this);
}

std::size_t text_bound_of(std::string_view key) {
  // The match is case-sensitive: orderId is an id and gets 256 bytes, while orderid and grid count
  // as plain text and get 65,536.
  const bool id = key == "id" || key == "ids" || key.ends_with("Id") || key.ends_with("Ids") ||
                  key == "instrument" || key == "instruments" || key == "symbol" || key == "symbols";
  return id ? kIdBytes : kTextBytes;
}

int Record::find(std::string_view key, std::size_t hint) const {
  const auto& fields = spec_.fields;
  if (hint < fields.size() && fields[hint].key == key) return static_cast<int>(hint);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key == key) return static_cast<int>(i);
  }
  // Aliases get a pass of their own after all keys, so a declared key wins over the same word used
  // as an earlier field's alias.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    for (const auto& a : fields[i].aliases) {
      if (a == key) return static_cast<int>(i);
    }
  }
  return -1;
}

Enum::Enum(EnumSpec spec) : spec_(std::move(spec)) {
  // The views point into the strings of spec_, so the words must not change after this.
  views_.assign(spec_.words.begin(), spec_.words.end());
  list_.words = views_;
  alias_views_.assign(spec_.aliases.begin(), spec_.aliases.end());
  list_.aliases = alias_views_;
  list_.alias_of = spec_.alias_of;
  list_.index_in_body = spec_.index_in_body;
  dense_ = true;
  // Values 0, 1, 2 in that order are dense and let index_of answer without a search; 1, 2, 3 or 0,
  // 2, 1 are not.
  for (std::size_t i = 0; i < spec_.values.size(); ++i) {
    if (spec_.values[i] != static_cast<std::int64_t>(i)) dense_ = false;
  }
}

int Enum::index_of(const void* v) const {
  std::int64_t x = spec_.load(v);
  // The range check stays needed, since an enum object can hold a number that no word was declared
  // for.
  if (dense_) return x >= 0 && x < static_cast<std::int64_t>(spec_.values.size()) ? static_cast<int>(x) : -1;
  for (std::size_t i = 0; i < spec_.values.size(); ++i) {
    if (spec_.values[i] == x) return static_cast<int>(i);
  }
  return -1;
}

Result<std::int64_t> value_of_word(const Enum& e, std::string_view word) {
  // Compares the declared words only, not the aliases; values runs parallel to words, so the same
  // index serves both.
  for (std::size_t i = 0; i < e.spec().words.size(); ++i) {
    if (e.spec().words[i] == word) return e.spec().values[i];
  }
  return std::unexpected(Error(msg::unknown_variant(word, e.words().words)));
}

std::string_view word_of_value(const Enum& e, const void* v) {
  int idx = e.index_of(v);
  // The view points into the Enum's own strings and is good as long as the Enum lives.
  return idx < 0 ? std::string_view() : std::string_view(e.spec().words[static_cast<std::size_t>(idx)]);
}

Union::Union(UnionSpec spec) : spec_(std::move(spec)) {
  expected_ = msg::tagged_enum(spec_.name);
  for (const auto& v : spec_.variants) {
    // UnionBuilder::add puts each variant at its alternative's index, so one passed over before a
    // later one leaves an empty entry with a null emplace.
    assert(v.emplace && "every alternative of the std::variant needs a declared variant");
    views_.push_back(v.word);
  }
  list_.words = views_;
}

Status read_declared(Source& src, const Record& r, void* out) { return read_record(src, r, out); }

Status read_declared(Source& src, const Enum& e, void* out) {
  // The reader answers an index into the words, which is turned into the enum's own value here; on
  // failure out is left untouched.
  auto idx = src.read_word(e.words());
  if (!idx) return std::unexpected(std::move(idx.error()));
  e.spec().store(out, e.spec().values[*idx]);
  return {};
}

Status read_declared(Source& src, const Union& u, void* out) {
  Value body;
  auto idx = src.read_tagged(u.tag_key(), u.expected(), u.words(), body);
  if (!idx) return std::unexpected(std::move(idx.error()));
  const VariantSpec& v = u.variants()[*idx];
  // Makes the chosen alternative the held one before its fields are read, so a failed body leaves
  // out holding it, partly filled.
  void* alt = v.emplace(out);
  if (!v.record) {
    // A unit variant ignores the keys beside the tag; its array form must end there.
    if (body.is_array() && !body.as_array().empty()) {
      return std::unexpected(
          Error(msg::invalid_length(body.as_array().size(), msg::elements_in_sequence(0))));
    }
    return {};
  }
  ValueSource body_src(body, /*body=*/true);
  // read_field asks the source it reads from whether the read is bounded, so the body's source has
  // to take over the bound of src.
  body_src.bound_like(src);
  return read_record(body_src, v.record(), alt);
}

Untagged::Untagged(UntaggedSpec spec) : spec_(std::move(spec)) {}

const AlternativeSpec& Untagged::alternative_of(const void* v) const {
  const std::size_t index = spec_.index(v);
  // get answers null unless its alternative is the one held, so the search works whatever order
  // the alternatives were declared in.
  for (const auto& a : spec_.alternatives) {
    if (a.get(v)) return a;
  }
  assert(false && "the held alternative is not declared");
  return spec_.alternatives[index < spec_.alternatives.size() ? index : 0];
}

// Buffers the value so that each attempt can read it from the start. For a choice of an integer or
// a string, a JSON string is offered to the string alone, by its kind. When all attempts fail,
// their errors are dropped for the one mismatch error, and out holds the alternative tried last.
Status read_declared(Source& src, const Untagged& u, void* out) {
  auto buffered = src.take_buffered();
  if (!buffered) return std::unexpected(std::move(buffered.error()));
  const KindSet kind = kind_bit(buffered->kind());
  for (const AlternativeSpec& a : u.alternatives()) {
    if ((a.kinds & kind) == 0 || (a.object_only && buffered->is_array())) continue;
    ValueSource attempt(*buffered, /*body=*/true, /*owned=*/false);
    attempt.bound_like(src);
    // Replaces whatever a failed attempt before this one left in out.
    void* alt = a.emplace(out);
    if (a.ops->read(attempt, alt)) return {};
  }
  return std::unexpected(Error(msg::untagged_mismatch(u.name())));
}

void write_declared(Writer& w, const Untagged& u, const void* v) {
  const AlternativeSpec& a = u.alternative_of(v);
  a.ops->write(w, a.get(v));
}

void write_declared(Writer& w, const Record& r, const void* v) {
  w.begin_object();
  write_fields(w, r, static_cast<const char*>(v));
  w.end_object();
}

void write_declared(Writer& w, const Enum& e, const void* v) {
  int idx = e.index_of(v);
  assert(idx >= 0 && "enum value without a declared word");
  // Where assertions are compiled out, a value without a word is written as null, so the key
  // before it still gets a value.
  if (idx < 0) {
    w.null();
    return;
  }
  w.string(e.spec().words[static_cast<std::size_t>(idx)]);
}

void write_declared(Writer& w, const Union& u, const void* v) {
  // Variants are stored by alternative index, so the index of the std::variant picks the right one
  // directly.
  const VariantSpec& var = u.variants()[u.index_of(v)];
  w.begin_object();
  if (var.record) {
    // The tag is handed down, not written here, because its place depends on the writer: first in
    // plain text, among the sorted keys otherwise.
    write_fields(w, var.record(), static_cast<const char*>(var.get(v)), &u.tag_key(), var.word);
  } else {
    w.key(u.tag_key());
    w.string(var.word);
  }
  w.end_object();
}

}  // namespace corvane::core::json
