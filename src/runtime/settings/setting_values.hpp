#pragma once
// The default and value-schema routines of the setting keys, and the small schema
// pieces they share. Every routine builds a fresh value on each call (the caller owns
// it); none reads the store. Only the default of display.timeZone looks outside: it asks
// for the computer's own zone each time.
// Pure functions, safe from any thread.
#include <array>
#include <cstdint>
#include <string_view>

#include "core/json/value.hpp"

namespace corvane::runtime::settings {

using core::json::Value;

// A JSON literal of this code, parsed anew at every call (a broken literal is a
// programmer error and asserts).
Value json_literal(std::string_view text);

// ---- Shared defaults ----
Value empty_object_default();       // {}
Value empty_text_default();         // "" (agent.customInstructions, ui.workspace)
Value sixty_default();              // 60 (approvals.staleAfterSeconds, market.savedTradeSessions)
Value true_default();               // true (market.autoDownload, market.recordWatchlists)

// ---- Shared schema pieces ----
// {"type": "string", "maxLength": n}
Value json_schema_string_max(std::uint64_t n);
// The exchange map of trade.accountByExchange (n = 128) and market.dataByExchange (64).
Value exchange_map_schema(std::uint64_t n);
// {"type": "string", "minLength": 1, "maxLength": 64}: display.timeZone,
// market.dataSource, workspace.activeLayoutId.
Value short_name_schema();
// {"type": "boolean"}: appearance.reducedMotion, market.autoDownload,
// market.recordWatchlists.
Value boolean_schema();

// ---- Analyst and approvals ----
Value max_steps_default();
Value max_steps_schema();
Value max_tool_calls_default();
Value max_tool_calls_schema();
Value dedup_window_default();
Value dedup_window_schema();
Value custom_instructions_schema();
Value default_mode_default();
Value default_mode_schema();
Value providers_schema();
Value session_runner_schema();
Value default_model_schema();
Value follow_up_default();
Value follow_up_schema();
Value stale_after_seconds_schema();
Value stale_after_ticks_default();
Value stale_after_ticks_schema();

// The providers the analyst knows, in this order.
inline constexpr std::array<std::string_view, 2> kAgentProviderIds = {"codex", "claude-code"};

// ---- Trading, risk, paper, sounds, alerts ----
Value commission_standard_default();
Value commission_micro_default();
Value commission_schema();
Value position_bracket_default();
Value position_bracket_schema();
Value account_by_exchange_schema();
Value order_hotkeys_default();
Value order_hotkeys_schema();
Value account_types_schema();
Value risk_limits_schema();
Value sounds_default();
Value sounds_schema();
Value alert_delivery_default();
Value alert_delivery_schema();

// The order-hotkey actions and their default keys, in this order.
struct HotkeyDefault {
  std::string_view action;
  std::string_view key;
};
inline constexpr std::array<HotkeyDefault, 7> HOTKEY_DEFAULTS = {{
    {"buyMarket", "alt+w"},
    {"sellMarket", "alt+s"},
    {"buyBid", "alt+q"},
    {"sellAsk", "alt+a"},
    {"flatten", "alt+x"},
    {"reverse", "alt+z"},
    {"cancelAll", "alt+c"},
}};

// ---- Chart, market, display, appearance ----
Value up_down_colors_default();
Value up_down_colors_schema();
Value reduced_motion_default();
Value density_default();
Value density_schema();
Value display_time_zone_default();
Value saved_themes_default();
Value scheme_default();
Value default_timeframe_default();
Value default_timeframe_schema();
Value initial_balance_default();
Value initial_balance_schema();
Value default_instrument_default();
Value default_instrument_schema();
Value data_source_default();
Value data_by_exchange_schema();
Value saved_trade_sessions_schema();

// ---- Window, view, workspace ----
Value ui_preferences_schema();
Value active_layout_default();
Value ui_area_default();
Value ui_area_schema();
Value ui_workspace_schema();
Value ui_view_schema();

// The window's areas, in declaration order.
inline constexpr std::array<std::string_view, 9> kUiAreas = {
    "desk", "markets", "agents", "indicators", "research", "journal", "copy", "settings", "profile"};

// ---- Chart levels and drawing tools ----
Value chart_levels_default();
Value levels_setting_schema();
Value drawing_tools_setting_schema();
Value drawing_templates_default();
Value drawing_templates_schema();
Value drawing_label_schema();
Value fibonacci_levels_schema();

// The drawing kinds, in enumeration order.
inline constexpr std::array<std::string_view, 17> kDrawingKinds = {
    "trend_line",       "ray",           "extended_line",   "trend_angle", "horizontal_line",
    "horizontal_ray",   "vertical_line", "cross_line",      "rectangle",   "parallel_channel",
    "fib_retracement",  "fib_extension", "fib_fan",         "text",        "price_range",
    "date_range",       "measure"};

// ---- Keys whose documents other areas own (templates, presets, consent,
// themes); see neighbour_values.cpp ----
Value chart_templates_default();
Value chart_templates_schema();
Value indicator_presets_default();
Value indicator_presets_schema();
Value telemetry_consent_default();
Value telemetry_consent_schema();
Value theme_setting_schema();
Value saved_themes_schema();
Value scheme_setting_schema();
Value chart_theme_setting_schema();

}  // namespace corvane::runtime::settings
