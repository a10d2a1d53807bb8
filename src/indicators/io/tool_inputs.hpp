#pragma once
// The input records of the eight indicators tools. Each is read from the call's JSON value
// by key or by position, refuses keys it does not declare, and is written back with every
// field (null for none); its schema document is the tool's input schema. The readers test
// JSON shapes only: whether an id, kind or version exists, or the code runs, is the tools'.
// Optional fields may be left off the end of an array form. Plain values, safe from any
// thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "market/io/quote_records.hpp"

namespace corvane::indicators {

namespace json = core::json;

// Input values by input key, held as given; the tool matches them to the declaration.
using InputValues = std::map<std::string, json::Value>;

// indicators.list takes no arguments.
struct ListIndicatorsInput {
  friend bool operator==(const ListIndicatorsInput&, const ListIndicatorsInput&) = default;
};
const json::Record& json_decl(json::Tag<ListIndicatorsInput>);

struct GetIndicatorInput {
  std::string id;  // a custom indicator's id (ci_...) or a built-in's kind
  std::optional<std::uint32_t> version;
  friend bool operator==(const GetIndicatorInput&, const GetIndicatorInput&) = default;
};
const json::Record& json_decl(json::Tag<GetIndicatorInput>);

struct CreateCustomInput {
  std::string code;
  std::optional<std::string> note;
  friend bool operator==(const CreateCustomInput&, const CreateCustomInput&) = default;
};
const json::Record& json_decl(json::Tag<CreateCustomInput>);

struct UpdateCustomInput {
  std::string id;
  std::string code;
  std::optional<std::string> note;
  std::optional<std::uint32_t> base_version;  // refused when another save came after it
  friend bool operator==(const UpdateCustomInput&, const UpdateCustomInput&) = default;
};
const json::Record& json_decl(json::Tag<UpdateCustomInput>);

struct DeleteCustomInput {
  std::string id;
  friend bool operator==(const DeleteCustomInput&, const DeleteCustomInput&) = default;
};
const json::Record& json_decl(json::Tag<DeleteCustomInput>);

struct ComputeInput {
  std::string indicator;
  std::optional<std::uint32_t> version;
  std::optional<InputValues> inputs;
  std::string instrument;  // an id or a symbol, resolved by the tool
  core::Timeframe tf;
  std::optional<core::Timestamp> from;  // both bounds inclusive
  std::optional<core::Timestamp> to;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> tail;
  std::optional<market::SessionFilter> session;
  friend bool operator==(const ComputeInput&, const ComputeInput&) = default;
};
const json::Record& json_decl(json::Tag<ComputeInput>);

struct PreviewInput {
  std::string code;
  std::optional<InputValues> inputs;
  std::string instrument;
  core::Timeframe tf;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> tail;
  friend bool operator==(const PreviewInput&, const PreviewInput&) = default;
};
const json::Record& json_decl(json::Tag<PreviewInput>);

struct ReachInput {
  std::string instrument;
  core::Timeframe tf;
  std::optional<market::SessionFilter> session;
  core::Timestamp from;  // the first bar open the kept series must cover
  friend bool operator==(const ReachInput&, const ReachInput&) = default;
};
const json::Record& json_decl(json::Tag<ReachInput>);

}  // namespace corvane::indicators
