#pragma once
// The checks that build and change drawings, and the rules of each drawing kind. Every
// check gives the value to store or one short lower-case message without a final stop
// that names the field or kind at fault; the tools report it and store nothing. Plain
// functions over values (they read no settings and hold no state): safe from any thread.
// The members of Drawing, DrawingStyle and DrawingLabel that apply inputs live here too.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/generated_id.hpp"
#include "protocol/anchors.hpp"
#include "protocol/drawings.hpp"

namespace corvane::protocol {

// A new drawing id: "dr_" and the 32 lower-case hex digits of a version-7 UUID, so ids
// made one after another sort in the order they were made.
std::string new_drawing_id();
std::string new_drawing_id(core::UuidV7Generator& generator);

// How many anchors a drawing of the kind takes (1, 2 or 3).
std::size_t anchor_count(DrawingKind kind);
// The levels a new Fibonacci drawing gets when none are given; empty for other kinds.
std::span<const double> default_levels(DrawingKind kind);
// Whether `label.showPrice` may be true on the kind.
bool shows_price(DrawingKind kind);

// A note's text with trailing white space cut off (leading white space stays).
Checked<std::string> check_note_text(std::string_view text);
// As many anchors as the kind takes, each with the coordinates the kind needs.
Checked<> check_anchors(DrawingKind kind, std::span<const AnchorPoint> points);
// 1 to 24 distinct levels from -5 to 10 (values within a billionth of one already
// taken are dropped), sorted ascending.
Checked<std::vector<double>> check_levels(std::span<const double> levels);
// The message that refuses a `text` on a kind other than `text`.
std::string no_text_message(DrawingKind kind);

}  // namespace corvane::protocol
