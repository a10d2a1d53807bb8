#pragma once
// The text of a quote written straight from the quote: what the market hub publishes for
// each quote. The text is the record writer's own, byte for byte.
//
// What it takes from the declarations: every key and the field order of the quote and
// of its session statistics (each field known by the record member it is declared on).
// The members that stay the same for an instrument's quotes (the instrument, the source,
// the session's trade date) are written once, by the declared fields' own codecs, and
// kept with the keys around them; prices, sizes and the time are written per quote in
// the forms their codecs use. Should a declaration hold a member this writer does not
// know, a member twice or a write-skip rule, the quote is written by the record writer
// instead (and a debug build stops at an assertion).
//
// Threading: safe from any thread; each thread keeps the parts it wrote for its
// instruments (a bounded number of them).
#include <string>

#include "core/market.hpp"

namespace corvane::core {

// Appends the quote's text to `out`.
void append_quote_text(std::string& out, const Quote& q);
// The quote's text in a string of about its own size (no spare room to give back).
std::string quote_text(const Quote& q);

}  // namespace corvane::core
