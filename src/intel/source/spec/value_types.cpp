// JSON declarations of the small types of a level-source request.
#include "intel/source/spec/value_types.hpp"

#include "core/json/declare.hpp"

namespace corvane::intel {

namespace json = core::json;

// The declaration is built on the first call and kept until the program ends, so the returned
// reference stays valid. C++ runs such an initialisation once even when several threads arrive
// together.
const json::Enum& json_decl(json::Tag<TimeUnit>) {
  static const json::Enum e = json::enumeration<TimeUnit>("TimeUnit", "How a time is written.")
                                  .word(TimeUnit::seconds, "seconds", "Unix seconds.")
                                  .word(TimeUnit::millis, "millis", "Unix milliseconds.")
                                  .word(TimeUnit::nanos, "nanos", "Unix nanoseconds.")
                                  .word(TimeUnit::rfc3339, "rfc3339", "An RFC 3339 string.");
  return e;
}

// `path` has no default and must be given, while a missing `unit` means seconds. The order of the
// fields is also the order of the array form, so ["timestamp", "millis"] fills `path` and then
// `unit`; swapping them here would change what such arrays mean.
const json::Record& json_decl(json::Tag<TimeField>) {
  static const json::Record r =
      json::record<TimeField>("TimeField", "A time in the response.")
          .field("path", &TimeField::path, "Selector (`timestamp`).")
          .field("unit", &TimeField::unit, "How it is written (default `seconds`).")
          .defaulted(TimeUnit::seconds)
          .refuse_unknown();
  return r;
}

// The unit decides how one number is read: with spot at 5000, a value of 25 is itself the price
// under `price`, but the level 5025 under `offset`.
const json::Enum& json_decl(json::Tag<ValueUnit>) {
  static const json::Enum e =
      json::enumeration<ValueUnit>("ValueUnit", "What a value is.")
          .word(ValueUnit::price, "price", "A price in the basis' price space.")
          .word(ValueUnit::offset, "offset",
                "Points from the request's `spot` (the level is `spot + value`).");
  return e;
}

// The word is an enumerator's written form, so one added to the header needs its word here too.
const json::Enum& json_decl(json::Tag<LevelColor>) {
  static const json::Enum e =
      json::enumeration<LevelColor>(
          "LevelColor",
          "The swatches a level may be drawn with by default (Settings \u203a Chart \u203a Levels' own).")
          .word(LevelColor::mist, "mist")
          .word(LevelColor::t2, "t2", "Grey.")
          .word(LevelColor::up, "up", "The up colour.")
          .word(LevelColor::down, "down", "The down colour.")
          .word(LevelColor::brass, "brass")
          .word(LevelColor::teal, "teal");
  return e;
}

const json::Enum& json_decl(json::Tag<LevelLine>) {
  static const json::Enum e = json::enumeration<LevelLine>("LevelLine", "Line styles.")
                                  .word(LevelLine::solid, "solid")
                                  .word(LevelLine::dash, "dash", "Dashed.")
                                  .word(LevelLine::dot, "dot", "Dotted.");
  return e;
}

// Each field may be left out, so an empty object is a valid hint. The array form follows the field
// order here: ["teal", "dash", true].
const json::Record& json_decl(json::Tag<StyleHint>) {
  static const json::Record r =
      json::record<StyleHint>("StyleHint", "How a level is drawn until the user sets it otherwise.")
          .field("color", &StyleHint::color, "Its colour.")
          .defaulted()
          .field("line", &StyleHint::line, "Its line.")
          .defaulted()
          .field("on", &StyleHint::on, "Drawn by default (default true).")
          .defaulted()
          .refuse_unknown();
  return r;
}

}  // namespace corvane::intel
