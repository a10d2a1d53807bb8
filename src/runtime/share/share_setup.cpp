/*
 * Connects the share module to the runtime's services. An adapter answers the share code's
 * questions about conversations, trading accounts and tool titles, and the factory gives that one
 * adapter to the module and, when the setup tools can run, to the desk as well. Store reads run on
 * the blocking pool, while the broker is awaited in place.
 */
#include "runtime/share/share_setup.hpp"

#include "broker/module.hpp"
#include "protocol/agent/sessions.hpp"
#include "runtime/tool_title.hpp"
#include "store/agent_repo.hpp"

namespace corvane::runtime::share {

namespace asio = boost::asio;

namespace {

class RuntimeConversations final : public ConversationSources {
 public:
  RuntimeConversations(store::Store store, async::BlockingPool* blocking, std::shared_ptr<broker::BrokerModule> broker,
                       std::shared_ptr<const ToolTitles> titles)
      : store_(std::move(store)), blocking_(blocking), broker_(std::move(broker)), titles_(std::move(titles)) {}

  asio::awaitable<std::expected<StoredConversation, std::string>> read(std::string session_id) override {
    // The job captures its own store handle and id and nothing of `this`, so it does not touch
    // this object from a pool thread.
    auto job = [db = store_, id = std::move(session_id)]() -> std::expected<StoredConversation, std::string> {
      store::AgentRepo repo(db);
      StoredConversation out;
      // An unreadable record counts as none: the transcript alone still makes a page.
      if (auto session = repo.get_session<protocol::AgentSessionSummary>(id); session && *session)
        out.title = std::move((*session)->title);
      // read_transcript chooses the position and the limit of each query; the callback only runs
      // it. Unlike an unreadable title, an error here fails the whole read.
      auto events = read_transcript([&](std::int64_t after, std::uint32_t limit) {
        return repo.events_after<corvane::agent::AgentEventEnvelope>(id, after, limit);
      });
      if (!events) return std::unexpected(events.error().to_string());
      out.events = std::move(*events);
      return out;
    };
    auto done = co_await async::try_spawn_blocking(*blocking_, std::move(job));
    // There are two layers of failure: this one means the pool gave no result, while the value
    // inside `done` is the job's own conversation or transcript error, passed on unchanged.
    if (!done) co_return std::unexpected(std::move(done.error()));
    co_return std::move(*done);
  }

  asio::awaitable<std::expected<std::vector<core::TradingAccount>, std::string>> accounts() override {
    // Having no broker is an empty list, not an error.
    if (!broker_) co_return std::vector<core::TradingAccount>{};
    auto router = broker_->router();
    auto listed = co_await router->accounts();
    if (!listed) co_return std::unexpected(listed.error().reason());
    co_return std::move(*listed);
  }

  std::string tool_title(std::string_view tool) const override { return runtime::tool_title(*titles_, tool); }

 private:
  store::Store store_;
  async::BlockingPool* blocking_;
  std::shared_ptr<broker::BrokerModule> broker_;
  std::shared_ptr<const ToolTitles> titles_;
};

}  // namespace

std::shared_ptr<ShareModule> make_share_module(ShareSetup setup) {
  // The adapter and the module share this one table, so titles filled in later show up in
  // tool_title.
  auto titles = std::make_shared<ToolTitles>();
  ShareOptions options;
  options.cloud = account_share_cloud(std::move(setup.account));
  auto conversations =
      std::make_shared<RuntimeConversations>(std::move(setup.store), setup.blocking, std::move(setup.broker), titles);
  options.conversations = conversations;
  // All three are tested before they are moved from; `conversations` and options.cloud are copied
  // because the module keeps them too.
  if (setup.layouts && setup.templates && setup.indicators)
    options.desk = std::make_shared<ShareDesk>(ShareDesk::Parts{options.cloud, conversations, std::move(setup.layouts),
                                                                std::move(setup.templates),
                                                                std::move(setup.indicators)});
  options.titles = std::move(titles);
  return std::make_shared<ShareModule>(std::move(options));
}

}  // namespace corvane::runtime::share
