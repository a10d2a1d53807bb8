#pragma once
// The typed value a publisher hands over beside an event's text, for readers in this
// process: they take the value itself instead of reading the text back.
//
// A payload is immutable once made and shared by every copy (the bus's ring, each
// receiver, a snapshot reply), so it outlives whichever holder lets go last. It is read
// back only as the type it was made of: `get<T>()` of another type, or of no payload,
// answers null. Its text is made on request, by the function given when it was made.
//
// Threading: safe from any thread; a payload is never changed after it is made.
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "core/json/json.hpp"

namespace corvane::host {

class EventPayload {
 public:
  EventPayload() = default;  // no payload

  // `value` with the function that writes its text (`std::string(const T&)`).
  template <class T, class TextFn>
  static EventPayload of(T value, TextFn text) {
    static_assert(std::is_same_v<T, std::decay_t<T>>, "a payload holds its value, not a reference");
    auto held = std::make_shared<const Held<T, TextFn>>(std::move(value), std::move(text));
    EventPayload out;
    out.type_ = type_id<T>();
    out.value_ = &held->value;
    out.held_ = std::move(held);
    return out;
  }
  // `value`, its text written by the record writer.
  template <class T>
  static EventPayload of(T value) {
    return of(std::move(value), [](const T& v) { return core::json::to_text(v); });
  }

  // The value when it was made of a `T`; null for another type or no payload.
  template <class T>
  const T* get() const noexcept {
    return type_ == type_id<T>() ? static_cast<const T*>(value_) : nullptr;
  }

  bool has_value() const noexcept { return held_ != nullptr; }
  // The value's text; empty without a payload.
  std::string text() const { return held_ ? held_->text() : std::string(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual std::string text() const = 0;
  };
  template <class T, class TextFn>
  struct Held final : Base {
    Held(T v, TextFn f) : value(std::move(v)), write(std::move(f)) {}
    std::string text() const override { return write(value); }
    T value;
    TextFn write;
  };
  // One address per type, the same in every unit that names it.
  template <class T>
  struct TypeTag {
    static constexpr char id = 0;
  };
  template <class T>
  static const void* type_id() noexcept {
    return &TypeTag<std::remove_cv_t<T>>::id;
  }

  const void* type_ = nullptr;
  const void* value_ = nullptr;  // into `held_`
  std::shared_ptr<const Base> held_;
};

}  // namespace corvane::host
