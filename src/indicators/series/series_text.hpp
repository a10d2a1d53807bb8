#pragma once
// The text of a series message written straight from a series update, with no
// `SeriesMessage` record filled in between: what the bus sends for each update of a live
// bar. The text is the record's own, byte for byte.
//
// What it takes from the record's declaration: every key, the span's tag and words and
// the column's keys; the field order is checked against the one it writes (each field
// known by the record member it is declared on). The members that stay the same for a
// series (its indicator, version, instrument, timeframe and provider) are written once,
// by the declared field writers themselves, and kept with the keys around them; so is
// each column's key. The rest is written per message in the forms the record's codecs
// use (integers by to_chars, doubles by the JSON writer's double text, packed columns in
// base64), and the members that are rarely there (objects, print coverage, error)
// through their own codecs. Should the declaration hold a member this writer does not
// know, another order or a write-skip rule, the message is written from its record
// instead (and a debug build stops at an assertion).
//
// Threading: safe from any thread; each thread keeps the parts it wrote for its series
// (a bounded number of them).
#include <string>
#include <string_view>

#include "indicators/frame/study_table.hpp"

namespace corvane::indicators {

// Appends the message of `update` for the instrument (a resolved id's text) and provider.
void append_series_text(std::string& out, std::string_view instrument, std::string_view provider,
                        const SeriesUpdate& update);

}  // namespace corvane::indicators
