#pragma once
// The specs of the tools whose modules build them from a spec function: the watchlist,
// settings and appearance tools of the settings module, the analyst's trading-session
// tools, the share tools and the two level-source connection tools. Each function
// answers a fresh spec: the name, title and risk, the description that the analyst and
// MCP clients read as the tool's documentation (word for word what the tool promises),
// then the flags, limits and hints that differ from the spec's defaults.
//
// Threading: plain values, built on the start-up path.
#include "host/tool_spec.hpp"

namespace corvane::runtime::tools {

// The sentence pair that three watchlist descriptions share.
extern const char* const kWatchlistSymbolsNote;

// Watchlists.
host::ToolSpec watchlists_list_spec();
host::ToolSpec watchlists_create_spec();
host::ToolSpec watchlists_rename_spec();
host::ToolSpec watchlists_delete_spec();
host::ToolSpec watchlists_add_spec();
host::ToolSpec watchlists_remove_spec();
host::ToolSpec watchlists_move_spec();

// Settings.
host::ToolSpec settings_get_spec();
host::ToolSpec settings_set_spec();

// Appearance.
host::ToolSpec appearance_get_theme_spec();
host::ToolSpec appearance_save_theme_spec();
host::ToolSpec appearance_rename_theme_spec();
host::ToolSpec appearance_delete_theme_spec();
host::ToolSpec appearance_get_chart_theme_spec();

// The analyst's trading sessions.
host::ToolSpec agent_trading_session_spec();
host::ToolSpec agent_start_trading_session_spec();
host::ToolSpec agent_wake_at_spec();

// Sharing.
host::ToolSpec share_chart_spec();
host::ToolSpec share_list_spec();
host::ToolSpec share_delete_spec();
host::ToolSpec share_preview_conversation_spec();
host::ToolSpec share_conversation_spec();
host::ToolSpec share_setup_spec();
host::ToolSpec share_open_spec();
host::ToolSpec share_add_spec();

// Level sources.
host::ToolSpec connections_add_level_source_spec();
host::ToolSpec connections_test_level_source_spec();
}  // namespace corvane::runtime::tools
