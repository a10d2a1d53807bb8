#pragma once
// The export of saved prints to CSV: one file per trade date of an
// instrument ("<ROOT>-<YYYY-MM-DD>.csv", header "ts_ns,price,size,side"),
// read only from the tick store and the contracts kept beside the prints; no
// connection is asked anything. A futures root writes each day from the
// saved contract that was the front month that day.
//
// Threading: blocking (SQLite reads, file writes); run it on a blocking
// thread, or on the main thread of the command line.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/declare.hpp"
#include "core/scope.hpp"
#include "core/time.hpp"
#include "market/io/pull_records.hpp"
#include "store/error.hpp"
#include "store/market_stores.hpp"

namespace corvane::market {

struct ExportedDay {
  core::CalendarDate date;
  std::string path;
  std::string contract;
  std::string source;
  std::uint64_t prints = 0;
  bool complete = false;
  friend bool operator==(const ExportedDay&, const ExportedDay&) = default;
};

struct ExportTradesOutput {
  std::string dir;
  std::vector<ExportedDay> files;
  std::vector<core::CalendarDate> missing;
  friend bool operator==(const ExportTradesOutput&, const ExportTradesOutput&) = default;
};

// A refusal meant for the caller, a tick store failure, or a file that could
// not be written ("writing {path}: {error}").
struct ExportError {
  struct Message {
    std::string text;
  };
  struct Store {
    store::StoreError error;
  };
  struct File {
    std::string path;
    std::string error;
  };
  std::variant<Message, Store, File> kind;

  std::string to_string() const;
};

std::expected<ExportTradesOutput, ExportError> export_saved_trades(const store::TickStore& ticks,
                                                                   const ExportTradesInput& input);

const core::json::Record& json_decl(core::json::Tag<ExportedDay>);
const core::json::Record& json_decl(core::json::Tag<ExportTradesOutput>);

}  // namespace corvane::market
