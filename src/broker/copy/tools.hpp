#pragma once
// The copy group tools: `copy.list`, `copy.create`, `copy.update`, `copy.enable`,
// `copy.disable` and `copy.delete`, registered by the broker module over the order
// service's copy mirror. Every change holds the copy management lock for its whole run.
// Threading: registration runs on the start-up path; the handlers on any task.
#include <expected>
#include <memory>

#include "broker/copy/manage.hpp"
#include "broker/orders/io.hpp"
#include "host/tool_registry.hpp"

namespace corvane::broker::copy {

std::expected<void, host::RegisterError> register_copy_tools(host::ToolRegistry& registry,
                                                             std::shared_ptr<CopyMirror> mirror);

// The handlers' work, for callers that hold a call's origin already (tests).
ToolFuture<CopyListOutput> copy_list(CopyMirror& mirror, copy::CopyListInput input);
ToolFuture<CopyGroupOutput> copy_create(CopyMirror& mirror, LeaderCall call,
                                        copy::CopyCreateInput input);
ToolFuture<CopyGroupOutput> copy_update(CopyMirror& mirror, LeaderCall call,
                                        copy::CopyUpdateInput input);
ToolFuture<CopyGroupOutput> copy_enable(CopyMirror& mirror, LeaderCall call,
                                        copy::CopyGroupIdInput input);
ToolFuture<CopyGroupOutput> copy_disable(CopyMirror& mirror, LeaderCall call,
                                         copy::CopyGroupIdInput input);
ToolFuture<CopyDeleteOutput> copy_delete(CopyMirror& mirror, LeaderCall call,
                                         copy::CopyGroupIdInput input);

}  // namespace corvane::broker::copy
