#pragma once
// The write-up of a feedback note by the user's own agent: the writers the agent service
// offers, the standing instruction, the prompt made of the note and the kept facts, and
// the reading of the agent's answer. Nothing here runs an agent: FeedbackWriters does.
// Pure functions: safe from any thread.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "host/tool_error.hpp"
#include "protocol/feedback.hpp"

namespace corvane::runtime::feedback {

// One agent that can write a report up, in the agent service's order.
struct Writer {
  std::string provider;  // "codex", "claude-code"
  std::string name;      // the provider's display name
  std::optional<std::string> model;   // none: the provider's default
  std::optional<std::string> effort;  // none: the provider's default
};

// The agent service as the feedback module uses it. Threading: safe from any task.
class FeedbackWriters {
 public:
  virtual ~FeedbackWriters() = default;
  virtual std::vector<Writer> list() = 0;
  // One run of one writer, with no tool allowed: the agent's last reply text, or the
  // run's error.
  virtual boost::asio::awaitable<std::expected<std::string, host::ToolErrorInfo>> write(const Writer& writer,
                                                                                       std::string instruction,
                                                                                       std::string prompt) = 0;
};

// The instruction every write run gets.
std::string_view write_up_instruction();

// "Kind: bug", the note trimmed and redacted, then each kept fact cleaned ("- Label:
// value", its detail in a text fence, cut to 6000 characters).
std::string write_up_prompt(const protocol::FeedbackWriteUpInput& input, std::span<const std::string> ids);

struct WriteUp {
  std::string title;
  std::vector<std::string> steps;
  std::string expected;
  std::string actual;
};

// The object from the answer's first "{" to its last "}", read and cleaned; none when
// there is no such object, it does not read, or its title is empty.
std::optional<WriteUp> parse_write_up(std::string_view answer, std::span<const std::string> ids);

}  // namespace corvane::runtime::feedback
