#pragma once
// Colour texts of drawings and indicator styles: a swatch of the app palette or a
// hexadecimal colour. Pure functions and constants, safe from any thread.
#include <array>
#include <string>
#include <string_view>

namespace corvane::protocol {

// The palette swatch names, in the order messages and schemas list them.
inline constexpr std::array<std::string_view, 9> kColorSwatches{"mist", "t1", "t2", "t3", "t4",
                                                                "up",   "down", "brass", "teal"};

// True for a swatch name (exactly, lower case) or "#" and 3, 6 or 8 hexadecimal digits of
// either case. No trimming: white space around the text makes it false, as does "".
bool is_color_value(std::string_view text);

// The refusal of `value` where `field` takes a colour: `{field}: "{value}" is not a colour
// (a swatch: mist, …, or #rrggbb{more})`; `more` tells what else the field takes.
std::string not_a_color_message(std::string_view field, std::string_view value, std::string_view more = {});

}  // namespace corvane::protocol
