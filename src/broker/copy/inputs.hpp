#pragma once
// The inputs of the copy tools (`copy.list`, `copy.create`, `copy.update`, `copy.enable`,
// `copy.disable`, `copy.delete`, `copy.resync`, `copy.flatten`) and a follower as a group
// names it, which is also its stored form (the settings row "copy.groups"). Ids and
// names are at most 256 bytes, refused as they are read. Plain values, safe from any
// thread.
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.hpp"
#include "core/json/declare.hpp"

namespace corvane::broker::copy {

struct CopyFollower {
  std::string account_id;
  core::ExactDecimal multiplier = core::ExactDecimal(1);
  std::optional<core::ExactDecimal> fixed_qty;
  bool micro = false;
  bool paused = false;
  friend bool operator==(const CopyFollower&, const CopyFollower&) = default;
};

struct CopyListInput {
  std::optional<std::string> account_id;
  friend bool operator==(const CopyListInput&, const CopyListInput&) = default;
};

struct CopyCreateInput {
  std::optional<std::string> name;
  std::string leader_id;
  std::vector<CopyFollower> followers;
  std::optional<bool> enabled;
  friend bool operator==(const CopyCreateInput&, const CopyCreateInput&) = default;
};

struct CopyUpdateInput {
  std::string group_id;
  std::optional<std::string> name;
  std::optional<std::string> leader_id;
  std::optional<std::vector<CopyFollower>> followers;
  friend bool operator==(const CopyUpdateInput&, const CopyUpdateInput&) = default;
};

struct CopyGroupIdInput {
  std::string group_id;
  friend bool operator==(const CopyGroupIdInput&, const CopyGroupIdInput&) = default;
};

struct CopyResyncInput {
  std::string group_id;
  std::optional<std::string> account_id;
  friend bool operator==(const CopyResyncInput&, const CopyResyncInput&) = default;
};
struct CopyFlattenInput {
  std::string group_id;
  std::optional<std::string> account_id;
  friend bool operator==(const CopyFlattenInput&, const CopyFlattenInput&) = default;
};

const core::json::Record& json_decl(core::json::Tag<CopyFollower>);
const core::json::Record& json_decl(core::json::Tag<CopyListInput>);
const core::json::Record& json_decl(core::json::Tag<CopyCreateInput>);
const core::json::Record& json_decl(core::json::Tag<CopyUpdateInput>);
const core::json::Record& json_decl(core::json::Tag<CopyGroupIdInput>);
const core::json::Record& json_decl(core::json::Tag<CopyResyncInput>);
const core::json::Record& json_decl(core::json::Tag<CopyFlattenInput>);

}  // namespace corvane::broker::copy
