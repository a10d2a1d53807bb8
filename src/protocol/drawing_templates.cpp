#include "protocol/drawing_templates.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {

const json::Record& json_decl(json::Tag<DrawingTemplate>) {
  using T = DrawingTemplate;
  static const json::Record r =
      json::record<T>("DrawingTemplate", "A named look for drawings of one kind.")
          .field("id", &T::id, "Stable id (`session-level`, `session-level-2`); a rename keeps it.")
          .field("name", &T::name, "The user's name for it (`Session level`), unique among its kind's ignoring case.")
          .field("kind", &T::kind, "The kind of drawing it styles.")
          .field("style", &T::style, "Colour, width, dash and extension.")
          .field("label", &T::label, "The label's look (never its words); absent: the kind's default label.")
          .defaulted()
          .skip_if_none()
          .field("levels", &T::levels, "A Fibonacci drawing's levels.")
          .defaulted()
          .skip_if_none();
  return r;
}

}  // namespace corvane::protocol
