#pragma once
// The level-source spec: one outside vendor's HTTPS level API declared as data. Where it
// lives and how its secret is sent, which instruments it covers under which vendor
// tickers, which requests are made and how each answer becomes levels, when it is asked,
// within which quotas, and whether the vendor also has a history API. The secret itself is
// never part of a spec (it is kept in the credential store), so a spec may be shown,
// stored, shared and drafted freely.
//
// `source/spec` holds these records (this header, schedule.hpp, limits.hpp,
// history_api.hpp, request.hpp, value_types.hpp, convert.hpp), the check of a whole spec
// (validate.cpp) and the pure rules of the poller (WindowSpec::contains,
// LimitsSpec::quota_day, the mapping of an instrument). Plain values, safe from any
// thread.
//
// JSON, through the record layer (core/json/json.hpp):
// - read from an object or from an array of the values in key order, trailing members
//   with defaults left out; unknown keys refused ("unknown field `x`, expected ..."); null
//   only where a member is optional; from text a repeated key fails, from a parsed value
//   (each key once, members met in byte order) the first faulty member by key order is the
//   one reported;
// - written with every key, an absent value and a non-finite number as null;
// - described by the schema generator, each nested record written in place.
// Reading judges form only: any version, id, URL, interval or time text reads as written.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/fwd.hpp"
#include "intel/source/spec/convert.hpp"
#include "intel/source/spec/history_api.hpp"
#include "intel/source/spec/limits.hpp"
#include "intel/source/spec/request.hpp"
#include "intel/source/spec/schedule.hpp"

namespace corvane::intel {

// Where the secret goes: a request header or a query parameter.
enum class AuthPlacement : std::uint8_t { header, query };

// How the source's secret is sent: `prefix` followed by the secret, under `name` (white
// space around it removed). Nothing is sent when no secret is stored.
struct AuthSpec {
  AuthPlacement in = AuthPlacement::header;
  std::string name;
  std::string prefix;  // such as "Bearer "
  friend bool operator==(const AuthSpec&, const AuthSpec&) = default;
};

// One covered instrument (a futures root, covering its dated contracts, or a symbol) and
// the vendor ticker that serves it.
struct InstrumentMapping {
  std::string root;
  std::string ticker;
  std::optional<std::string> basis;    // price space of the vendor's values; none: the ticker
  std::optional<ConvertSpec> convert;  // none: the vendor's prices already are the instrument's
  friend bool operator==(const InstrumentMapping&, const InstrumentMapping&) = default;
};

struct LevelSourceSpec {
  std::uint32_t version = 0;  // the format version; this build understands 1
  std::string id;             // provider id and first part of every level key
  std::string name;
  std::string vendor;    // as the vendor writes it, copied onto every level
  std::string base_url;  // every request path is joined to it
  std::optional<AuthSpec> auth;               // none: an open API
  std::map<std::string, std::string> headers; // sent with every request; never the secret
  std::vector<InstrumentMapping> instruments;
  std::vector<RequestSpec> requests;
  ScheduleSpec schedule;
  LimitsSpec limits;
  std::optional<HistoryApiSpec> history;
  bool record_raw = true;  // keep every raw answer in the blob store

  // Every problem of the spec, one sentence each, in a fixed order (the path of the field
  // first, lists indexed from 0); empty when the spec can run. Never stops at the first.
  std::vector<std::string> validate() const;

  // The mapping of an instrument: the first whose trimmed root equals the trimmed
  // `symbol` (ASCII letters in either case), else the first equal to the trimmed `root`
  // when one is given; none otherwise.
  const InstrumentMapping* instrument_mapping(std::string_view symbol,
                                              std::optional<std::string_view> root = std::nullopt) const;

  // The tickers of the history API: the declared ones, then each mapping's ticker
  // (trimmed, upper case) filed under itself unless a declared or earlier one equals it in
  // ASCII case. Empty without a history API.
  std::vector<HistoryTicker> history_tickers() const;

  friend bool operator==(const LevelSourceSpec&, const LevelSourceSpec&) = default;
};

const core::json::Enum& json_decl(core::json::Tag<AuthPlacement>);
const core::json::Record& json_decl(core::json::Tag<AuthSpec>);
const core::json::Record& json_decl(core::json::Tag<InstrumentMapping>);
const core::json::Record& json_decl(core::json::Tag<LevelSourceSpec>);

}  // namespace corvane::intel
