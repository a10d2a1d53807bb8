#include "protocol/line_dash.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {

const json::Enum& json_decl(json::Tag<LineDash>) {
  // "solid" goes without a description: the schema lists it as a plain word.
  static const json::Enum e = json::enumeration<LineDash>("LineDash", "A stroke's dash.")
                                  .word(LineDash::solid, "solid")
                                  .word(LineDash::dash, "dash", "Dashed.")
                                  .word(LineDash::dot, "dot", "Dotted.");
  return e;
}

}  // namespace corvane::protocol
