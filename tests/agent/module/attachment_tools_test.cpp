// The upload tools' own checks (caller, service, folder) and one upload read back and
// discarded through them; the store's rules are tested with the store.
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "agent/agent_fixture.hpp"

#include "agent/attachment_store.hpp"
#include "agent/module/attachment_tools.hpp"
#include "async/clock.hpp"
#include "core/base64.hpp"
#include "host/invoker.hpp"
#include "support/io_loop.hpp"

namespace corvane::agent {
namespace {

using host::ToolErrorCode;

// Runs the upload, get and discard handlers the way a tool call would, each built for one call
// around a service, a blocking pool and an origin. The handler's coroutine is run to its end on
// the fixture's io context, so a test reads the result like that of a plain function. The service
// starts without an attachment folder; a test that wants an upload to succeed calls
// set_attachments first.
class AttachmentToolsTest : public ::testing::Test {
 protected:
  std::shared_ptr<AgentService> service() {
    // Jobs the service hands out run inline in the caller, so none of them is left on another
    // thread.
    return AgentService::create({db, fixtures::analyst_bus(), std::make_shared<async::FakeClock>(),
                                 [](std::function<void()> job) { job(); }});
  }
  template <class Handler>
  auto call(const std::shared_ptr<AgentService>& s, typename Handler::Input input,
            core::Origin origin = core::Origin::user()) {
    Handler h{{s, &blocking}};
    host::ToolContext ctx;
    ctx.origin = std::move(origin);
    return testing::run_task(io, h.run(std::move(input), ctx));
  }

  store::Store db = fixtures::migrated_store();
  boost::asio::io_context io;
  // Declared last, so it is destroyed first, while the io context and the store still exist.
  async::BlockingPool blocking{2};
};

TEST_F(AttachmentToolsTest, OnlyTheUserWithAFolderUploads) {
  const protocol::AgentAttachmentIdInput id{"att_00000000000000000000000000000000"};
  auto without_folder = service();
  struct Case {
    std::shared_ptr<AgentService> service;
    core::Origin origin;
    ToolErrorCode code;
    bool retryable;
    std::string message;
  };
  // The first two cases lack a folder as well, yet expect permission_denied: the caller is checked
  // before the folder, and a refused caller learns nothing about the setup.
  const std::vector<Case> cases = {
      {without_folder, core::Origin::agent(core::SessionId("ses_a"), "codex"), ToolErrorCode::permission_denied,
       false, "only the user controls analyst sessions"},
      {without_folder, core::Origin::external("c1"), ToolErrorCode::permission_denied, false,
       "only the user controls analyst sessions"},
      {nullptr, core::Origin::user(), ToolErrorCode::unavailable, true, "no analyst provider runs in this runtime"},
      {without_folder, core::Origin::user(), ToolErrorCode::unavailable, true, "attachments need a data directory"},
  };
  for (const auto& c : cases) {
    for (auto r : {call<GetAttachmentHandler>(c.service, id, c.origin).error(),
                   call<DiscardAttachmentHandler>(c.service, id, c.origin).error(),
                   call<UploadAttachmentHandler>(c.service, {.name = "a"}, c.origin).error()}) {
      EXPECT_EQ(r.code, c.code) << c.message;
      EXPECT_EQ(r.retryable, c.retryable) << c.message;
      EXPECT_EQ(r.message, c.message);
    }
  }
}

TEST_F(AttachmentToolsTest, AnUploadReadsBackAsTheSameBase64) {
  auto dir = *store::TempDir::create(std::filesystem::temp_directory_path(), "corvane-uploads-");
  auto s = service();
  s->set_attachments(*AttachmentStore::open(dir->path() / "attachments", 0));
  // The size is that of the decoded bytes: "abc" is 3 bytes but 4 base64 characters. One part
  // therefore completes the upload.
  auto up = call<UploadAttachmentHandler>(
      s, {.name = "notes.txt", .mime_type = "text/plain", .size_bytes = 3, .data_base64 = core::b64_encode("abc")});
  // A successful answer without an attachment means that more bytes are awaited, so both are
  // required here.
  ASSERT_TRUE(up && up->attachment) << (up ? "partial" : up.error().message);
  EXPECT_EQ(up->received, 3u);
  auto got = call<GetAttachmentHandler>(s, {up->upload_id});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data_base64, core::b64_encode("abc"));
  EXPECT_EQ(got->attachment, *up->attachment);
  EXPECT_TRUE(call<DiscardAttachmentHandler>(s, {up->upload_id})->discarded);
}

}  // namespace
}  // namespace corvane::agent
