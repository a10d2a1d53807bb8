#pragma once
// The words of a portable setup (SetupDisplay): what it is, one line on its kind, its own
// settings, its parts (a template's indicators, a workspace's charts) and the code of every
// custom indicator it brings, for the share page and for the dialog that offers to add it.
// Every string is plain text; nothing in it is run. The words never fail: a layer without
// an indicator declaration has no part, a setting without a value no line.
// Pure functions, safe from any thread (the colour table is built once, under a one-time
// guard, and only read after that).
#include <string>
#include <string_view>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "protocol/indicator_spec.hpp"
#include "runtime/share/setup.hpp"

namespace corvane::runtime::share {

inline constexpr std::size_t kWordsNameUnits = 120;
inline constexpr std::size_t kWordsAboutUnits = 200;
inline constexpr std::size_t kLineLabelUnits = 80;
inline constexpr std::size_t kLineValueUnits = 200;
inline constexpr std::size_t kIndicatorLines = 100;
inline constexpr std::size_t kWordsParts = 64;

struct SetupLine {
  std::string label;
  std::string value;
  friend bool operator==(const SetupLine&, const SetupLine&) = default;
};
const core::json::Record& json_decl(core::json::Tag<SetupLine>);

struct SetupPart {
  std::string name;
  std::vector<SetupLine> lines;
  friend bool operator==(const SetupPart&, const SetupPart&) = default;
};
const core::json::Record& json_decl(core::json::Tag<SetupPart>);

struct SetupCode {
  std::string name;
  std::string code;
  friend bool operator==(const SetupCode&, const SetupCode&) = default;
};
const core::json::Record& json_decl(core::json::Tag<SetupCode>);

struct SetupDisplay {
  std::string name;
  std::string about;
  std::vector<SetupLine> lines;
  std::vector<SetupPart> parts;
  std::vector<SetupCode> code;
  friend bool operator==(const SetupDisplay&, const SetupDisplay&) = default;
};
const core::json::Record& json_decl(core::json::Tag<SetupDisplay>);

// A setup with the declarations of its custom indicators, one per entry of `custom`.
struct PackedSetup {
  PortableSetup setup;
  std::vector<protocol::IndicatorSpec> specs;
};

// The words of a packed setup; its texts are already redacted and are not again.
SetupDisplay setup_display(const PackedSetup& packed);

// A colour in words: a theme colour's name as its "#rrggbb" under the built-in theme,
// "#rgb" and "#rrggbbaa" as "#rrggbb" in lower case, any other text as given.
std::string colour_words(std::string_view colour);
// A setting's value in words, by its input's type.
std::string setting_value_words(const protocol::IndicatorInput& input, const core::json::Value& value);
// The indicator's title and the words of its shown label inputs ("RSI 14").
std::string indicator_name(const protocol::IndicatorSpec& spec, const core::json::Value& params);
// The indicator's shown inputs, then its visible plots' colours; at most 100 lines.
std::vector<SetupLine> indicator_lines(const protocol::IndicatorSpec& spec, const core::json::Value& params);

}  // namespace corvane::runtime::share
