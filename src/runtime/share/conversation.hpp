#pragma once
// An analyst session as the public page a share makes of it (SharedConversation, format
// 1): what the trader wrote, the steps the analyst took as their cards read (never a
// tool's input or answer) and its answers with their result blocks, every text scrubbed
// (share_scrub.hpp). A page holds at most 400 turns, 300 steps and 40 blocks a turn, 100
// rows a block, and about 1,000,000 bytes; what is over goes from the oldest end.
//
// Nothing is kept between calls: every page reads the session, its transcript and the
// accounts again, so the preview and the upload of one unchanged session are the same.
// Threading: pure functions; the sources are safe from any task.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "agent/event.hpp"
#include "core/accounts.hpp"
#include "host/tool_error.hpp"
#include "runtime/share/share_records.hpp"
#include "runtime/share/share_scrub.hpp"
#include "store/error.hpp"

namespace corvane::runtime::share {

inline constexpr std::uint32_t kEventPage = 1'000;
inline constexpr std::size_t kPageTurns = 400;
inline constexpr std::size_t kTurnSteps = 300;
inline constexpr std::size_t kTurnBlocks = 40;
inline constexpr std::size_t kBlockRows = 100;
inline constexpr std::size_t kPageBytes = 1'000'000;
inline constexpr std::string_view kUntitled = "Analyst conversation";

// A session as it is stored: its title when it has a record, and its whole transcript.
struct StoredConversation {
  std::optional<std::string> title;  // none: no session record
  std::vector<corvane::agent::AgentEventEnvelope> events;
};

// One page of a transcript: at most `limit` events after sequence number `after`.
using EventPageRead =
    std::function<store::StoreResult<std::vector<corvane::agent::AgentEventEnvelope>>(std::int64_t after, std::uint32_t limit)>;
// The whole transcript, kEventPage events a read, until a read answers fewer.
store::StoreResult<std::vector<corvane::agent::AgentEventEnvelope>> read_transcript(const EventPageRead& read);

// What a page is built from. Threading: safe from any task.
class ConversationSources {
 public:
  virtual ~ConversationSources() = default;
  // The session and its transcript; a failed session read counts as no record, a failed
  // transcript read is the error's text.
  virtual boost::asio::awaitable<std::expected<StoredConversation, std::string>> read(std::string session_id) = 0;
  // The user's trading accounts, or the failure's text.
  virtual boost::asio::awaitable<std::expected<std::vector<core::TradingAccount>, std::string>> accounts() = 0;
  // A tool's own title by its name (a readable form of the name for an unknown tool).
  virtual std::string tool_title(std::string_view tool) const = 0;
};

// The account words of a page: each account's id, the part of it after its first ":",
// its name; trimmed, those of 3 characters or more, sorted by their bytes, no repeats.
std::vector<std::string> share_account_words(std::span<const core::TradingAccount> accounts);

// "1.2 s", "1000 ms", "2 min 05 s" for a duration in milliseconds (finite, not negative).
std::string share_duration_text(double ms);

// The page of a transcript, with its title already made: turns, limits and size limit.
SharedConversation shared_conversation(std::span<const corvane::agent::AgentEventEnvelope> events,
                                       const ScrubContext& context, const ConversationSources& titles,
                                       std::string title);
// The measured size of a page: its JSON text, its title's bytes, and 64.
std::size_t measured_page_size(const SharedConversation& page);

// The page of a session: read, scrubbed and limited; "That conversation is gone." when
// the session has neither a record nor events (not_found) or its transcript cannot be
// read (unavailable, retryable).
boost::asio::awaitable<std::expected<SharedConversation, host::ToolErrorInfo>> conversation_page(
    std::shared_ptr<ConversationSources> sources, std::string session_id, bool show_pnl);

}  // namespace corvane::runtime::share
