#pragma once
// One document of JSON text read by a walk of the caller's own over the text source, as
// a codec's `read` walks it: for the brief readers of hot lines, which take a few members
// straight into place and build no record. The walk sees the source's syntax, UTF-8 and
// nesting checks as every reader does; after it, only whitespace may follow. Errors are
// those of `read_text`. Safe from any thread (each call owns its source).
#include <string_view>

#include "core/json/error.hpp"
#include "core/json/source.hpp"

namespace corvane::core::json {

using TextWalk = Status (*)(Source& src, void* out);
Status read_text_with(std::string_view text, void* out, TextWalk walk);

}  // namespace corvane::core::json
