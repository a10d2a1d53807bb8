#pragma once
// The host side of custom indicator declarations: reading the manifest that the prelude's
// declaration reader writes, taking a missing description from the code's leading comment,
// and finding the source line that a declaration failure's path points to.
// Pure functions: safe from any thread.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/indicators/manifest.hpp"
#include "script/script_error.hpp"

namespace corvane::script {

// The manifest in `json` (the prelude's `describe` answer); a missing description comes
// from the leading /* … */ comment of `code`.
std::expected<protocol::IndicatorManifest, ScriptError> read_declaration(std::string_view json, std::string_view code);

// The description a leading block comment gives, if any: its lines trimmed and stripped
// of leading '*', joined with single spaces, the first 400 characters.
std::optional<std::string> leading_comment(std::string_view code);

// Whether one source line declares `name`: quoted, or bare and followed by a colon.
bool declares_name(std::string_view line, std::string_view name);

// The 1-based line a declaration failure's path points to (['inputs', 'fast'] → the line
// of `fast:` below `inputs:` below the exported declaration), or none.
std::optional<std::uint32_t> line_of_path(std::string_view code, const std::vector<std::string>& path);

}  // namespace corvane::script
