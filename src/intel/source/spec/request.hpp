#pragma once
// The requests of a level-source spec: one `RequestSpec` per call made for an instrument,
// with the named fields (`FieldSpec`) and the list (`ItemsSpec`) of its answer that are
// levels. Plain values with their JSON forms and schemas, safe from any thread.
//
// The records judge form only: any text passes for an id, a path or a selector, and the
// fall-backs their descriptions name (a label falling back to the field, an endpoint to
// the id, an interval to the schedule's) stay unset here; what an unset member means is
// the caller's. All three refuse unknown keys and may be given as arrays of their values
// in key order, trailing members with defaults left out.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/levels.hpp"
#include "intel/source/spec/value_types.hpp"

namespace corvane::intel {

// One named field of an answer that is a level; the level's key ends with `field`.
struct FieldSpec {
  std::string field;                   // the vendor's name, verbatim
  std::optional<std::string> path;     // selector; none: the field name at the top
  std::optional<std::string> label;
  std::optional<std::string> short_tag;  // JSON key "short"
  std::optional<std::string> group;
  std::optional<std::string> description;
  ValueUnit unit = ValueUnit::price;
  std::optional<double> scale;   // multiplies the value, before `offset`
  std::optional<double> offset;  // added after `scale`
  std::vector<double> na_if;     // values meaning "not applicable" (compared before scaling)
  std::optional<std::string> na_reason;
  std::optional<core::ConceptAnnotation> concept_annotation;  // JSON key "concept"
  std::optional<StyleHint> style;
  friend bool operator==(const FieldSpec&, const FieldSpec&) = default;
};

// A list in an answer whose items are levels, each naming its own field.
struct ItemsSpec {
  std::string path;   // selector of the list
  std::string field;  // selector, within an item, of the level's name
  std::string price;  // selector, within an item, of the value
  std::optional<std::string> label;
  ValueUnit unit = ValueUnit::price;
  std::optional<double> scale;
  std::optional<double> offset;
  std::vector<double> na_if;
  friend bool operator==(const ItemsSpec&, const ItemsSpec&) = default;
};

// One request made for an instrument, and how its answer becomes levels. `path` and the
// values of `query` are templates over {ticker}, {instrument} and {root}; `query` is held
// in byte order of its names.
struct RequestSpec {
  std::string id;
  std::string package;  // verbatim; its slug is the middle part of every level key
  std::optional<std::string> endpoint;
  std::string path;
  std::map<std::string, std::string> query;
  std::optional<std::uint32_t> every_seconds;
  std::optional<std::string> pool;
  std::optional<TimeField> as_of;
  std::optional<std::string> spot;  // selector of the underlying's price
  std::optional<std::string> group;
  std::vector<FieldSpec> fields;
  std::optional<ItemsSpec> items;
  friend bool operator==(const RequestSpec&, const RequestSpec&) = default;
};

const core::json::Record& json_decl(core::json::Tag<FieldSpec>);
const core::json::Record& json_decl(core::json::Tag<ItemsSpec>);
const core::json::Record& json_decl(core::json::Tag<RequestSpec>);

}  // namespace corvane::intel
