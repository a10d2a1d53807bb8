/*
 * Turns output lines of the program into provider events, with a turn record carrying what one
 * line must tell a later one. Streamed text follows a path through the record: a message start
 * notes the message's id, a block start opens an entry under the block's index, pieces add to it,
 * and the block's stop takes it out as a finished event. The ids noted there keep the whole
 * "assistant" line of a streamed message from showing its content twice. The text and error flags
 * tell the closing "result" line what was already shown. The brief reading and the full one share
 * the step that adds a piece, so both change the record alike. Control requests and the start-up
 * log use the same lookup helpers but leave the record alone.
 */
#include "agent/claude/claude_stream.hpp"

#include "core/text.hpp"

#include <charconv>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "core/json/json.hpp"
#include "core/json/unread.hpp"
#include "core/unicode_space.hpp"

namespace corvane::agent {

namespace json = core::json;
namespace pe = provider_event;

namespace {

// The value at `key` of an object, or at the JSON pointer `key` when it begins with "/".
const json::Value* at(const json::Value& v, std::string_view key) {
  // A key without a leading "/" is one member name, taken as it stands with no unescaping. A value
  // that is not an object gives null instead of failing, so callers can probe lines of unexpected
  // shape.
  if (key.empty() || key.front() != '/') return v.is_object() ? v.as_object().find(key) : nullptr;
  const json::Value* cur = &v;
  std::size_t pos = 1;
  // One turn per pointer step. For "/message/content" the first slash found is at 8, which gives
  // "message"; the next step starts at 9, finds no further slash and returns what "content" holds.
  for (;;) {
    const std::size_t slash = key.find('/', pos);
    const std::string_view raw = key.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    std::string token;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // In a pointer "~1" stands for a slash and "~0" for a tilde, so "a~1b" names the member
      // "a/b". The split at slashes comes first, so an escaped slash never divides a step. A tilde
      // before anything else is kept as it is.
      if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token.push_back(raw[i + 1] == '0' ? '~' : '/');
        ++i;
      } else {
        token.push_back(raw[i]);
      }
    }
    if (cur->is_object()) {
      cur = cur->as_object().find(token);
    } else if (cur->is_array()) {
      std::size_t index = 0;
      const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
      // An array step must be a plain decimal index inside the array: "0" and "12" pass, while
      // "01", "1x", "-1" and an index equal to the size give null.
      if (ec != std::errc{} || end != token.data() + token.size() || token.empty() ||
          (token.size() > 1 && token.front() == '0') || index >= cur->as_array().size())
        return nullptr;
      cur = &cur->as_array()[index];
    } else {
      return nullptr;
    }
    // The null test must come before the next step, which would otherwise read through a missing
    // member.
    if (cur == nullptr || slash == std::string_view::npos) return cur;
    pos = slash + 1;
  }
}

// Null covers both a missing member and one of another type. The pointer leads into the value
// tree, so it must not outlive `v`.
const std::string* string_at(const json::Value& v, std::string_view key) {
  const json::Value* found = at(v, key);
  return found != nullptr && found->is_string() ? &found->as_string() : nullptr;
}

// For callers that treat a missing string and an empty one alike; the view points into the tree
// just as the pointer of `string_at` does.
std::string_view text_at(const json::Value& v, std::string_view key) {
  const std::string* s = string_at(v, key);
  return s != nullptr ? std::string_view(*s) : std::string_view();
}

bool string_is(const json::Value& v, std::string_view key, std::string_view expected) {
  const std::string* s = string_at(v, key);
  return s != nullptr && *s == expected;
}

// Anything not held as an unsigned integer counts as 0, so a missing token count adds nothing and
// a stream event without an index is taken as block 0.
std::uint64_t count_at(const json::Value& v, std::string_view key) {
  const json::Value* found = at(v, key);
  return found != nullptr && found->kind() == json::Kind::unsigned_int ? found->as_uint() : 0;
}

const json::Value::Array* array_at(const json::Value& v, std::string_view key) {
  const json::Value* found = at(v, key);
  return found != nullptr && found->is_array() ? &found->as_array() : nullptr;
}

// The first element of "mcp_servers" that is the runtime's own server.
const json::Value* corvane_server(const json::Value& line) {
  const auto* servers = array_at(line, "mcp_servers");
  if (servers == nullptr) return nullptr;
  for (const auto& s : *servers)
    if (s.is_object() && string_is(s, "name", "corvane")) return &s;
  return nullptr;
}

// Clears what belongs to one stretch of output. The usage sum, `ending` and `steered` stay,
// because a turn cut short by steering goes on and still needs them; `seen_messages` stays for
// later turns too.
void reset_part(ClaudeTurnRecord& r) {
  r.text_seen = false;
  r.error_seen = false;
  r.open_blocks.clear();
  r.current_message.reset();
}

void read_system(const json::Value& line, std::vector<ProviderEvent>& out) {
  if (!string_is(line, "subtype", "init")) return;
  if (const auto* id = string_at(line, "session_id")) out.emplace_back(pe::Thread{*id});
  if (const auto* model = string_at(line, "model")) out.emplace_back(pe::Model{*model});
  if (array_at(line, "mcp_servers") == nullptr) return;
  if (const auto* server = corvane_server(line); server != nullptr && string_is(*server, "status", "failed"))
    out.emplace_back(pe::Error{"Claude Code could not reach Corvane's tools"});
}

void read_user(const json::Value& line, std::vector<ProviderEvent>& out) {
  const auto* content = array_at(line, "/message/content");
  if (content == nullptr || content->empty()) return;
  for (const auto& block : *content) {
    // The first tool result settles it: the tool has answered, so the activity goes back to
    // thinking. Several results in one line still give one event.
    if (block.is_object() && string_is(block, "type", "tool_result")) {
      out.emplace_back(pe::Activity{AgentActivity::thinking});
      return;
    }
  }
}

// Reads a message given whole. The error branch comes before the check for streamed messages, so
// an error is reported even when the message's text was already streamed.
void read_assistant(ClaudeTurnRecord& r, const json::Value& line, std::vector<ProviderEvent>& out) {
  const auto* content = array_at(line, "/message/content");
  if (const auto* error = string_at(line, "error")) {
    std::string texts;
    bool first = true;
    if (content != nullptr) {
      for (const auto& block : *content) {
        if (!block.is_object() || !string_is(block, "type", "text")) continue;
        const auto* text = string_at(block, "text");
        if (text == nullptr) continue;
        // The line feed goes before every text but the first, so "a" and "b" become "a\nb" with
        // none at the end.
        if (!std::exchange(first, false)) texts.push_back('\n');
        texts += *text;
      }
    }
    // Tells `read_result` that the failure has been shown, so that it leaves the error text out of
    // the turn's end.
    r.error_seen = true;
    // The order decides the wording: a failed sign-in gets the fixed advice even if the message
    // has text, while a rate limit gets its fixed sentence only when the message has none.
    if (*error == "authentication_failed") {
      out.emplace_back(pe::Error{"Claude Code is not signed in. Sign in in Settings › Analyst, then ask again."});
    } else if (!texts.empty()) {
      out.emplace_back(pe::Error{std::move(texts)});
    } else if (*error == "rate_limit") {
      out.emplace_back(pe::Error{"Claude's usage limit is reached for now"});
    } else {
      out.emplace_back(pe::Error{"Claude Code reported " + *error});
    }
    return;
  }
  const std::string_view id = text_at(line, "/message/id");
  // A message whose start was streamed has given its events piece by piece; reading it again here
  // would show its text twice.
  if (r.seen_messages.contains(id) || content == nullptr) return;
  for (std::size_t p = 0; p < content->size(); ++p) {
    const auto& block = (*content)[p];
    if (!block.is_object()) continue;
    const auto* type = string_at(block, "type");
    if (type == nullptr) continue;
    if (*type == "thinking") {
      const auto text = core::trim_unicode_space(text_at(block, "thinking"));
      // A whole message tells nothing of when the thinking began, so no duration is given.
      if (!text.empty()) out.emplace_back(pe::Reasoning{std::nullopt, std::string(text)});
    } else if (*type == "tool_use") {
      out.emplace_back(pe::Activity{AgentActivity::running_tool});
    } else if (*type == "text") {
      const auto* text = string_at(block, "text");
      if (text == nullptr || text->empty()) continue;
      r.text_seen = true;
      // The position counts all blocks, skipped ones too: text in the third block of "m1" gets
      // "m1:s2". The "s" keeps it apart from the streamed form "m1:2".
      out.emplace_back(pe::Message{std::string(id) + ":s" + std::to_string(p), *text});
    }
  }
}

// A piece of the open block `index` (a "content_block_delta"): thinking kept for the
// block's end, text kept and passed on.
void add_piece(ClaudeTurnRecord& r, std::uint64_t index, std::string_view delta_type, std::string_view thinking_piece,
               const std::string* text_piece, std::vector<ProviderEvent>& out) {
  // A piece for a block that is not open is dropped. This happens when its start was not read, or
  // when a new message or the end of a part has cleared the blocks.
  auto open = r.open_blocks.find(index);
  if (open == r.open_blocks.end()) return;
  // The open block's kind and the piece's kind must agree. Other pairs, such as a signature piece
  // in a thinking block, change nothing.
  if (auto* thinking = std::get_if<ClaudeThinkingBlock>(&open->second); thinking && delta_type == "thinking_delta") {
    thinking->text += thinking_piece;
  } else if (auto* text = std::get_if<ClaudeTextBlock>(&open->second); text && delta_type == "text_delta") {
    if (text_piece == nullptr || text_piece->empty()) return;
    // Kept as well as sent, because the block's stop sends the full text once more as a Message
    // under the same id as these Deltas.
    text->text += *text_piece;
    r.text_seen = true;
    out.emplace_back(pe::Delta{text->message_id, *text_piece});
  }
}

void read_stream_event(ClaudeTurnRecord& r, const json::Value& line, double time_ms, std::vector<ProviderEvent>& out) {
  const json::Value* event = at(line, "event");
  if (event == nullptr) return;
  const auto* kind = string_at(*event, "type");
  if (kind == nullptr) return;
  const std::uint64_t index = count_at(*event, "index");
  if (*kind == "content_block_delta") {  // by far the most frequent line
    const json::Value* delta = at(*event, "delta");
    if (delta == nullptr) return;
    const auto* delta_type = string_at(*delta, "type");
    if (delta_type == nullptr) return;
    add_piece(r, index, *delta_type, text_at(*delta, "thinking"), string_at(*delta, "text"), out);
  } else if (*kind == "message_start") {
    std::string id(text_at(*event, "/message/id"));
    // From here on `read_assistant` skips the whole form of this message.
    r.seen_messages.insert(id);
    r.current_message = std::move(id);
    // Block indexes are reused by each message, so a block left open by the previous one must not
    // collect pieces of this one. Its unfinished text gives no closing Message.
    r.open_blocks.clear();
  } else if (*kind == "content_block_start") {
    const std::string_view type = text_at(*event, "/content_block/type");
    // Blocks that are not shown are entered too, which also replaces any stale block at that
    // index. Their pieces then find an entry that matches neither shown kind and are ignored.
    ClaudeBlock block = ClaudeOtherBlock{};
    if (type == "thinking") {
      out.emplace_back(pe::Activity{AgentActivity::thinking});
      block = ClaudeThinkingBlock{{}, time_ms};
    } else if (type == "tool_use" || type == "server_tool_use") {
      out.emplace_back(pe::Activity{AgentActivity::running_tool});
    } else if (type == "text") {
      out.emplace_back(pe::Activity{AgentActivity::writing});
      // Block 0 of message "m1" gets "m1:0". Without a message start since the last reset the id
      // is "m:0".
      block = ClaudeTextBlock{r.current_message.value_or("m") + ":" + std::to_string(index), {}};
    }
    r.open_blocks.insert_or_assign(index, std::move(block));
  } else if (*kind == "content_block_stop") {
    auto open = r.open_blocks.find(index);
    if (open == r.open_blocks.end()) return;
    // Taken out of the record before anything is sent, so a second stop for the same index finds
    // nothing and cannot repeat the event.
    ClaudeBlock block = std::move(open->second);
    r.open_blocks.erase(open);
    if (auto* thinking = std::get_if<ClaudeThinkingBlock>(&block)) {
      const auto text = core::trim_unicode_space(thinking->text);
      if (text.empty()) return;
      const double duration = time_ms - thinking->start_ms;
      // Milliseconds from the block's start to its stop: a start at 1000 and a stop at 3500 give
      // 2500. A stop time before the start gives 0, not a negative duration.
      out.emplace_back(pe::Reasoning{duration < 0 ? 0.0 : duration, std::string(text)});
    } else if (auto* text = std::get_if<ClaudeTextBlock>(&block); text && !text->text.empty()) {
      out.emplace_back(pe::Message{std::move(text->message_id), std::move(text->text)});
    }
  }
}

bool mentions_interrupt(std::string_view message) {
  return core::ascii_lower(message).find("interrupt") != std::string::npos;
}

// Closes a turn, or only a part of it after steering. Usage is added up before that choice, so the
// tokens of a part cut short still count in the turn's total.
void read_result(ClaudeTurnRecord& r, const json::Value& line, std::vector<ProviderEvent>& out) {
  if (const json::Value* usage = at(line, "usage"); usage != nullptr && usage->is_object()) {
    TokenUsage& sum = r.usage ? *r.usage : r.usage.emplace();
    const std::uint64_t cache_read = count_at(*usage, "cache_read_input_tokens");
    // Input takes in both cache counts: 100 plain, 900 read from the cache and 50 written to it
    // add 1050 to `input`. The 900 also goes into `cache_read`, which is thus a share of `input`
    // and must not be added to it again.
    sum.input += count_at(*usage, "input_tokens") + cache_read + count_at(*usage, "cache_creation_input_tokens");
    sum.output += count_at(*usage, "output_tokens");
    sum.cache_read += cache_read;
  }
  const std::string_view subtype = text_at(line, "subtype");
  const std::string_view reason = text_at(line, "terminal_reason");
  // An aborted part in a steered turn is not the turn's end, so no TurnFinished goes out and the
  // sum and flags wait for the next result. Once `ending` is set, the same reason does end the
  // turn.
  if (r.steered && !r.ending && (reason == "aborted_tools" || reason == "aborted_streaming")) {
    reset_part(r);  // only the part a steering message cut short ends here
    return;
  }
  const json::Value* is_error = at(line, "is_error");
  const bool error_flag = (is_error != nullptr && is_error->is_bool() && is_error->as_bool()) ||
                          (subtype.size() >= 5 && subtype.starts_with("error"));
  // The first error string without the diagnostic prefix is used. If the list holds nothing else,
  // `message` stays unset, which is not the same as an empty message.
  std::optional<std::string_view> message;
  if (const auto* errors = array_at(line, "errors")) {
    for (const auto& e : *errors) {
      if (e.is_string() && !e.as_string().starts_with("[ede_diagnostic]")) {
        message = e.as_string();
        break;
      }
    }
  }
  pe::TurnFinished finished;
  // With `ending` set the outcome is interrupted whatever the line says, even a success. Without
  // it, an aborted reason or an error text that mentions an interrupt has the same effect. This
  // test must come before the error flag, or a stopped turn would show as failed.
  if (reason.starts_with("aborted") || (message && (r.ending || mentions_interrupt(*message))) ||
      (!message && r.ending)) {
    finished.outcome = TurnEnd::interrupted;
  } else if (!error_flag) {
    finished.outcome = TurnEnd::completed;
    const std::string_view result = text_at(line, "result");
    // The result text is a fallback for a turn that showed no text; otherwise it would repeat the
    // answer. Blank text is dropped, but text that passes is sent untrimmed.
    if (!r.text_seen && !core::trim_unicode_space(result).empty())
      out.emplace_back(pe::Message{std::string(text_at(line, "uuid")) + ":result", std::string(result)});
  } else {
    finished.outcome = TurnEnd::failed;
    // The most telling text wins: the listed error, then the result text, then the subtype, as in
    // "Claude Code stopped (error_max_turns)". If an assistant message already carried the error,
    // the turn fails with no text of its own.
    if (!r.error_seen) {
      if (message) {
        finished.error = std::string(*message);
      } else if (const std::string_view result = text_at(line, "result"); !result.empty()) {
        finished.error = std::string(result);
      } else {
        finished.error = "Claude Code stopped (" + std::string(subtype) + ")";
      }
    }
  }
  // Moves the sum out and empties it in one step, so the next turn starts from nothing. A turn
  // with no usage in its results ends with none, not with zeros.
  finished.usage = std::exchange(r.usage, std::nullopt);
  out.emplace_back(std::move(finished));
  reset_part(r);
  r.ending = false;
  r.steered = false;
}

// The brief reading of the most frequent line, a piece of streamed text or thinking of
// the main conversation: the members the events need, every other member of that line
// known and stepped over. A line of any other form, a repeated or unknown key, a member
// of another type fails this reading and is parsed whole, so either way a line gives the
// same events.
struct BriefPiece {
  std::string type;
  std::optional<std::string> text;
  std::optional<std::string> thinking;
  // Named here so that signature and tool input pieces are not refused as unknown keys; they are
  // read briefly too, and give no events.
  std::optional<json::UnreadText> signature;
  std::optional<json::UnreadText> partial_json;
};
struct BriefPieceEvent {
  std::string type;
  std::uint64_t index = 0;
  BriefPiece delta;
};
struct BriefPieceLine {
  std::string type;
  BriefPieceEvent event;
  std::optional<std::string> parent_tool_use_id;
  std::optional<json::UnreadText> session_id;
  std::optional<json::UnreadText> uuid;
};

// The tag picks the declaration for its type, and the record is built once, on first use. Refusing
// unknown keys is what sends a line with a new member to the full parse instead of dropping that
// member unnoticed.
const json::Record& json_decl(json::Tag<BriefPiece>) {
  static const json::Record r = json::record<BriefPiece>("ClaudeBriefPiece", "A piece of a block.")
                                    .field("type", &BriefPiece::type, "The piece's kind.")
                                    .field("text", &BriefPiece::text, "Text.")
                                    .field("thinking", &BriefPiece::thinking, "Thinking.")
                                    .field("signature", &BriefPiece::signature, "Not kept.")
                                    .field("partial_json", &BriefPiece::partial_json, "Not kept.")
                                    .object_only()
                                    .refuse_unknown();
  return r;
}
const json::Record& json_decl(json::Tag<BriefPieceEvent>) {
  static const json::Record r = json::record<BriefPieceEvent>("ClaudeBriefPieceEvent", "A block's piece.")
                                    .field("type", &BriefPieceEvent::type, "The event.")
                                    .field("index", &BriefPieceEvent::index, "The block.")
                                    .field("delta", &BriefPieceEvent::delta, "The piece.")
                                    .object_only()
                                    .refuse_unknown();
  return r;
}
const json::Record& json_decl(json::Tag<BriefPieceLine>) {
  static const json::Record r =
      json::record<BriefPieceLine>("ClaudeBriefPieceLine", "A streamed piece of a block.")
          .field("type", &BriefPieceLine::type, "The line's kind.")
          .field("event", &BriefPieceLine::event, "The event.")
          .field("parent_tool_use_id", &BriefPieceLine::parent_tool_use_id, "Set in a sub-conversation.")
          .field("session_id", &BriefPieceLine::session_id, "Not kept.")
          .field("uuid", &BriefPieceLine::uuid, "Not kept.")
          .object_only()
          .refuse_unknown();
  return r;
}

}  // namespace

std::optional<std::vector<ProviderEvent>> parse_stream_piece(ClaudeTurnRecord& record, std::string_view line) {
  // Read into a local first, so a line that fails leaves the turn record untouched for
  // `parse_stream`. No value means "not read here"; an empty list means the line was read and
  // shows nothing, and must not be parsed again.
  BriefPieceLine read;
  // (Types are texts, not declared words: a word also reads from {"word":null}, which the
  // value tree does not take for it.)
  if (!json::read_text(line, read) || read.type != "stream_event" || read.event.type != "content_block_delta")
    return std::nullopt;
  std::vector<ProviderEvent> out;
  if (read.parent_tool_use_id) return out;  // a sub-conversation's: nothing shown
  const auto& piece = read.event.delta;
  // No time value is needed, since a block's start and stop set the duration and pieces do not.
  add_piece(record, read.event.index, piece.type, piece.thinking ? std::string_view(*piece.thinking) : std::string_view(),
            piece.text ? &*piece.text : nullptr, out);
  return out;
}

std::vector<ProviderEvent> parse_stream(ClaudeTurnRecord& record, const json::Value& line, double time_ms) {
  std::vector<ProviderEvent> out;
  if (!line.is_object()) return out;
  const json::Value* parent = line.as_object().find("parent_tool_use_id");
  // The key may be present with null, which still means the main conversation. Streamed, assistant
  // and user lines of a sub-conversation are left out; system and result lines are read without
  // this test.
  const bool from_sub_conversation = parent != nullptr && !parent->is_null();
  const auto* type = string_at(line, "type");
  if (type == nullptr) return out;
  if (*type == "stream_event") {
    if (!from_sub_conversation) read_stream_event(record, line, time_ms, out);
  } else if (*type == "assistant") {
    if (!from_sub_conversation) read_assistant(record, line, out);
  } else if (*type == "user") {
    if (!from_sub_conversation) read_user(line, out);
  } else if (*type == "system") {
    read_system(line, out);
  } else if (*type == "result") {
    read_result(record, line, out);
  }
  return out;
}

std::string control_answer(const json::Value& request) {
  const json::Value* id = at(request, "request_id");
  const json::Value* body = at(request, "request");
  json::Value answer = json::Value::object();
  if (body != nullptr && body->is_object() && string_is(*body, "subtype", "can_use_tool")) {
    const std::string_view tool = text_at(*body, "tool_name");
    // The prefix decides: "mcp__corvane__" with any tool name after it is allowed, and a name
    // without it, or a missing name, is refused.
    if (tool.starts_with("mcp__corvane__")) {
      const json::Value* input = at(*body, "input");
      answer["behavior"] = "allow";
      answer["updatedInput"] = input != nullptr ? *input : json::Value::object();
    } else {
      answer["behavior"] = "deny";
      answer["message"] = std::string(kOnlyCorvaneTools);
    }
  }
  json::Value response = json::Value::object();
  // The id goes back exactly as it came, whatever its type, so the program can match the answer to
  // its question; a missing id becomes null.
  response["request_id"] = id != nullptr ? *id : json::Value();
  response["response"] = std::move(answer);
  // Says that the request was answered, not that the tool may run. A refusal is also a "success"
  // here, with "deny" in the inner answer.
  response["subtype"] = "success";
  json::Value line = json::Value::object();
  line["response"] = std::move(response);
  line["type"] = "control_response";
  return json::to_text(line);
}

void log_claude_init(std::string_view session_id, const json::Value& line) {
  if (!line.is_object() || !string_is(line, "subtype", "init")) return;
  // Stays "absent" when the server is not listed or has no status string, so the log line still
  // appears for a start without the tools.
  std::string_view mcp = "absent";
  if (const auto* server = corvane_server(line))
    if (const auto* status = string_at(*server, "status")) mcp = *status;
  const auto* tools = array_at(line, "tools");
  spdlog::info("corvane_agent::claude: claude code started; session={} mcp={} tools={}", session_id, mcp,
               tools != nullptr ? tools->size() : 0);
}

}  // namespace corvane::agent
