#include "core/json/value_text.hpp"

#include "core/json/json.hpp"

namespace corvane::core::json {
namespace {

const std::string kNullText = "null";
const Value kNull;

}  // namespace

ValueText ValueText::from_printed(std::string text) {
  return ValueText(std::make_shared<const Held>(std::move(text)));
}

const std::string& ValueText::text() const {
  if (!held_) return kNullText;
  if (held_->has_text) return held_->text;
  std::call_once(held_->once, [h = held_.get()] { h->text = print(h->value); });
  return held_->text;
}

const Value& ValueText::value() const {
  if (!held_) return kNull;
  if (held_->has_value) return held_->value;
  // The text came from the printer or a writer in key order, so it reads back; should it
  // not, the value is null rather than a throw on some reader's thread.
  std::call_once(held_->once, [h = held_.get()] {
    if (auto v = parse(h->text)) h->value = std::move(*v);
  });
  return held_->value;
}

Kind ValueText::kind() const {
  if (!held_) return Kind::null;
  if (held_->has_value) return held_->value.kind();
  switch (held_->text.empty() ? 'n' : held_->text.front()) {
    case 'n': return Kind::null;
    case 't':
    case 'f': return Kind::boolean;
    case '"': return Kind::string;
    case '[': return Kind::array;
    case '{': return Kind::object;
    default: return value().kind();  // a number: which of the three, the parser says
  }
}

bool operator==(const ValueText& a, const ValueText& b) {
  if (a.held_ == b.held_) return true;
  return a.value() == b.value();
}

Status Codec<ValueText>::read(Source& src, ValueText& out) {
  Value v;
  if (auto st = Codec<Value>::read(src, v); !st) return st;
  out = ValueText(std::move(v));
  return {};
}

}  // namespace corvane::core::json
