/*
 * Turns the recorded events of a conversation into a page to share, made of user turns and analyst
 * turns with steps, blocks and an answer. conversation_page reads the stored conversation, gathers
 * the account words and scrubs the title; PageBuilder then walks the events in order, and
 * limit_page_size trims the result towards a byte limit. Texts are cut while the turns are built,
 * steps and blocks are counted when a turn closes, and the total size comes last.
 */
#include "runtime/share/conversation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/unicode_space.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/share/share_text.hpp"

namespace corvane::runtime::share {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTarget = "corvane_runtime::share";
constexpr std::string_view kGone = "That conversation is gone.";
constexpr std::size_t kTitleUnits = 120;
constexpr std::size_t kMessageUnits = 20'000;
constexpr std::size_t kAnswerUnits = 60'000;
constexpr std::size_t kLabelUnits = 200;
constexpr std::size_t kNsUnits = 40;
constexpr std::size_t kMetaUnits = 80;

// Tools of these namespaces touch an account: their cards carry the tool's own title and
// blocks made from their results stay off the page.
constexpr std::array<std::string_view, 12> kAccountNamespaces{
    "risk", "copy", "trade", "share", "orders", "portfolio", "connections", "journal",
    "account", "alerts", "broker", "feedback"};

// "orders.place" gives "orders". Without a dot, find returns npos and substr takes the whole name.
std::string_view tool_namespace(std::string_view tool) { return tool.substr(0, tool.find('.')); }

bool touches_account(std::string_view tool) {
  return std::ranges::find(kAccountNamespaces, tool_namespace(tool)) != kAccountNamespaces.end();
}

// NaN and infinity must not reach llround, whose result for them is unspecified, and a negative
// value would become a huge number in the cast to uint64.
bool usable_duration(double ms) { return std::isfinite(ms) && ms >= 0; }

// The open analyst turn while the events are read.
struct Accumulator {
  std::optional<std::uint64_t> worked_ms;
  std::vector<SharedWork> cards;
  // Holds indexes into `cards`, not pointers, because the vector moves its elements as it grows.
  std::map<std::string, std::size_t, std::less<>> card_of_call;
  // A vector and not a map, so that the joined answer follows the order in which the messages
  // first appeared.
  std::vector<std::pair<std::string, std::string>> messages;  // message id, text
  std::vector<SharedBlock> blocks;

  // Finds the message's text or adds an empty one. The reference holds only until another message
  // is added, so callers use it within one statement.
  std::string& message(const std::string& id) {
    auto it = std::ranges::find_if(messages, [&](const auto& m) { return m.first == id; });
    if (it == messages.end()) return messages.emplace_back(id, std::string()).second;
    return it->second;
  }
};

class PageBuilder {
 public:
  PageBuilder(const ScrubContext& context, const ConversationSources& titles) : context_(context), titles_(titles) {}

  std::vector<SharedTurn> build(std::span<const corvane::agent::AgentEventEnvelope> events) {
    // A separate first pass, so that a block can be traced to its tool even when the call's events
    // come later in the list.
    for (const auto& e : events) {
      if (const auto* started = std::get_if<corvane::agent::ToolCallStarted>(&e.event))
        tool_of_call_[started->call_id] = started->tool;
      else if (const auto* finished = std::get_if<corvane::agent::ToolCallFinished>(&e.event))
        tool_of_call_[finished->call_id] = finished->tool;
    }
    for (const auto& e : events) std::visit([this](const auto& event) { take(event); }, e.event);
    // The last turn may have no finishing event; with nothing open this adds no turn.
    close_turn();
    if (turns_.size() > kPageTurns) turns_.erase(turns_.begin(), turns_.end() - static_cast<std::ptrdiff_t>(kPageTurns));
    // The member is moved out, so a builder serves one build; shared_conversation makes a new one
    // each time.
    return std::move(turns_);
  }

 private:
  std::string scrub(std::string_view text, std::size_t limit) const {
    return scrub_share_text(context_, text, limit);
  }

  void take(const corvane::agent::UserMessage& m) {
    // A user message ends the open analyst turn even without a TurnFinished, which keeps that turn
    // ahead of this one on the page.
    close_turn();
    const auto files = std::min<std::size_t>(m.attachments.size(), std::numeric_limits<std::uint32_t>::max());
    turns_.emplace_back(SharedUserTurn{scrub(m.text, kMessageUnits), static_cast<std::uint32_t>(files)});
  }
  void take(const corvane::agent::AssistantDelta& d) { open_.message(d.message_id) += d.text; }
  void take(const corvane::agent::AssistantMessage& m) {
    // The full text replaces the deltas gathered under the same id; appending would show the
    // answer twice.
    open_.message(m.message_id) = m.text;
    for (const auto& block : m.blocks)
      if (auto shared = shared_block(block)) open_.blocks.push_back(std::move(*shared));
  }
  void take(const corvane::agent::ToolCallStarted& s) { add_step(s.call_id, s.tool, s.title); }
  void take(const corvane::agent::ToolCallFinished& f) {
    // Normally this finds the card made at the start and leaves its label alone. Without a
    // recorded start, a card with the tool's own title is made.
    SharedWork& card = add_step(f.call_id, f.tool, std::nullopt);
    card.meta = usable_duration(f.duration_ms)
                    ? std::optional(ellipsize_utf16(share_duration_text(f.duration_ms), kMetaUnits))
                    : std::nullopt;
    card.failed = f.outcome == protocol::ToolOutcome::error || f.outcome == protocol::ToolOutcome::denied;
  }
  void take(const corvane::agent::TurnFinished& t) {
    if (usable_duration(t.duration_ms)) open_.worked_ms = static_cast<std::uint64_t>(std::llround(t.duration_ms));
    close_turn();
  }
  // Swallows the event types that have no overload above, which std::visit needs in order to
  // compile. For the others, overload resolution prefers the non-template function.
  template <class Other>
  void take(const Other&) {}

  SharedWork& add_step(const std::string& call_id, const std::string& tool, const std::optional<std::string>& title) {
    if (auto it = open_.card_of_call.find(call_id); it != open_.card_of_call.end()) return open_.cards[it->second];
    SharedWork card;
    card.ns = ellipsize_utf16(tool_namespace(tool), kNsUnits);
    // The test for an absent title comes before the dereference, and the label below reads *title
    // only when this is false.
    const bool own_title = touches_account(tool) || !title || core::trim_unicode_space(*title).empty();
    card.label = scrub(own_title ? titles_.tool_title(tool) : *title, kLabelUnits);
    // size() is the index the new card is about to take, so this line must come before the
    // emplace_back.
    open_.card_of_call.emplace(call_id, open_.cards.size());
    return open_.cards.emplace_back(std::move(card));
  }

  std::optional<SharedBlock> shared_block(const corvane::agent::ContentBlock& block) const {
    if (block.source_call_id) {
      auto it = tool_of_call_.find(*block.source_call_id);
      // Returning nothing drops the block from the page. The tool comes from the map filled in the
      // first pass.
      if (it != tool_of_call_.end() && touches_account(it->second)) return std::nullopt;
    }
    SharedBlock out;
    out.kind = block.kind;
    if (block.title) {
      auto title = scrub(*block.title, kLabelUnits);
      if (!title.empty()) out.title = std::move(title);
    }
    out.text = scrub(block.text, kMessageUnits);
    const std::size_t rows = std::min(block.rows.size(), kBlockRows);
    out.rows.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i)
      out.rows.emplace_back(scrub(block.rows[i].first, kLabelUnits), scrub(block.rows[i].second, kLabelUnits));
    return out;
  }

  void close_turn() {
    // The open turn is swapped for an empty one first, so the next turn starts afresh even when
    // the function returns early.
    Accumulator taken = std::exchange(open_, Accumulator{});
    std::string answer;
    for (const auto& [id, text] : taken.messages) {
      const std::string_view trimmed = core::trim_unicode_space(text);
      if (trimmed.empty()) continue;
      // Messages that are blank after trimming are skipped, and the rest are joined as paragraphs:
      // "A " and " B" give "A", an empty line, then "B".
      if (!answer.empty()) answer += "\n\n";
      answer += trimmed;
    }
    // A duration alone does not make a turn.
    if (taken.cards.empty() && taken.blocks.empty() && answer.empty()) return;
    SharedAnalystTurn turn;
    if (taken.cards.size() > kTurnSteps) taken.cards.resize(kTurnSteps);
    if (taken.blocks.size() > kTurnBlocks) taken.blocks.resize(kTurnBlocks);
    turn.work = std::move(taken.cards);
    turn.blocks = std::move(taken.blocks);
    turn.worked_ms = taken.worked_ms;
    // Scrubbing runs on the joined text, so kAnswerUnits bounds the whole answer and not each
    // message.
    turn.answer = scrub(answer, kAnswerUnits);
    turns_.emplace_back(std::move(turn));
  }

  // Both are references, so the context and the sources must outlive the builder.
  const ScrubContext& context_;
  const ConversationSources& titles_;
  std::map<std::string, std::string, std::less<>> tool_of_call_;
  Accumulator open_;
  std::vector<SharedTurn> turns_;
};

template <class T>
std::size_t json_size(const T& value) {
  return core::json::to_text(value).size();
}

// The page kept within kPageBytes: whole turns from the oldest (never the newest), then
// the blocks and cards of the oldest analyst turn.
void limit_page_size(SharedConversation& page) {
  std::vector<SharedTurn> turns = std::move(page.turns);
  page.turns.clear();
  // The turns were taken out first so that this measures the page without them; their sizes are
  // added one by one below.
  const std::size_t base = measured_page_size(page);
  std::vector<std::size_t> sizes;
  sizes.reserve(turns.size());
  std::size_t total = base;
  // The extra byte stands for a comma. As n turns need n - 1 commas, the sum is one byte high.
  for (const auto& turn : turns) total += sizes.emplace_back(json_size(turn) + 1);
  // With a limit of 100, a base of 20 and turns of 50, 40 and 30, the total of 140 falls to 90
  // after one drop and the loop stops.
  std::size_t dropped = 0;
  while (total > kPageBytes && turns.size() - dropped > 1) total -= sizes[dropped++];
  turns.erase(turns.begin(), turns.begin() + static_cast<std::ptrdiff_t>(dropped));
  page.turns = std::move(turns);
  if (page.turns.empty()) return;

  std::size_t size = measured_page_size(page);
  auto* oldest = std::get_if<SharedAnalystTurn>(&page.turns.front());
  // Only analyst turns have blocks and cards to trim, so a user turn in front ends the work here.
  if (!oldest) return;
  // Taking the last element of a JSON array takes its text and, when others stay, a comma.
  const auto take_last = [&size](auto& items) {
    // Subtracting avoids measuring the whole page for each removal. It has to happen before
    // pop_back destroys the item.
    size -= json_size(items.back()) + (items.size() > 1 ? 1 : 0);
    items.pop_back();
  };
  // Blocks go before cards, each from the end. The loop also stops once both are empty, as the
  // answer is not cut here.
  while (size > kPageBytes) {
    if (!oldest->blocks.empty()) take_last(oldest->blocks);
    else if (!oldest->work.empty()) take_last(oldest->work);
    else break;
  }
}

}  // namespace

// Pages through the events by sequence number: the last seq of one page is the starting point of
// the next, so `read` must answer events in rising order. A failed page discards what was gathered
// and returns the error.
store::StoreResult<std::vector<corvane::agent::AgentEventEnvelope>> read_transcript(const EventPageRead& read) {
  std::vector<corvane::agent::AgentEventEnvelope> events;
  std::int64_t after = 0;
  for (;;) {
    auto page = read(after, kEventPage);
    if (!page) return std::unexpected(std::move(page.error()));
    // A short page marks the end. When the count is an exact multiple of kEventPage, one more read
    // brings an empty page and ends the loop.
    const bool last = page->size() < kEventPage;
    if (!page->empty()) after = static_cast<std::int64_t>(page->back().seq);
    events.insert(events.end(), std::make_move_iterator(page->begin()), std::make_move_iterator(page->end()));
    if (last) break;
  }
  return events;
}

std::vector<std::string> share_account_words(std::span<const core::TradingAccount> accounts) {
  std::vector<std::string> words;
  const auto add = [&words](std::string_view word) {
    word = core::trim_unicode_space(word);
    // The minimum of three is counted in characters, not bytes, after trimming.
    if (core::utf8_char_count(word) >= 3) words.emplace_back(word);
  };
  for (const auto& account : accounts) {
    const std::string_view id = account.id.text();
    add(id);
    // For an id such as "sim:ABC123" both the whole id and "ABC123" become words.
    if (auto colon = id.find(':'); colon != std::string_view::npos) add(id.substr(colon + 1));
    add(account.display_name);
  }
  // std::unique removes only neighbouring duplicates, so the sort must come first.
  std::ranges::sort(words);
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// 850 gives "850 ms", 1500 gives "1.5 s" and 125,000 gives "2 min 05 s". The unit is chosen before
// rounding, so 59,999 gives "60.0 s".
std::string share_duration_text(double ms) {
  if (ms < 1'000) return fmt::format("{} ms", std::llround(ms));
  if (ms < 60'000) return fmt::format("{:.1f} s", ms / 1'000);
  // Rounding to whole seconds before the split keeps the seconds part below 60: 119,600 becomes
  // 120 s and then "2 min 00 s".
  const long long s = std::llround(ms / 1'000);
  return fmt::format("{} min {:02} s", s / 60, s % 60);
}

// The title's bytes and a fixed 64 are added to the JSON size, so the figure is above that of the
// JSON text alone.
std::size_t measured_page_size(const SharedConversation& page) { return json_size(page) + page.title.size() + 64; }

SharedConversation shared_conversation(std::span<const corvane::agent::AgentEventEnvelope> events,
                                       const ScrubContext& context, const ConversationSources& titles,
                                       std::string title) {
  SharedConversation page;
  page.title = std::move(title);
  page.amounts = context.show_pnl;
  page.turns = PageBuilder(context, titles).build(events);
  limit_page_size(page);
  return page;
}

// The sources and the id are taken by value, so the coroutine's frame owns them across each
// co_await.
asio::awaitable<std::expected<SharedConversation, host::ToolErrorInfo>> conversation_page(
    std::shared_ptr<ConversationSources> sources, std::string session_id, bool show_pnl) {
  const std::string id(core::trim_unicode_space(session_id));
  auto stored = co_await sources->read(id);
  if (!stored) {
    log(kTarget)->warn("a conversation could not be read for a share error={}", stored.error());
    co_return std::unexpected(
        host::ToolErrorInfo(host::ToolErrorCode::unavailable, std::string(kGone)).with_retryable(true));
  }
  // Neither a title nor events counts as not found. The text is the same as for a failed read, but
  // only that one is marked retryable.
  if (!stored->title && stored->events.empty())
    co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::not_found, std::string(kGone)));
  ScrubContext context;
  context.show_pnl = show_pnl;
  if (auto accounts = co_await sources->accounts(); accounts)
    context.account_words = share_account_words(*accounts);
  else
    log(kTarget)->warn("the accounts could not be read for a share error={}", accounts.error());
  // Runs after the account words are set, because scrubbing takes them from the context. A title
  // that is absent, or empty once scrubbed, becomes kUntitled.
  std::string title = scrub_share_text(context, stored->title.value_or(""), kTitleUnits);
  if (title.empty()) title = kUntitled;
  co_return shared_conversation(stored->events, context, *sources, std::move(title));
}

}  // namespace corvane::runtime::share
