#pragma once
// The research ledger's own texts, in one place. Research failures are plain sentences
// that the research tools pass on as tool errors (their code picked from the sentence's
// beginning, tools/tool_error.hpp), so these words are part of the interface.
#include <string>
#include <string_view>

namespace corvane::research::msg {

// Before a store error's text: a failing database, whatever the operation.
inline constexpr std::string_view kLedgerFailed = "the research ledger could not be read or written: ";
// "no study {id}", "no run {id}"
inline std::string no_study(std::string_view id) { return "no study " + std::string(id); }
inline std::string no_run(std::string_view id) { return "no run " + std::string(id); }

// The two warnings of the ledger (target corvane_research::study).
inline constexpr std::string_view kEntryLeftOut = "a research ledger entry could not be read and is left out";
inline constexpr std::string_view kPythonLeft = "studies written for an earlier engine were left as they were";

// The body of the script that replaces a strategy written for the Python engine, after
// the old code kept in a block comment.
inline constexpr std::string_view kPythonStub =
    "export function positions() {\n"
    "  throw new Error('These rules were written in Python, which Corvane no longer runs: rewrite them in "
    "JavaScript as positions(bars, inputs). The Python is kept above.');\n"
    "}\n";

}  // namespace corvane::research::msg
