/*
 * Holds the fixed texts that failures and tool descriptions are built from, beside the engine's
 * own error texts. Sandbox puts the former into the failures it returns, filling any {} through
 * fmt::runtime, so placeholders are matched to arguments only when the message is made.
 * Sandbox::pending_failure compares the latter with a caught error to choose the failure's kind.
 */
#pragma once
// Every message text of the script engine that reaches a user, in one place: the
// failures of a script call and the sandbox description the indicators tools show.
#include <string_view>

namespace corvane::script::msg {

inline constexpr std::string_view kCodeTooLong = "the code is longer than 256 KB";
// Replaces the engine's message when a ReferenceError starts with kEngineNoModule; the line
// reported with it comes from first_import_line.
inline constexpr std::string_view kImports =
    "imports are not available: ta, session, draw and console are already there";
// Appended directly to kEngineStackOverflow, hence the leading space.
inline constexpr std::string_view kRecursionHint = " (a function that calls itself without end?)";
inline constexpr std::string_view kEngineFailed = "the script engine failed: ";
// ScriptLog::finish adds this after the kept text, which ends in a newline, so it stands on its
// own line.
inline constexpr std::string_view kOutputCut = "… (output cut)";
inline constexpr std::string_view kNeverSettles = "the module's evaluation never settles";
inline constexpr std::string_view kNoRuntime = "cannot make a runtime";
inline constexpr std::string_view kNoContext = "cannot make a context";
inline constexpr std::string_view kNotAFunction = "__corvane.{} is not a function";
inline constexpr std::string_view kNotText = "the answer of __corvane.{} is not text";
inline constexpr std::string_view kRecordsUnreadable = "records() returned something unreadable: ";
inline constexpr std::string_view kRunShape = "the answer of __corvane.{} has the wrong shape";
inline constexpr std::string_view kObjectsUnreadable = "the lines, labels and boxes are unreadable: ";
// Takes the column's name, its length and the length of time, in that order: "bars: close has 99
// values, time has 100".
inline constexpr std::string_view kColumnLength = "bars: {} has {} values, time has {}";
inline constexpr std::string_view kStrategyInputsUnreadable = "the strategy's inputs are unreadable: ";
inline constexpr std::string_view kSessionsAndLevels = "every bar needs its session and its levels";
inline constexpr std::string_view kDeclarationUnreadable = "the indicator's declaration is unreadable: ";

// The engine's own texts the translation reads.
inline constexpr std::string_view kEngineInterrupted = "interrupted";
// Looked for anywhere in an InternalError's message, whereas kEngineNoModule must begin its
// message and the stack overflow texts must match whole.
inline constexpr std::string_view kEngineOutOfMemory = "out of memory";
inline constexpr std::string_view kEngineNoModule = "could not load module";
// Also written by pending_failure itself, which turns kEngineStackOverflowOld into a RangeError
// with this text before it tests for the recursion hint.
inline constexpr std::string_view kEngineStackOverflow = "Maximum call stack size exceeded";
// This release names a too-deep recursion InternalError "stack overflow".
inline constexpr std::string_view kEngineStackOverflowOld = "stack overflow";

inline constexpr std::string_view kSandbox1 =
    "JavaScript in an embedded QuickJS engine, inside Corvane's runtime: nothing to install";
inline constexpr std::string_view kSandbox2 =
    "only the language and the indicator API: no imports, files, network, timers or processes";
inline constexpr std::string_view kSandbox3 = "each run in a fresh engine with {} MB of memory and {} s of time";

}  // namespace corvane::script::msg
