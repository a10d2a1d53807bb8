/*
 * Runs the share module's chart, list and remove calls against a scripted cloud and checks both
 * the answers and what reached the cloud. Each test sets the script, drives a coroutine to its end
 * on the fixture's io_context, then reads the recorded calls. The fixture and the module hold the
 * same cloud object, so a change to the script takes effect on the next call. Many checks rest on
 * a call that must not have happened, which is why the recordings matter as much as the results.
 */
#include "runtime/share/share_module.hpp"

#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "support/io_loop.hpp"

namespace corvane::runtime::share {
namespace {

namespace asio = boost::asio;
using cloud::CloudError;
using cloud::CloudResult;

// The cloud as a test scripts it; every call is counted.
class ScriptedCloud final : public ShareCloud {
 public:
  bool in = true;
  std::vector<cloud::ShareUpload> uploads;
  std::vector<std::string> deleted;
  int listings = 0;
  // Once set, it fails every later create, list and delete until a test clears it; signed_in,
  // base_url and fetch_setup ignore it.
  std::optional<CloudError> failure;
  std::vector<cloud::SharedLink> links;

  bool signed_in() const override { return in; }
  asio::awaitable<CloudResult<cloud::SharedLink>> create_share(cloud::ShareUpload upload) override {
    // Recorded before the failure is looked at, so an upload the cloud refuses still counts as one
    // that was sent. The returned link repeats the upload's title, which lets a test read the
    // title the module made.
    uploads.push_back(upload);
    if (failure) co_return std::unexpected(*failure);
    co_return cloud::SharedLink{"abc123DEF456", "https://cloud.test/s/abc123DEF456", "chart", upload.title,
                                "2026-12-31T05:00:00Z"};
  }
  asio::awaitable<CloudResult<std::vector<cloud::SharedLink>>> list_shares() override {
    ++listings;
    if (failure) co_return std::unexpected(*failure);
    co_return links;
  }
  asio::awaitable<CloudResult<void>> delete_share(std::string id) override {
    deleted.push_back(id);
    if (failure) co_return std::unexpected(*failure);
    co_return CloudResult<void>{};
  }
  std::optional<std::string> base_url() const override { return "https://cloud.test"; }
  // Answers the same way whatever the script says.
  asio::awaitable<CloudResult<cloud::SharedSetup>> fetch_setup(std::string) override {
    co_return std::unexpected(CloudError{CloudError::NotSignedIn{}});
  }
};

class ShareTools : public ::testing::Test {
 protected:
  // Lets a test body stay an ordinary function: the coroutine is run on io_ and its result handed
  // back.
  template <class T>
  T run(asio::awaitable<T> op) {
    return testing::run_task(io_, std::move(op));
  }
  ShareChartInput picture(std::string type = "image/png") const {
    // The length 12 is the eight signature bytes plus "rest". A caller changes only the declared
    // type, so picture("image/gif") still carries PNG bytes.
    return {{std::move(type), core::b64_encode(std::string("\x89PNG\r\n\x1a\nrest", 12)), 640, 480}, "NQZ6", "5m"};
  }

  asio::io_context io_;
  // Must stay above module_, whose initialiser copies this pointer; members are initialised in the
  // order they are declared.
  std::shared_ptr<ScriptedCloud> cloud_ = std::make_shared<ScriptedCloud>();
  std::shared_ptr<ShareModule> module_ = std::make_shared<ShareModule>(ShareOptions{cloud_, nullptr, nullptr});
};

TEST_F(ShareTools, SignedOutNothingIsCheckedOrSent) {
  cloud_->in = false;
  const auto signed_out =
      host::ToolErrorInfo(host::ToolErrorCode::unavailable, "Sign in to Corvane to share.").with_retryable(true);
  // Both this type and the id "a-b" below are refused when signed in. Getting the sign-in error
  // instead shows that the sign-in check comes first.
  auto chart = run(module_->chart(picture("image/gif")));
  ASSERT_FALSE(chart.has_value());
  EXPECT_EQ(chart.error(), signed_out);
  auto removed = run(module_->remove({"a-b"}));
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), signed_out);
  // Listing differs from the other two calls: signed out, it succeeds with a default output, and
  // the cloud is not asked.
  auto listed = run(module_->list({}));
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, ShareListOutput{});
  EXPECT_TRUE(cloud_->uploads.empty());
  EXPECT_TRUE(cloud_->deleted.empty());
  EXPECT_EQ(cloud_->listings, 0);
}

TEST_F(ShareTools, AChartGoesUpWithItsTitleAndPictureAsGiven) {
  // Kept so that the uploaded data can be compared with the exact text given.
  const auto input = picture();
  auto link = run(module_->chart(input));
  ASSERT_TRUE(link.has_value()) << link.error().message;
  EXPECT_EQ(link->title, "NQZ6 \u00b7 5m");
  EXPECT_EQ(link->created_at, "2026-12-31T05:00:00Z");
  ASSERT_EQ(cloud_->uploads.size(), 1u);
  // std::get throws if the upload holds another kind of content, which fails the test too.
  const auto& chart = std::get<cloud::ChartShare>(cloud_->uploads[0].content);
  EXPECT_EQ(chart.image, (cloud::FeedbackScreenshot{"image/png", input.image.data}));
  EXPECT_EQ(chart.width, 640u);
  EXPECT_EQ(chart.height, 480u);

  // A refused picture never reaches the cloud; a refused upload is mapped.
  EXPECT_FALSE(run(module_->chart(picture("image/jpeg"))).has_value());
  EXPECT_EQ(cloud_->uploads.size(), 1u);
  // The picture sent next is the one that passed before, so the refusal can only come from this
  // scripted answer.
  cloud_->failure = CloudError{CloudError::Answered{500, std::nullopt}};
  auto refused = run(module_->chart(input));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Corvane Cloud couldn\u2019t take the share. Try again in a moment.");
}

TEST_F(ShareTools, ListKeepsTheCloudsOrderAndDeleteTakesTheTrimmedId) {
  cloud_->links = {{"new1", "u1", "chart", "B", "2026-12-31T05:00:00Z"},
                   {"old2", "u2", "conversation", "A", "2026-12-30T05:00:00Z"}};
  auto listed = run(module_->list({}));
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->available);
  ASSERT_EQ(listed->shares.size(), 2u);
  EXPECT_EQ(listed->shares[0].id, "new1");
  EXPECT_EQ(listed->shares[1].created_at, "2026-12-30T05:00:00Z");

  auto removed = run(module_->remove({" abc123 "}));
  ASSERT_TRUE(removed.has_value());
  // The id is trimmed before use: the answer and the recorded delete both hold "abc123" without
  // its spaces.
  EXPECT_EQ(removed->id, "abc123");
  // No failure is scripted yet, so these refusals come from the module itself. The check that
  // follows confirms that none of the three was sent.
  for (const char* bad : {"a-b", "a b", ""}) EXPECT_FALSE(run(module_->remove({bad})).has_value());
  EXPECT_EQ(cloud_->deleted, std::vector<std::string>{"abc123"});

  // "gone1" is a well-formed id and does reach the cloud. The 404 then gets the module's own
  // words, not the cloud's "no such link".
  cloud_->failure = CloudError{CloudError::Answered{404, "no such link"}};
  removed = run(module_->remove({"gone1"}));
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), host::ToolErrorInfo(host::ToolErrorCode::not_found, "That link is already gone."));
}

}  // namespace
}  // namespace corvane::runtime::share
