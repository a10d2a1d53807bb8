/*
 * Lets the user upload, read back and discard message attachments. The three handlers share one
 * path: store_for checks the caller and finds the attachment store, then a lambda that owns its
 * arguments runs the store call through blocking_job on the pool. Errors from either step go back
 * as the tool's error. The specs at the end describe the same tools to the registry.
 */
#include "agent/module/attachment_tools.hpp"

#include "agent/attachment_store.hpp"
#include "agent/module/user_checks.hpp"
#include "core/base64.hpp"
#include "host/invoker.hpp"

namespace corvane::agent {

namespace {

using host::ToolErrorCode;
using host::ToolErrorInfo;
using host::ToolRisk;
using host::ToolSpec;

// The store the call may use, or why it may not.
std::expected<std::shared_ptr<AttachmentStore>, ToolErrorInfo> store_for(const host::ToolContext& ctx,
                                                                         const std::shared_ptr<AgentService>& service) {
  // Has to come first, because the next line dereferences the service.
  if (auto checked = user_with_service(ctx, service); !checked) return std::unexpected(std::move(checked).error());
  auto store = service->attachments();
  if (!store)
    return std::unexpected(
        ToolErrorInfo(ToolErrorCode::unavailable, "attachments need a data directory").with_retryable(true));
  return store;
}

template <class F>
host::ToolFuture<typename std::invoke_result_t<F&>::value_type> blocking_job(async::BlockingPool* pool, F f) {
  // F must return an expected, whose value type becomes this coroutine's. A job that did not
  // finish turns into an internal error, while an error the job itself returned passes through
  // unchanged.
  auto done = co_await async::try_spawn_blocking(*pool, std::move(f));
  if (!done) co_return std::unexpected(ToolErrorInfo(ToolErrorCode::internal, std::move(done).error()));
  co_return std::move(*done);
}

}  // namespace

host::ToolFuture<protocol::AgentUploadAttachmentOutput> UploadAttachmentHandler::run(Input input,
                                                                                     host::ToolContext& ctx) const {
  auto store = store_for(ctx, service);
  if (!store) co_return std::unexpected(std::move(store).error());
  // The time is taken before the job is queued, so waiting for a free pool thread does not shift
  // it.
  const auto now = service->clock()->utc_now().ns;
  // The job holds its own shared pointer to the store, which keeps it alive until the upload call
  // returns.
  auto job = [store = *store, input = std::move(input), now] { return store->upload(input, now); };
  auto out = co_await blocking_job(blocking, std::move(job));
  co_return out;
}

host::ToolFuture<protocol::AgentAttachmentData> GetAttachmentHandler::run(Input input, host::ToolContext& ctx) const {
  auto store = store_for(ctx, service);
  if (!store) co_return std::unexpected(std::move(store).error());
  auto job = [store = *store, id = std::move(input.id)]() -> host::ToolResult<Output> {
    auto got = store->get(id);
    if (!got) return std::unexpected(std::move(got).error());
    // Encoding is done inside the job because it is heavy for large files: base64 makes 4
    // characters of every 3 bytes, so 50 MiB becomes about 67 MiB of text.
    return Output{.attachment = std::move(got->first), .data_base64 = core::b64_encode(got->second)};
  };
  auto out = co_await blocking_job(blocking, std::move(job));
  co_return out;
}

host::ToolFuture<protocol::AgentDiscardAttachmentOutput> DiscardAttachmentHandler::run(Input input,
                                                                                       host::ToolContext& ctx) const {
  auto store = store_for(ctx, service);
  if (!store) co_return std::unexpected(std::move(store).error());
  auto job = [store = *store, id = std::move(input.id)]() -> host::ToolResult<Output> {
    auto gone = store->discard(id);
    if (!gone) return std::unexpected(std::move(gone).error());
    // What the store answered is handed on in the output; only a store error makes the call fail.
    return Output{.discarded = *gone};
  };
  auto out = co_await blocking_job(blocking, std::move(job));
  co_return out;
}

// The bytes travel base64 in the input or the answer: quiet keeps them out of the
// call records.
ToolSpec upload_attachment_spec() {
  // At 4 MiB a piece, a 50 MiB file needs at least 13 calls and a 10 MiB image at least 3.
  return ToolSpec::make("agent.upload_attachment", "Attach a file", ToolRisk::modify)
      .with_description(
          "Uploads an image (PNG, JPEG, GIF or WebP, 10 MiB at most) or a file (a PDF or text, 50 MiB at most) for "
          "the user's next message, base64, a piece of 4 MiB at most at a time. An upload no message carries is "
          "removed after a day.")
      .with_user_only()
      .with_quiet()
      .with_activity_label("Attached a file");
}

ToolSpec get_attachment_spec() {
  return ToolSpec::make("agent.get_attachment", "Open an attachment", ToolRisk::read)
      .with_description("An image or file attached to a message, base64.")
      .with_user_only()
      .with_quiet()
      .with_activity_label("Opened an attachment");
}

// Takes the same id input as the read tool, but is rated modify because it removes stored data.
ToolSpec discard_attachment_spec() {
  return ToolSpec::make("agent.discard_attachment", "Remove an attachment", ToolRisk::modify)
      .with_description("Removes an upload the user took off their message before sending it.")
      .with_user_only()
      .with_quiet()
      .with_activity_label("Removed an attachment");
}

}  // namespace corvane::agent
