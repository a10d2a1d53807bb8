#pragma once
// The payload of the shell's "corvane://update" event: a request for a check from the
// menu, or a download's progress. Pure; safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::desktop {

inline constexpr std::string_view kUpdateEventName = "corvane://update";

struct UpdateCheckEvent {};
struct UpdateDownloadingEvent {
  std::string version;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
};

// {"kind":"check"}; {"kind":"downloading","version":…,"downloaded":…,"total":…|null}.
std::string update_event_json(const UpdateCheckEvent&);
std::string update_event_json(const UpdateDownloadingEvent& e);

}  // namespace corvane::desktop
