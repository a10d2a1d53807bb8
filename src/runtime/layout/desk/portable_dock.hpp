#pragma once
// The portable form of a dock value, as a shared workspace carries it: only the keys the
// docking surface needs to rebuild the arrangement, each of the kind it must be, every
// text redacted; the runtime's queued requests (`ops`, `open`) and the pop-out windows
// stay behind. A value of the wrong kind is dropped with its key; an object that keeps
// nothing stays as an empty object, except the whole document, which then has no
// portable form. Pure: safe from any thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace corvane::runtime::layout {

// Replaces what must not leave this machine (secrets, private names, account ids, the
// home path) in one text.
using DockRedactor = std::function<std::string(std::string_view)>;

std::optional<core::json::Value> portable_dock(const core::json::Value& dock, const DockRedactor& redact);

}  // namespace corvane::runtime::layout
