#pragma once
// The fixed permission table of the shell's service operations: which operation the web
// interface may call from which window. Every grant names the main window and the tile
// windows and the page the shell serves itself, so the table acts as one capability.
// Built once with the application context, then only read; safe from any thread.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/app_context.hpp"

namespace corvane::desktop {

// The origin of the interface the shell serves; a page elsewhere is remote.
inline constexpr std::string_view kShellOrigin = "corvane://localhost/";

enum class ExecutionContext : std::uint8_t { local, remote };

struct Grant {
  std::optional<std::uint64_t> scope;
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  ExecutionContext context = ExecutionContext::local;
  std::string remote_url;  // the URL pattern of a remote grant
};

struct Scope {
  std::vector<std::string> allow, deny;
};

struct PermissionTable {
  // Full identifier ("plugin:window|start_dragging") to its grants.
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  std::map<std::string, std::vector<Grant>, std::less<>> denied;
  std::map<std::uint64_t, Scope> operation_scopes;
  std::map<std::string, Scope, std::less<>> service_scopes;
  bool has_app_table = false;

  std::size_t grant_count() const;
};

// The shell's table: the default sets of the core services, `create_webview_window`, and
// the window operations the interface drives its frameless windows with.
const PermissionTable& shell_permission_table();

// "plugin:{service}|{operation}".
std::string operation_identifier(std::string_view service, std::string_view operation);

struct AccessRequest {
  std::string_view identifier;
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view page_url;
};

enum class AccessKind : std::uint8_t {
  shell_command,  // a bare name: the shell's own command dispatch decides
  granted,
};
struct AccessDecision {
  AccessKind kind = AccessKind::granted;
  std::vector<const Grant*> grants;  // the matching grants of a granted operation
};

// The one access decision; a refusal is "Command {identifier} not allowed by ACL".
std::expected<AccessDecision, std::string> check_access(const PermissionTable& table, const AccessRequest& request);

// A page is the shell's own when its URL is of the shell's origin.
bool is_shell_page(std::string_view url);

}  // namespace corvane::desktop
