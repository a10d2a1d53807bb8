#pragma once
// The Tool interface that the registry stores and the invoker calls, and the typed-tool
// adapter that turns a handler with typed input and output records into a Tool.
//
// A handler is a class with:
//   using Input = ...;  using Output = ...;   // declared records (json_decl)
//   awaitable<std::expected<Output, ToolErrorInfo>> run(Input, ToolContext&) const;
// and, optionally,
//   std::optional<std::string> summary(const Output&) const;   // the call's one line
// A handler whose line tells what the output alone does not answers Worded<Output> from
// run instead, with the line beside the output; it then has no summary member.
//   awaitable<std::expected<core::json::Value, ToolErrorInfo>> preview(Input, ToolContext&) const;
//   awaitable<std::expected<void, ToolErrorInfo>> recheck(Input, ToolContext&) const;
//   awaitable<std::expected<std::optional<ToolTarget>, ToolErrorInfo>> target(Input, ToolContext&) const;
// The handler object is the tool's shared state; it protects itself.
//
// Without hooks of its own a tool previews its input record written back (every field,
// an absent optional as null), rechecks nothing and names no target. Every operation
// reads the input first; one that does not read ends with invalid_input "invalid
// input: " and the reader's text before the handler is asked anything. An output that
// cannot be written ends the call with internal "output serialization failed: " and the
// writer's text, and its summary is dropped. The adapter's own errors carry no details
// and are not retryable; a handler's errors pass through unchanged but for their quotes:
// an error quotes at most 200 characters of any text of the input, and is kept to 4 KiB
// (`detail::quoting_input_briefly`). Every text of an input is bounded: a field's own
// bound, else 256 bytes for an id and 64 KiB for any other text (`json::Texts::bounded`),
// and the input schema states each bound as maxLength.
//
// A typed tool writes its descriptor's schemas on the first read of the descriptor, not
// as it is built: only listings read them, and the schemas of every tool together are
// the largest thing a fresh serve would otherwise hold (2.4 MB as text, several times
// that as values), with the code that writes them.
//
// Threading: a Tool is shared read-only; calls may run concurrently on any thread. The
// context passed to an operation must outlive the awaitable it returns.
#include <concepts>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/json/json.hpp"
#include "core/json/value_text.hpp"
#include "core/accounts.hpp"
#include "core/instrument.hpp"
#include "host/tool_error.hpp"
#include "host/tool_spec.hpp"

namespace corvane::host {

// Per-call services that the invoker hands to a tool.
class ToolContext;

// The account a state-changing call acts on.
struct ToolTarget {
  std::string account_id;
  std::optional<std::string> instrument;
  bool run_direct = false;                         // the call's own flag; absent counts as false
  std::optional<core::Environment> environment;   // none: unknown
  // The instrument as approvals and drafts keep it; none when there is none or it is no
  // valid instrument id (a stored record must read back).
  std::optional<core::InstrumentId> instrument_id() const {
    if (!instrument) return std::nullopt;
    auto id = core::InstrumentId::from_str(*instrument);
    return id ? std::optional<core::InstrumentId>(std::move(*id)) : std::nullopt;
  }
  friend bool operator==(const ToolTarget&, const ToolTarget&) = default;
};

// A finished call: the output record as JSON and the line that words it, if any (no
// summary differs from an empty one). The output is carried as the text its value tree
// prints; the transports put that text into their answers as it stands, and a caller
// that reads it as a value gets the tree made on first use.
struct ToolReply {
  core::json::ValueText output;
  std::optional<std::string> summary;
  friend bool operator==(const ToolReply&, const ToolReply&) = default;
};

// A handler's output with the call's line worded by the run itself.
template <class T>
struct Worded {
  T output;
  std::optional<std::string> summary;
};

template <class T>
using ToolResult = std::expected<T, ToolErrorInfo>;
template <class T>
using ToolFuture = boost::asio::awaitable<ToolResult<T>>;

class Tool {
 public:
  virtual ~Tool() = default;
  virtual const ToolSpec& spec() const = 0;
  virtual const ToolDescriptor& descriptor() const = 0;
  // Whether the input reads as the tool's input record; the parsed value is discarded.
  virtual ToolResult<void> parse_input(const core::json::Value& input) const = 0;
  virtual ToolFuture<ToolReply> run(core::json::Value input, ToolContext& ctx) const = 0;
  // What a draft for approval shows of the call.
  virtual ToolFuture<core::json::Value> preview(core::json::Value input, ToolContext& ctx) const = 0;
  // Asked again right before an approved call runs; an error refuses it.
  virtual ToolFuture<void> recheck(core::json::Value input, ToolContext& ctx) const = 0;
  virtual ToolFuture<std::optional<ToolTarget>> target(core::json::Value input, ToolContext& ctx) const = 0;
};

namespace detail {
template <class H>
concept HasSummary = requires(const H& h, const typename H::Output& out) {
  { h.summary(out) } -> std::convertible_to<std::optional<std::string>>;
};
template <class T>
struct IsWorded : std::false_type {};
template <class T>
struct IsWorded<Worded<T>> : std::true_type {};
template <class H>
concept HasPreview = requires(const H& h, typename H::Input in, ToolContext& c) { h.preview(std::move(in), c); };
template <class H>
concept HasRecheck = requires(const H& h, typename H::Input in, ToolContext& c) { h.recheck(std::move(in), c); };
template <class H>
concept HasTarget = requires(const H& h, typename H::Input in, ToolContext& c) { h.target(std::move(in), c); };
}  // namespace detail

template <class Handler>
class TypedTool final : public Tool {
 public:
  using Input = typename Handler::Input;
  using Output = typename Handler::Output;

  TypedTool(ToolSpec spec, std::shared_ptr<const Handler> handler)
      : spec_(std::move(spec)), handler_(std::move(handler)) {}

  const ToolSpec& spec() const override { return spec_; }
  const ToolDescriptor& descriptor() const override {
    std::call_once(described_, [this] {
      descriptor_.emplace(ToolDescriptor::from_spec(
          spec_, core::json::schema_document<Input>(core::json::Direction::input, core::json::Texts::bounded),
          core::json::schema_document<Output>(core::json::Direction::output)));
    });
    return *descriptor_;
  }

  ToolResult<void> parse_input(const core::json::Value& input) const override {
    auto read = read_input(input);
    if (!read) return std::unexpected(std::move(read.error()));
    return {};
  }

  ToolFuture<ToolReply> run(core::json::Value input, ToolContext& ctx) const override {
    auto read = read_input(input);
    if (!read) co_return std::unexpected(std::move(read.error()));
    auto handler = handler_;
    auto out = co_await handler->run(std::move(*read), ctx);
    if (!out) co_return std::unexpected(detail::quoting_input_briefly(std::move(out.error()), input));
    // Worded before the output is written; a write that fails drops it.
    std::optional<std::string> summary;
    const Output* output = nullptr;
    if constexpr (detail::IsWorded<typename std::remove_cvref_t<decltype(out)>::value_type>::value) {
      static_assert(!detail::HasSummary<Handler>, "a handler words its line in one place");
      summary = std::move(out->summary);
      output = &out->output;
    } else {
      if constexpr (detail::HasSummary<Handler>) summary = handler->summary(*out);
      output = &*out;
    }
    auto written = core::json::ValueText::write(*output);
    if (!written) co_return std::unexpected(detail::unwritable_output(written.error()));
    co_return ToolReply{std::move(*written), std::move(summary)};
  }

  ToolFuture<core::json::Value> preview(core::json::Value input, ToolContext& ctx) const override {
    auto read = read_input(input);
    if (!read) co_return std::unexpected(std::move(read.error()));
    if constexpr (detail::HasPreview<Handler>) {
      auto handler = handler_;
      auto out = co_await handler->preview(std::move(*read), ctx);
      if (!out) co_return std::unexpected(detail::quoting_input_briefly(std::move(out.error()), input));
      co_return out;
    } else {
      // The input record written back, so defaults and normalised values show.
      auto written = core::json::write_value(*read);
      if (!written) co_return std::unexpected(ToolErrorInfo::from_json_error(written.error()));
      co_return std::move(*written);
    }
  }

  ToolFuture<void> recheck(core::json::Value input, ToolContext& ctx) const override {
    auto read = read_input(input);
    if (!read) co_return std::unexpected(std::move(read.error()));
    if constexpr (detail::HasRecheck<Handler>) {
      auto handler = handler_;
      auto out = co_await handler->recheck(std::move(*read), ctx);
      if (!out) co_return std::unexpected(detail::quoting_input_briefly(std::move(out.error()), input));
      co_return out;
    } else {
      co_return ToolResult<void>{};
    }
  }

  ToolFuture<std::optional<ToolTarget>> target(core::json::Value input, ToolContext& ctx) const override {
    auto read = read_input(input);
    if (!read) co_return std::unexpected(std::move(read.error()));
    if constexpr (detail::HasTarget<Handler>) {
      auto handler = handler_;
      auto out = co_await handler->target(std::move(*read), ctx);
      if (!out) co_return std::unexpected(detail::quoting_input_briefly(std::move(out.error()), input));
      co_return out;
    } else {
      co_return std::optional<ToolTarget>{};
    }
  }

 private:
  // Every text of a tool input is bounded (`Texts::bounded`), as its schema says.
  static ToolResult<Input> read_input(const core::json::Value& input) {
    auto read = core::json::from_value<Input>(input, core::json::Texts::bounded);
    if (!read) return std::unexpected(detail::quoting_input_briefly(detail::unreadable_input(read.error()), input));
    return std::move(*read);
  }

  ToolSpec spec_;
  mutable std::once_flag described_;
  mutable std::optional<ToolDescriptor> descriptor_;
  std::shared_ptr<const Handler> handler_;
};

// Builds a tool from its spec and its handler (the handler's shared state).
template <class Handler>
std::shared_ptr<Tool> make_tool(ToolSpec spec, std::shared_ptr<const Handler> handler) {
  return std::make_shared<TypedTool<Handler>>(std::move(spec), std::move(handler));
}

}  // namespace corvane::host
