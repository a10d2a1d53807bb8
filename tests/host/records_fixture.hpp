#pragma once
// Sample records of a held call for the record and row tests: an outside client's live
// draft of a paper order.
#include "host/approval.hpp"

namespace corvane::host::testing {

inline DraftInfo live_draft() {
  DraftInfo d;
  d.draft_id = "d_1";
  d.approval_id = "apr_1";
  d.tool = "orders.submit";
  d.account = "paper-main";
  d.environment = core::Environment::paper;
  d.instrument = *core::InstrumentId::from_str("MNQZ6.CME");
  d.preview = core::json::Object{{"restatement", "BUY 1"}};
  d.status = DraftStatus::live;
  d.origin = core::Origin::external("c1");
  d.created_at = core::Timestamp{10};
  d.stale_at = core::Timestamp{20};
  return d;
}

}  // namespace corvane::host::testing
