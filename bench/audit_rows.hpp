/*
 * Opens a temporary store and makes rows that depend on the row number alone, so two benchmarks
 * asking for the same range write equal data.
 */
#pragma once
// What the store and audit-writer benchmarks share: a throw-away main database and a
// realistic `tool_calls` row.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <spdlog/spdlog.h>

#include "store/store.hpp"
#include "store/tool_calls_repo.hpp"

namespace corvane::bench {

inline store::Store open_store() {
  // Applies to the whole process: log lines below warning would add their cost to the timings.
  spdlog::set_level(spdlog::level::warn);
  auto s = store::Store::open_temp();
  if (!s) throw std::runtime_error(s.error().to_string());
  return *s;
}

inline store::ToolCallRow audit_row(std::int64_t i) {
  store::ToolCallRow r;
  r.call_id = "call-" + std::to_string(i);
  r.tool = "orders.submit";
  r.risk = "financial";
  r.origin_kind = "agent";
  r.origin = R"({"kind":"agent","sessionId":"s-1","provider":"local"})";
  r.session_id = "s-1";
  r.input_hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  r.input = R"({"accountId":"paper-1","instrument":"NQZ6.CME","side":"buy","qty":"1","orderType":"market"})";
  r.status = "ok";
  // Times are in nanoseconds: a finish 1,500,000 after the start is the 1.5 ms in duration_ms.
  r.started_at = 1'700'000'000'000'000'000 + i;
  r.finished_at = r.started_at + 1'500'000;
  r.duration_ms = 1.5;
  r.summary = "submitted";
  return r;
}

}  // namespace corvane::bench
