#pragma once
// Small text rules the journal's operations share: one field of the trade export's CSV,
// and the lower-cased containment test of the trade search. Pure functions, safe from any
// thread.
#include <string>
#include <string_view>
#include <vector>

#include "journal/model/days.hpp"

namespace corvane::journal {

// The text between double quotes with every quote doubled when it holds a comma, a double
// quote or a line feed; unchanged otherwise (a carriage return alone is not quoted).
std::string csv_field(std::string_view text);

// True when `haystack`, fully Unicode lower-cased, contains `needle` (given trimmed and
// lower-cased by the caller) as one piece.
bool contains_lowercased(std::string_view needle, std::string_view haystack);

// True when some tag's lower-cased name contains `needle` (used as given) by the rule above.
bool any_tag_contains(const std::vector<Tag>& tags, std::string_view needle);

}  // namespace corvane::journal
