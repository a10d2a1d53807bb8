#pragma once
// Internal to the JSON layer: the pull source over a value tree, also used for the
// buffered body of a tagged union. Errors carry no position.
#include <vector>

#include "core/json/source.hpp"

namespace corvane::core::json {

class ValueSource final : public Source {
 public:
  // `body`: the buffered body of a tagged union (taken over by value) or, with `owned`
  // false, a value buffered for an untagged choice (read by reference).
  ValueSource(const Value& root, bool body, bool owned = true)
      : Source(/*text=*/false, body, owned), next_(&root) {}

  Result<Kind> peek() override { return next_->kind(); }
  Result<Scalar> scalar() override;
  Status begin_object() override;
  Result<bool> next_key(std::string_view& key) override;
  Status end_object() override;
  Status begin_array() override;
  Result<bool> next_element() override;
  Status end_array(std::size_t consumed) override;
  std::size_t size_hint() const override {
    return frames_.empty() ? 0 : frames_.back().container->as_array().size();
  }
  Error close_object(Error e) override { return e; }
  Error close_array(Error e) override { return e; }
  Status skip() override { return {}; }
  Result<Value> take_value() override;
  Result<Value> take_buffered() override { return *next_; }
  Result<std::size_t> read_word(const WordList& words) override;
  Result<std::size_t> read_tagged(std::string_view tag_key, std::string_view union_expected,
                                  const WordList& words, Value& body) override;
  Error error(std::string message) override { return Error(std::move(message)); }

 private:
  struct Frame {
    const Value* container;
    std::size_t index;
  };
  Result<std::size_t> tag_index(const Value& tag, const WordList& words);

  const Value* next_;
  std::vector<Frame> frames_;
};

// Describes a value for the messages ("integer `5`", "map", ...).
Scalar scalar_of(const Value& v);

}  // namespace corvane::core::json
