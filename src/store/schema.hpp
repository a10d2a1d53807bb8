#pragma once
// The migration lists of the store files and the depth file's table.
//
// These texts are frozen: each applied migration's checksum is kept in the
// file, so editing a shipped text makes every existing database refuse to
// open. Add a new migration instead.
#include <array>
#include <string_view>

#include "store/migrate.hpp"

namespace corvane::store {

// corvane.db: 1 init, 2 broker, 3 documents, 4 journal, 5 custom_indicators,
// 6 journal_activity, 7 level_history, 8 journal_trash, 9 mcp_clients,
// 10 layout_saved, 11 restart_state.
extern const std::array<Migration, 11> kMainMigrations;
// bars.db: 1 bars.
extern const std::array<Migration, 1> kBarMigrations;
// ticks/ticks.db: 1 ticks, 2 history.
extern const std::array<Migration, 2> kTickMigrations;

// depth.db has no migrations: this runs at every open.
extern const std::string_view kDepthSchema;

}  // namespace corvane::store
