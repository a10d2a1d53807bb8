#pragma once
// The identifier types the records exchange. Each wraps one opaque text (any
// UTF-8, empty allowed) and is a distinct type, so an id of one kind is never
// taken for another. Plain values, safe from any thread.
#include <compare>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace corvane::core {

template <class Tag>
class Id {
 public:
  using tag_type = Tag;
  // Schema identity, definition name and schema description of this id type.
  static constexpr std::string_view kSchemaId = Tag::kSchemaId;
  static constexpr std::string_view kName = Tag::kName;
  static constexpr std::string_view kDescription = Tag::kDescription;

  Id() = default;
  explicit Id(std::string text) : text_(std::move(text)) {}
  explicit Id(std::string_view text) : text_(text) {}
  explicit Id(const char* text) : text_(text) {}

  const std::string& text() const& { return text_; }
  std::string&& text() && { return std::move(text_); }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const Id&, const Id&) = default;
  friend std::strong_ordering operator<=>(const Id& a, const Id& b) {
    return a.text_.compare(b.text_) <=> 0;
  }

 private:
  std::string text_;
};

#define CORVANE_CORE_ID(Name, Description)                                        \
  struct Name##Tag {                                                              \
    static constexpr std::string_view kSchemaId = "corvane_core::ids::" #Name;    \
    static constexpr std::string_view kName = #Name;                              \
    static constexpr std::string_view kDescription = Description;                 \
  };                                                                              \
  using Name = Id<Name##Tag>;

CORVANE_CORE_ID(AccountId, "A trading account (`paper-main`, `rtest-01`).")
CORVANE_CORE_ID(AccountGroupId, "A group of accounts traded together.")
CORVANE_CORE_ID(OrderId, "A broker order.")
CORVANE_CORE_ID(FillId, "An execution.")
CORVANE_CORE_ID(ProgramId, "A funding program (e.g. a 50K evaluation).")
CORVANE_CORE_ID(RuleSetId, "A versioned rule set.")
CORVANE_CORE_ID(DraftId, "An order draft awaiting approval (`d_51c2`).")
CORVANE_CORE_ID(SessionId, "An agent session (`S15`).")
CORVANE_CORE_ID(ConnectionId, "A configured connection to an external system.")
CORVANE_CORE_ID(BrokerId, "A broker / FCM.")

#undef CORVANE_CORE_ID

// A new draft id: "d_" and the 32 hex digits of a new version-7 UUID.
DraftId new_draft_id();

}  // namespace corvane::core

template <class Tag>
struct std::hash<corvane::core::Id<Tag>> {
  std::size_t operator()(const corvane::core::Id<Tag>& id) const noexcept {
    return std::hash<std::string>{}(id.text());
  }
};

template <class Tag>
struct fmt::formatter<corvane::core::Id<Tag>> : fmt::formatter<std::string_view> {
  auto format(const corvane::core::Id<Tag>& id, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(id.text(), ctx);
  }
};
