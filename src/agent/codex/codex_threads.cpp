/*
 * Keeps the open threads and turns the program's notifications into events for the session that
 * owns each thread. A notice is matched to its entry by "threadId" under the mutex, then handed to
 * the helper for its method, which updates the entry and sends to its sink. State gathered by
 * earlier notices shapes later events: a reasoning item's start time gives its duration, and the
 * usage reports of a turn give the token counts sent when it finishes. `CodexSession` shares the
 * registry for the running turn's id.
 */
#include "agent/codex/codex_threads.hpp"

#include <algorithm>
#include <initializer_list>

#include "core/text.hpp"

namespace corvane::agent {

namespace json = core::json;
namespace pe = provider_event;

namespace {

// The value a path of object keys names, or null.
const json::Value* at(const json::Value& v, std::initializer_list<std::string_view> path) {
  const json::Value* cur = &v;
  for (auto key : path) {
    if (!cur->is_object()) return nullptr;
    cur = cur->find(key);
    if (cur == nullptr) return nullptr;
  }
  return cur;
}

std::optional<std::string> string_at(const json::Value& v, std::initializer_list<std::string_view> path) {
  const auto* found = at(v, path);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->as_string();
}

// For fields where a missing value and an empty one may be treated alike; `string_at` keeps the
// two apart.
std::string text_at(const json::Value& v, std::initializer_list<std::string_view> path) {
  return string_at(v, path).value_or(std::string());
}

// `counts` must be an object, which `codex_token_usage` checks first. Negative and fractional
// numbers are of another kind and read as 0.
std::uint64_t counter(const json::Value& counts, std::string_view key) {
  const auto* v = counts.find(key);
  return v != nullptr && v->kind() == json::Kind::unsigned_int ? v->as_uint() : 0;
}

// The counters are unsigned, so a plain 3 - 5 would wrap to a huge number; here it gives 0.
std::uint64_t floored(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

TokenUsage minus(const TokenUsage& a, const TokenUsage& b) {
  return {floored(a.input, b.input), floored(a.output, b.output), floored(a.cache_read, b.cache_read),
          floored(a.reasoning, b.reasoning)};
}

}  // namespace

TokenUsage codex_token_usage(const json::Value& counts) {
  if (!counts.is_object()) return {};
  return {counter(counts, "inputTokens"), counter(counts, "outputTokens"), counter(counts, "cachedInputTokens"),
          counter(counts, "reasoningOutputTokens")};
}

void CodexThreads::add(const std::string& thread_id, std::string session_id, EventSink events) {
  // A fresh entry has no turn, usage or reasoning times, so replacing a thread's entry also
  // forgets what the old one had gathered.
  Entry e{.session_id = std::move(session_id), .events = std::move(events)};
  std::lock_guard lock(mutex_);
  threads_.insert_or_assign(thread_id, std::move(e));
}

void CodexThreads::remove(const std::string& thread_id) {
  std::optional<Entry> gone;  // its sink is let go outside the lock
  std::lock_guard lock(mutex_);
  if (auto it = threads_.find(thread_id); it != threads_.end()) {
    gone.emplace(std::move(it->second));
    threads_.erase(it);
  }
}

bool CodexThreads::contains(const std::string& thread_id) const {
  std::lock_guard lock(mutex_);
  return threads_.contains(thread_id);
}

std::optional<std::string> CodexThreads::turn(const std::string& thread_id) const {
  std::lock_guard lock(mutex_);
  auto it = threads_.find(thread_id);
  if (it == threads_.end()) return std::nullopt;
  return it->second.turn_id;
}

void CodexThreads::set_turn(const std::string& thread_id, std::optional<std::string> turn_id) {
  std::lock_guard lock(mutex_);
  if (auto it = threads_.find(thread_id); it != threads_.end()) it->second.turn_id = std::move(turn_id);
}

// The entries are swapped out under the lock and told afterwards. A second call finds the map
// empty, which is why no session hears of the same stop twice, and later notices for these threads
// find no entry.
void CodexThreads::stop_all(const std::string& message) {
  Map taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(threads_);
  }
  for (auto& [id, e] : taken) e.events.send(SessionEventMessage{e.session_id, pe::Stopped{message}});
}

void CodexThreads::clear() {
  // Declared before the lock, so it is destroyed after the lock is released and the sinks are let
  // go outside it. Unlike `stop_all`, this sends nothing to the sessions.
  Map taken;
  std::lock_guard lock(mutex_);
  taken.swap(threads_);
}

void CodexThreads::emit(const Entry& entry, ProviderEvent event) const {
  entry.events.send(SessionEventMessage{entry.session_id, std::move(event)});
}

void CodexThreads::on_notice(std::string_view method, const json::Value& params) {
  const auto* thread = params.is_object() ? params.find("threadId") : nullptr;
  if (thread == nullptr || !thread->is_string()) return;
  std::lock_guard lock(mutex_);
  auto it = threads_.find(thread->as_string());
  if (it == threads_.end()) return;
  // The reference holds through the dispatch below because entries are added and removed only
  // under the mutex, which is kept until the return. A method not listed has no effect.
  Entry& entry = it->second;
  if (method == "item/agentMessage/delta") {
    emit(entry, pe::Delta{text_at(params, {"itemId"}), text_at(params, {"delta"})});
  } else if (method == "item/started") {
    item_started(entry, params);
  } else if (method == "item/completed") {
    item_completed(entry, params);
  } else if (method == "thread/tokenUsage/updated") {
    usage_updated(entry, params);
  } else if (method == "turn/completed") {
    turn_completed(entry, params);
  } else if (method == "error") {
    const auto* retry = params.find("willRetry");
    // The program will try again by itself, so the session is not told. A missing or non-boolean
    // "willRetry" counts as final and is reported.
    if (retry != nullptr && retry->is_bool() && retry->as_bool()) return;
    emit(entry, pe::Error{string_at(params, {"error", "message"}).value_or("Codex reported an error")});
  }
}

// Sends the same event as the delta branch of `on_notice`, but from strings already taken out of
// the message, which are moved and not copied. The map's transparent comparison allows the lookup
// without building a string for the id.
void CodexThreads::on_delta(std::string_view thread_id, std::string&& item_id, std::string&& text) {
  std::lock_guard lock(mutex_);
  auto it = threads_.find(thread_id);
  if (it == threads_.end()) return;
  // Built where it is queued: a turn sends one for every few words.
  it->second.events.send(SessionEventMessage{
      it->second.session_id, ProviderEvent(std::in_place_type<pe::Delta>, std::move(item_id), std::move(text))});
}

void CodexThreads::item_started(Entry& entry, const json::Value& params) {
  const auto* item = params.find("item");
  if (item == nullptr || !item->is_object()) return;
  const auto type = string_at(*item, {"type"});
  if (type == "agentMessage") {
    emit(entry, pe::Activity{AgentActivity::writing});
  } else if (type == "mcpToolCall") {
    emit(entry, pe::Activity{AgentActivity::running_tool});
  } else if (type == "reasoning") {
    // Kept by item id until `item_completed` takes it out; a repeated start of the same item
    // restarts its time.
    entry.reasoning_started.insert_or_assign(text_at(*item, {"id"}), clock_->now());
    emit(entry, pe::Activity{AgentActivity::thinking});
  }
}

void CodexThreads::item_completed(Entry& entry, const json::Value& params) {
  const auto* item = params.find("item");
  if (item == nullptr || !item->is_object()) return;
  const auto type = string_at(*item, {"type"});
  const std::string id = text_at(*item, {"id"});
  if (type == "agentMessage") {
    emit(entry, pe::Message{id, text_at(*item, {"text"})});
    return;
  }
  if (type != "reasoning") return;
  std::string summary;
  if (const auto* parts = item->find("summary"); parts != nullptr && parts->is_array()) {
    // A flag and not a test for an empty summary, so that an empty first part still gets its
    // separator: "" and "b" give a newline followed by "b".
    bool first = true;
    for (const auto& p : parts->as_array()) {
      if (!p.is_string()) continue;
      if (!first) summary += '\n';
      summary += p.as_string();
      first = false;
    }
  }
  // Stays none when the item's start was not seen. Otherwise the tick count is divided by a
  // million, so 1500000 gives 1.5, and a negative span becomes 0.
  std::optional<double> duration;
  if (auto started = entry.reasoning_started.find(id); started != entry.reasoning_started.end()) {
    const auto took = clock_->now() - started->second;
    duration = took.count() < 0 ? 0.0 : static_cast<double>(took.count()) / 1e6;
    entry.reasoning_started.erase(started);
  }
  // A blank summary sends no event. The check comes after the start time was erased, so such items
  // leave nothing behind in the map.
  if (core::trim_unicode_whitespace(summary).empty()) return;
  emit(entry, pe::Reasoning{duration, std::move(summary)});
}

void CodexThreads::turn_completed(Entry& entry, const json::Value& params) {
  // A missing or unknown status counts as completed; only "interrupted" and "failed" are told
  // apart.
  const std::string status = string_at(params, {"turn", "status"}).value_or("completed");
  pe::TurnFinished finished;
  finished.outcome = status == "interrupted" ? TurnEnd::interrupted : status == "failed" ? TurnEnd::failed : TurnEnd::completed;
  finished.error = string_at(params, {"turn", "error", "message"});
  const auto turn_id = string_at(params, {"turn", "id"});
  entry.turn_id.reset();
  // Usage is attached only when the last report was for this very turn. The first test matters
  // when both ids are none: they would compare equal and attach counters of no turn.
  if (entry.usage_turn_id && entry.usage_turn_id == turn_id) finished.usage = minus(entry.usage_total, entry.usage_base);
  entry.usage_turn_id.reset();
  emit(entry, std::move(finished));
}

void CodexThreads::usage_updated(Entry& entry, const json::Value& params) {
  const auto turn_id = string_at(params, {"turnId"});
  const auto* total = at(params, {"tokenUsage", "total"});
  const auto* last = at(params, {"tokenUsage", "last"});
  if (!turn_id || total == nullptr || last == nullptr) return;
  const TokenUsage t = codex_token_usage(*total);
  // Only a turn's first report sets the base. With total 1000 and last 200 it becomes 800; a later
  // report with total 1500 changes the total alone, and `turn_completed` sends 1500 - 800 = 700.
  // The comparison must come before the id is stored below, or the base would not be set for a new
  // turn.
  if (entry.usage_turn_id != turn_id) entry.usage_base = minus(t, codex_token_usage(*last));
  entry.usage_turn_id = turn_id;
  entry.usage_total = t;
}

}  // namespace corvane::agent
