#pragma once
// The output records of the copy tools: a group and its followers as listed (with the
// accounts' names and whether each can follow now), and the answers of `copy.list`,
// `copy.create`, `copy.update`, `copy.enable`, `copy.disable`, `copy.delete`,
// `copy.resync` and `copy.flatten`. Every key is always written, absent values as null.
// Their inputs are in inputs.hpp.
// Plain values, safe from any thread.
#include <optional>
#include <string>
#include <vector>

#include "broker/copy/model.hpp"

namespace corvane::broker::copy {

struct CopyFollowerView {
  core::AccountId account_id;
  std::string account;
  core::ExactDecimal multiplier;
  std::optional<core::ExactDecimal> fixed_qty;
  std::string sizing;
  bool micro = false;
  bool paused = false;
  std::optional<std::string> cannot_follow;
  friend bool operator==(const CopyFollowerView&, const CopyFollowerView&) = default;
};

struct CopyGroupView {
  std::string id;
  std::string name;
  core::AccountId leader_id;
  std::string leader;
  bool enabled = false;
  std::vector<CopyFollowerView> followers;
  core::Timestamp created_at;
  core::Timestamp updated_at;
  friend bool operator==(const CopyGroupView&, const CopyGroupView&) = default;
};

struct CopyListOutput {
  std::vector<CopyGroupView> groups;
};

struct CopyGroupOutput {
  CopyGroupView group;
  std::vector<std::string> said;
};

struct CopyDeleteOutput {
  std::string group_id;
  std::string name;
  std::vector<std::string> said;
};

struct CopyActionOutput {
  CopyReport report;
};

const core::json::Record& json_decl(core::json::Tag<CopyFollowerView>);
const core::json::Record& json_decl(core::json::Tag<CopyGroupView>);
const core::json::Record& json_decl(core::json::Tag<CopyListOutput>);
const core::json::Record& json_decl(core::json::Tag<CopyGroupOutput>);
const core::json::Record& json_decl(core::json::Tag<CopyDeleteOutput>);
const core::json::Record& json_decl(core::json::Tag<CopyActionOutput>);

}  // namespace corvane::broker::copy
