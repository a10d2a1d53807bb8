/*
 * Holds the SQL that builds the store's databases, one raw string per migration, and the arrays
 * that give each text its version number and name. The main, bar and tick lists are numbered
 * separately, each from 1. Order matters inside a list, because later texts alter tables that
 * earlier ones create: journal_trash extends the journal tables and layout_saved extends layouts.
 * The SQL comments sit inside the strings, so rewording one changes the migration text just as
 * changing a column does. The depth schema stands apart as a single statement that can be
 * repeated.
 */
#include "store/schema.hpp"

// Frozen texts: see schema.hpp before touching anything below.

namespace corvane::store {
namespace {

// Most records keep their full JSON in body and repeat as columns the fields that queries filter
// or sort on, so a writer must update both together. The triggers keep search_fts in step: event 7
// of session s1 is indexed under ref_id 's1:7', and the delete trigger has to build the same
// string to find it. Only user and assistant messages are indexed; a body without $.event.text is
// indexed as empty text, while malformed JSON makes the insert fail. The drafts_live index holds
// only rows with live = 1, so a query must state that condition to use it.
constexpr std::string_view kInit = R"sql(-- Tool-call audit log: one row per call, whatever its origin.
CREATE TABLE tool_calls (
    call_id         TEXT PRIMARY KEY,
    tool            TEXT NOT NULL,
    risk            TEXT NOT NULL,
    origin_kind     TEXT NOT NULL,
    origin          TEXT NOT NULL,
    session_id      TEXT,
    input_hash      TEXT NOT NULL,
    input           TEXT NOT NULL,
    status          TEXT NOT NULL,
    started_at      INTEGER NOT NULL,
    finished_at     INTEGER,
    duration_ms     REAL,
    error           TEXT,
    approval_id     TEXT,
    approved_by     TEXT,
    deduped         INTEGER NOT NULL DEFAULT 0,
    idempotency_key TEXT,
    summary         TEXT
);
CREATE INDEX tool_calls_started ON tool_calls (started_at DESC);
CREATE INDEX tool_calls_session ON tool_calls (session_id, started_at);
CREATE INDEX tool_calls_approval ON tool_calls (approval_id);

-- Approval requests; body holds the whole Approval.
CREATE TABLE approvals (
    approval_id TEXT PRIMARY KEY,
    kind        TEXT NOT NULL,
    status      TEXT NOT NULL,
    tool        TEXT NOT NULL,
    session_id  TEXT,
    draft_id    TEXT,
    created_at  INTEGER NOT NULL,
    stale_at    INTEGER NOT NULL,
    updated_at  INTEGER NOT NULL,
    body        TEXT NOT NULL
);
CREATE INDEX approvals_status ON approvals (status, created_at);

-- Drafts of pending financial actions; body holds the DraftInfo.
CREATE TABLE drafts (
    draft_id    TEXT PRIMARY KEY,
    approval_id TEXT NOT NULL,
    account     TEXT NOT NULL,
    instrument  TEXT,
    tool        TEXT NOT NULL,
    live        INTEGER NOT NULL,
    created_at  INTEGER NOT NULL,
    updated_at  INTEGER NOT NULL,
    body        TEXT NOT NULL
);
CREATE INDEX drafts_live ON drafts (account, instrument) WHERE live = 1;

-- Analyst sessions; body holds the AgentSessionSummary.
CREATE TABLE sessions (
    session_id TEXT PRIMARY KEY,
    title      TEXT NOT NULL,
    preset     TEXT NOT NULL,
    provider   TEXT NOT NULL,
    model      TEXT,
    mode       TEXT NOT NULL,
    status     TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    body       TEXT NOT NULL
);

-- Append-only transcripts; seq has no gaps within a session.
CREATE TABLE agent_events (
    session_id TEXT NOT NULL REFERENCES sessions (session_id) ON DELETE CASCADE,
    seq        INTEGER NOT NULL,
    ts         INTEGER NOT NULL,
    turn_id    TEXT,
    type       TEXT NOT NULL,
    body       TEXT NOT NULL,
    PRIMARY KEY (session_id, seq)
) WITHOUT ROWID;

-- One JSON value per setting key.
CREATE TABLE settings (
    "key"      TEXT PRIMARY KEY,
    value      TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);

-- Workspace layouts; body holds the Layout.
CREATE TABLE layouts (
    layout_id  TEXT PRIMARY KEY,
    name       TEXT NOT NULL,
    revision   INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    body       TEXT NOT NULL
);

CREATE TABLE notes (
    note_id    TEXT PRIMARY KEY,
    title      TEXT NOT NULL,
    body       TEXT NOT NULL,
    tags       TEXT NOT NULL DEFAULT '[]',
    instrument TEXT,
    session_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);

-- Manifest of the content-addressed blob store (blobs/ab/cd/<sha256>.zst).
CREATE TABLE blobs (
    sha256      TEXT PRIMARY KEY,
    size        INTEGER NOT NULL,
    stored_size INTEGER NOT NULL,
    media_type  TEXT NOT NULL,
    source      TEXT,
    created_at  INTEGER NOT NULL
);

-- Full-text search over notes and transcripts; only the triggers write it.
CREATE VIRTUAL TABLE search_fts USING fts5 (
    kind UNINDEXED,
    ref_id UNINDEXED,
    title,
    body,
    tokenize = 'porter unicode61'
);

CREATE TRIGGER notes_fts_insert AFTER INSERT ON notes FOR EACH ROW BEGIN
    INSERT INTO search_fts (kind, ref_id, title, body)
    VALUES ('note', new.note_id, new.title, new.body);
END;

CREATE TRIGGER notes_fts_update AFTER UPDATE ON notes FOR EACH ROW BEGIN
    DELETE FROM search_fts WHERE kind = 'note' AND ref_id = old.note_id;
    INSERT INTO search_fts (kind, ref_id, title, body)
    VALUES ('note', new.note_id, new.title, new.body);
END;

CREATE TRIGGER notes_fts_delete AFTER DELETE ON notes FOR EACH ROW BEGIN
    DELETE FROM search_fts WHERE kind = 'note' AND ref_id = old.note_id;
END;

CREATE TRIGGER agent_events_fts_insert AFTER INSERT ON agent_events FOR EACH ROW
WHEN new.type IN ('user_message', 'assistant_message') BEGIN
    INSERT INTO search_fts (kind, ref_id, title, body)
    VALUES ('agent_event', new.session_id || ':' || new.seq, '',
            coalesce(json_extract(new.body, '$.event.text'), ''));
END;

CREATE TRIGGER agent_events_fts_delete AFTER DELETE ON agent_events FOR EACH ROW BEGIN
    DELETE FROM search_fts
    WHERE kind = 'agent_event' AND ref_id = old.session_id || ':' || old.seq;
END;
)sql";

// Accounts and positions include the connection in their primary key, so two connections may use
// the same account id. Orders and fills are keyed by order_id or fill_id alone, so those ids must
// be unique across connections. The open column lets orders_open find a connection's working
// orders without interpreting status, which means both have to change in the same write. No
// foreign keys link these tables: rows can be written in any order, but deleting an account leaves
// its orders, fills and positions in place.
constexpr std::string_view kBroker = R"sql(-- The paper broker's state, every row scoped by its connection id.
CREATE TABLE broker_accounts (
    connection TEXT NOT NULL,
    account_id TEXT NOT NULL,
    updated_at INTEGER NOT NULL,
    body       TEXT NOT NULL,
    PRIMARY KEY (connection, account_id)
);

CREATE TABLE orders (
    order_id   TEXT PRIMARY KEY,
    connection TEXT NOT NULL,
    account_id TEXT NOT NULL,
    instrument TEXT NOT NULL,
    status     TEXT NOT NULL,
    open       INTEGER NOT NULL,
    draft_id   TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    body       TEXT NOT NULL
);
CREATE INDEX orders_open ON orders (connection, open);
CREATE INDEX orders_account ON orders (connection, account_id, updated_at);

CREATE TABLE fills (
    fill_id    TEXT PRIMARY KEY,
    connection TEXT NOT NULL,
    account_id TEXT NOT NULL,
    order_id   TEXT,
    instrument TEXT NOT NULL,
    ts         INTEGER NOT NULL,
    body       TEXT NOT NULL
);
CREATE INDEX fills_account_ts ON fills (connection, account_id, ts);

CREATE TABLE positions (
    connection TEXT NOT NULL,
    account_id TEXT NOT NULL,
    instrument TEXT NOT NULL,
    updated_at INTEGER NOT NULL,
    body       TEXT NOT NULL,
    PRIMARY KEY (connection, account_id, instrument)
);
)sql";

// The key is the pair of collection and id, so the same id can exist in two collections without
// conflict. Both indexes start with collection, so a query has to name one to profit from them;
// they then give the children of a parent newest first, or a whole collection by latest update.
// The parent column is a plain nullable value with no foreign key, so removing a parent document
// does not remove its children.
constexpr std::string_view kDocuments = R"sql(-- JSON records that modules keep by collection and id, one table for all.
CREATE TABLE documents (
    collection TEXT NOT NULL,
    id         TEXT NOT NULL,
    parent     TEXT,
    body       TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (collection, id)
);
CREATE INDEX documents_parent ON documents (collection, parent, created_at DESC);
CREATE INDEX documents_updated ON documents (collection, updated_at DESC);
)sql";

// Fills sort by ts and then seq, which settles the order of fills sharing a timestamp. Tag names
// are unique within a grp without regard to ASCII case: 'Scalp' and 'scalp' clash in one group but
// not in two. An empty grp is '' and not NULL because a unique index treats NULLs as different and
// would let duplicates in. Deleting a tag or checklist item cascades to its links only on a
// connection with foreign keys enabled. Trade ids have no REFERENCES clause, so a trade's notes,
// tags and rule checks must be removed table by table.
constexpr std::string_view kJournal = R"sql(-- The journal: fills, what the trader adds to trades, days, imports.
CREATE TABLE journal_fills (
    fill_id    TEXT PRIMARY KEY,
    account_id TEXT NOT NULL,
    instrument TEXT NOT NULL,
    ts         INTEGER NOT NULL,
    seq        INTEGER NOT NULL,
    origin     TEXT NOT NULL,
    import_id  TEXT,
    body       TEXT NOT NULL
);
CREATE INDEX journal_fills_key ON journal_fills (account_id, instrument, ts, seq);
CREATE INDEX journal_fills_import ON journal_fills (import_id);

CREATE TABLE journal_instruments (
    instrument TEXT PRIMARY KEY,
    body       TEXT NOT NULL
);

CREATE TABLE journal_accounts (
    account_id TEXT PRIMARY KEY,
    name       TEXT NOT NULL,
    origin     TEXT NOT NULL,
    platform   TEXT,
    updated_at INTEGER NOT NULL
);

CREATE TABLE journal_trade_meta (
    trade_id   TEXT PRIMARY KEY,
    updated_at INTEGER NOT NULL,
    body       TEXT NOT NULL
);

CREATE TABLE journal_tags (
    tag_id     TEXT PRIMARY KEY,
    name       TEXT NOT NULL,
    grp        TEXT NOT NULL DEFAULT '',
    color      TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX journal_tags_name ON journal_tags (grp, name COLLATE NOCASE);

CREATE TABLE journal_trade_tags (
    trade_id TEXT NOT NULL,
    tag_id   TEXT NOT NULL REFERENCES journal_tags (tag_id) ON DELETE CASCADE,
    PRIMARY KEY (trade_id, tag_id)
);
CREATE INDEX journal_trade_tags_tag ON journal_trade_tags (tag_id);

CREATE TABLE journal_setups (
    setup_id   TEXT PRIMARY KEY,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    body       TEXT NOT NULL
);

CREATE TABLE journal_rule_checks (
    trade_id TEXT NOT NULL,
    rule_id  TEXT NOT NULL,
    checked  INTEGER NOT NULL,
    PRIMARY KEY (trade_id, rule_id)
);

CREATE TABLE journal_days (
    day        TEXT PRIMARY KEY,
    content    TEXT NOT NULL DEFAULT '',
    started_at INTEGER,
    updated_at INTEGER NOT NULL
);

CREATE TABLE journal_checklist (
    item_id TEXT PRIMARY KEY,
    text    TEXT NOT NULL,
    ord     INTEGER NOT NULL,
    active  INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE journal_checks (
    day     TEXT NOT NULL,
    item_id TEXT NOT NULL REFERENCES journal_checklist (item_id) ON DELETE CASCADE,
    checked INTEGER NOT NULL,
    PRIMARY KEY (day, item_id)
);

CREATE TABLE journal_attachments (
    attachment_id TEXT PRIMARY KEY,
    owner_kind    TEXT NOT NULL,
    owner_id      TEXT NOT NULL,
    sha256        TEXT NOT NULL,
    filename      TEXT NOT NULL,
    media_type    TEXT NOT NULL,
    size          INTEGER NOT NULL,
    caption       TEXT,
    created_at    INTEGER NOT NULL
);
CREATE INDEX journal_attachments_owner ON journal_attachments (owner_kind, owner_id);

CREATE TABLE journal_imports (
    import_id  TEXT PRIMARY KEY,
    created_at INTEGER NOT NULL,
    body       TEXT NOT NULL
);

CREATE TABLE journal_filters (
    filter_id  TEXT PRIMARY KEY,
    created_at INTEGER NOT NULL,
    body       TEXT NOT NULL
);

CREATE TABLE journal_settings (
    "key" TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql";

// The primary key on indicator_id and version stops a saved version number from being used twice
// for one indicator. The latest column is a plain number with no constraint tying it to a version
// row, so whoever adds a version must move latest along, best in the same transaction. The parent
// row has to be inserted before its versions, and deleting it removes them, when foreign keys are
// enabled.
constexpr std::string_view kCustomIndicators = R"sql(-- Script indicators with every saved version; latest is the one charts draw.
CREATE TABLE custom_indicators (
    indicator_id TEXT PRIMARY KEY,
    name         TEXT NOT NULL,
    latest       INTEGER NOT NULL,
    created_at   INTEGER NOT NULL,
    updated_at   INTEGER NOT NULL,
    created_by   TEXT NOT NULL
);

CREATE TABLE custom_indicator_versions (
    indicator_id TEXT NOT NULL REFERENCES custom_indicators (indicator_id) ON DELETE CASCADE,
    version      INTEGER NOT NULL,
    code         TEXT NOT NULL,
    manifest     TEXT NOT NULL,
    note         TEXT,
    created_at   INTEGER NOT NULL,
    created_by   TEXT NOT NULL,
    PRIMARY KEY (indicator_id, version)
);
)sql";

// The event_id key makes a repeated insert of the same event conflict instead of doubling the
// history. Both event indexes end in ts and seq, so events read through them come back in order,
// whether by account and instrument or by single order. The order_id in the events is not a
// foreign key, so an event can be stored before its journal_orders row exists. The two times in
// journal_activity_accounts are nullable and independent: an account may have either one without
// the other.
constexpr std::string_view kJournalActivity = R"sql(-- Order activity: every change of every recorded order as compact events.
CREATE TABLE journal_order_events (
    event_id   TEXT PRIMARY KEY,
    order_id   TEXT NOT NULL,
    account_id TEXT NOT NULL,
    instrument TEXT NOT NULL,
    ts         INTEGER NOT NULL,
    seq        INTEGER NOT NULL,
    kind       TEXT NOT NULL,
    source     TEXT NOT NULL,
    body       TEXT NOT NULL
);
CREATE INDEX journal_order_events_key ON journal_order_events (account_id, instrument, ts, seq);
CREATE INDEX journal_order_events_order ON journal_order_events (order_id, ts, seq);

CREATE TABLE journal_orders (
    order_id   TEXT PRIMARY KEY,
    account_id TEXT NOT NULL,
    instrument TEXT NOT NULL,
    updated_at INTEGER NOT NULL,
    body       TEXT NOT NULL
);

CREATE TABLE journal_activity_accounts (
    account_id    TEXT PRIMARY KEY,
    live_since    INTEGER,
    backfilled_at INTEGER
);
)sql";

// The package column defaults to '' because NULLs count as distinct in a UNIQUE constraint, and
// the same series could then be entered twice. The integer series_id is an alias of the rowid,
// which SQLite assigns when it is omitted, and keeps the observation keys short. There is one
// observation per series and as_of, so a second value for the same time must replace the first or
// be skipped. Readers of past knowledge filter on known_at: a value with as_of 100 and known_at
// 160 must not appear in a view of time 150.
constexpr std::string_view kLevelHistory = R"sql(-- History of vendor levels. A series is one vendor's level on one instrument,
-- its names kept verbatim; an observation is its value at the vendor's time
-- (as_of) and the time the system could first have known it (known_at).
CREATE TABLE level_series (
    series_id  INTEGER PRIMARY KEY,
    vendor     TEXT NOT NULL,
    vendor_key TEXT NOT NULL,
    package    TEXT NOT NULL DEFAULT '',
    level      TEXT NOT NULL,
    instrument TEXT NOT NULL,
    label      TEXT,
    endpoint   TEXT,
    basis      TEXT,
    meta       TEXT,
    created_at INTEGER NOT NULL,
    UNIQUE (vendor_key, package, level, instrument)
);
CREATE INDEX level_series_level ON level_series (vendor_key, level);

CREATE TABLE level_observations (
    series_id    INTEGER NOT NULL REFERENCES level_series (series_id) ON DELETE CASCADE,
    as_of        INTEGER NOT NULL,
    known_at     INTEGER NOT NULL,
    value        REAL,
    native_value REAL,
    reason       TEXT,
    conversion   TEXT,
    origin       TEXT NOT NULL,
    batch        TEXT NOT NULL,
    PRIMARY KEY (series_id, as_of)
) WITHOUT ROWID;
CREATE INDEX level_observations_known ON level_observations (series_id, known_at);
CREATE INDEX level_observations_batch ON level_observations (batch);

CREATE TABLE level_recordings (
    provider  TEXT PRIMARY KEY,
    vendor    TEXT NOT NULL,
    first_at  INTEGER NOT NULL,
    last_at   INTEGER NOT NULL,
    snapshots INTEGER NOT NULL
);

CREATE TABLE level_imports (
    import_id   TEXT PRIMARY KEY,
    vendor      TEXT NOT NULL,
    file_name   TEXT,
    adapter     TEXT NOT NULL,
    records     INTEGER NOT NULL,
    imported    INTEGER NOT NULL,
    skipped     INTEGER NOT NULL,
    first_as_of INTEGER,
    last_as_of  INTEGER,
    at          INTEGER NOT NULL,
    "by"        TEXT NOT NULL
);
)sql";

// The checksum of an earlier text of level_history that some databases still
// carry; the runner rewrites it to the current one without running again.
constexpr std::array<std::string_view, 1> kLevelHistoryAccepted = {
    "5b1f0f7c3e2d9a8b6c4e1f0a9d8c7b6a5f4e3d2c1b0a99887766554433221100"};

// Needs the tables of the journal migration. The two trash columns have no default, so existing
// fills get NULL and count as not trashed, while is_default is NOT NULL and SQLite therefore
// demands a non-null default when adding it. ADD COLUMN has no IF NOT EXISTS form, so a second run
// would fail on a duplicate column. Queries over live fills have to exclude the trashed ones
// themselves, as the rows stay in the same table; the index finds all fills of one trashed trade.
constexpr std::string_view kJournalTrash = R"sql(-- The journal's Trash: a deleted trade's fills stay, marked with its id.
ALTER TABLE journal_fills ADD COLUMN trashed_at INTEGER;
ALTER TABLE journal_fills ADD COLUMN trashed_trade TEXT;
CREATE INDEX journal_fills_trash ON journal_fills (trashed_trade);

ALTER TABLE journal_filters ADD COLUMN is_default INTEGER NOT NULL DEFAULT 0;

CREATE TABLE journal_trade_drawings (
    trade_id   TEXT PRIMARY KEY,
    updated_at INTEGER NOT NULL,
    body       TEXT NOT NULL
);
)sql";

// The UNIQUE constraint on token_hash also creates the index that serves a lookup by hash, and
// ensures that one hash leads to at most one client. Because revoked rows stay, such a lookup can
// still find a revoked client, so the reader must check revoked_at as well. A NULL there means the
// client is not revoked, and a NULL last_used_at means no use has been recorded. Rows inserted
// without a policy get 'supervised'.
constexpr std::string_view kMcpClients = R"sql(-- MCP clients the user connected. Only the SHA-256 of a client's token is
-- kept; a revoked client keeps its row so its id is never given out again.
CREATE TABLE mcp_clients (
    client_id    TEXT PRIMARY KEY,
    name         TEXT NOT NULL,
    kind         TEXT NOT NULL,
    token_hash   TEXT NOT NULL UNIQUE,
    policy       TEXT NOT NULL DEFAULT 'supervised',
    created_at   INTEGER NOT NULL,
    last_used_at INTEGER,
    revoked_at   INTEGER
);
)sql";

// Added without a default, the column is NULL in existing rows, which already has the right
// meaning: their body is the saved copy. The first unsaved edit must therefore put the old body
// into saved before replacing it, and saving or reverting must set it back to NULL.
constexpr std::string_view kLayoutSaved = R"sql(-- The copy of a layout the user last saved, kept only while it differs
-- from the shown copy in body; NULL means no unsaved changes.
ALTER TABLE layouts ADD COLUMN saved TEXT;
)sql";

// In unconfirmed_sends, instrument, side and qty are nullable because sends other than orders do
// not have them. The qty column is TEXT, so a decimal size comes back exactly as written, with no
// floating-point rounding. Nothing expires rows by itself; the index on sent_at serves a reader
// that selects by age. The copy_links key starts with leader_order, so all followers of one order
// are found by prefix, and one leader order can have many. As group_id is outside the key, the
// same leader and follower pair cannot be recorded for two groups.
constexpr std::string_view kRestartState = R"sql(-- What a restart must not forget beside the records themselves.
-- Sends to a broker whose answer never came, while they count (their window
-- is the connection's); an order's carries its intent: contract, side, size.
CREATE TABLE unconfirmed_sends (
    connection TEXT NOT NULL,
    account_id TEXT NOT NULL,
    reference  TEXT NOT NULL,
    label      TEXT NOT NULL,
    instrument TEXT,
    side       TEXT,
    qty        TEXT,
    sent_at    INTEGER NOT NULL,
    PRIMARY KEY (connection, account_id, reference)
);
CREATE INDEX unconfirmed_sends_sent ON unconfirmed_sends (sent_at);

-- Which follower orders copy which leader order, in the group that copied it;
-- linked_at orders the leader orders as they were first copied.
CREATE TABLE copy_links (
    leader_order     TEXT NOT NULL,
    group_id         TEXT NOT NULL,
    leader_account   TEXT NOT NULL,
    leader_position  TEXT,
    follower_account TEXT NOT NULL,
    follower_order   TEXT NOT NULL,
    linked_at        INTEGER NOT NULL,
    PRIMARY KEY (leader_order, follower_account, follower_order)
);
CREATE INDEX copy_links_linked ON copy_links (linked_at, leader_order);
)sql";

// WITHOUT ROWID stores the rows in key order, so the blocks of one series lie next to each other
// and are read as a range. The index on last_t helps a time query skip older blocks: for 150 to
// 300, a block spanning 100 to 200 qualifies because its last_t is at least 150 and its first_t at
// most 300. Coverage is kept apart from the blocks so that a span known to hold no bars differs
// from one not yet fetched. The table does not prevent overlapping spans, so the writer has to
// merge them.
constexpr std::string_view kBars = R"sql(-- The bars each connection served, kept as it served them: one compressed
-- block per session day (daily bars: one per year), and the spans of time
-- known whole.
CREATE TABLE bar_blocks (
    source     TEXT NOT NULL,
    instrument TEXT NOT NULL,
    series     TEXT NOT NULL,
    block      INTEGER NOT NULL,
    first_t    INTEGER NOT NULL,
    last_t     INTEGER NOT NULL,
    bars       INTEGER NOT NULL,
    data       BLOB NOT NULL,
    PRIMARY KEY (source, instrument, series, block)
) WITHOUT ROWID;
CREATE INDEX bar_blocks_by_time ON bar_blocks (source, instrument, series, last_t);

CREATE TABLE bar_coverage (
    source     TEXT NOT NULL,
    instrument TEXT NOT NULL,
    series     TEXT NOT NULL,
    start      INTEGER NOT NULL,
    "end"      INTEGER NOT NULL,
    PRIMARY KEY (source, instrument, series, start)
) WITHOUT ROWID;
)sql";

// The trade date is not part of the tick_blocks key, so block numbers must be unique for a source
// and instrument across all dates. It is stored beside the compressed data, and again in the
// coverage rows, so a day can be listed or deleted through the by_date indexes without unpacking
// anything. Blocks and their coverage have to be written in one transaction: prints outside a
// known span break the rule below, and a span without its prints would claim a quiet market.
constexpr std::string_view kTicks = R"sql(-- Every print a connection served, live or replayed, kept per dated contract
-- and trade date as one compressed columnar block per five minutes, with the
-- spans of time known whole; a print is kept only inside such a span.
CREATE TABLE tick_blocks (
    source     TEXT NOT NULL,
    instrument TEXT NOT NULL,
    block      INTEGER NOT NULL,
    trade_date TEXT NOT NULL,
    first_t    INTEGER NOT NULL,
    last_t     INTEGER NOT NULL,
    prints     INTEGER NOT NULL,
    data       BLOB NOT NULL,
    PRIMARY KEY (source, instrument, block)
) WITHOUT ROWID;
CREATE INDEX tick_blocks_by_date ON tick_blocks (source, instrument, trade_date);

CREATE TABLE tick_coverage (
    source     TEXT NOT NULL,
    instrument TEXT NOT NULL,
    start      INTEGER NOT NULL,
    "end"      INTEGER NOT NULL,
    trade_date TEXT NOT NULL,
    PRIMARY KEY (source, instrument, start)
) WITHOUT ROWID;
CREATE INDEX tick_coverage_by_date ON tick_coverage (source, instrument, trade_date);

-- The contract as its connection described it (JSON), so a saved day
-- replays with no connection.
CREATE TABLE tick_contracts (
    source     TEXT NOT NULL,
    instrument TEXT NOT NULL,
    contract   TEXT NOT NULL,
    PRIMARY KEY (source, instrument)
) WITHOUT ROWID;

-- Date-range pulls (JSON bodies), kept so a pull resumes after a restart.
CREATE TABLE tick_pulls (
    id      TEXT NOT NULL PRIMARY KEY,
    body    TEXT NOT NULL,
    updated INTEGER NOT NULL
) WITHOUT ROWID;
)sql";

// Runs second in the tick file and creates new tables only, so existing ticks are untouched. A
// refusal does not expire by itself; the reader compares refused_at with the session times to
// decide whether to ask again. Its key leaves out the end, so a new refusal from the same start
// must replace the old row. The history_use table has one row per source and day, to which later
// requests are added; neither counter has a default, so the first write must supply both.
constexpr std::string_view kTickHistory = R"sql(-- Spans a connection refused to replay, so a restart does not ask again
-- before the next session.
CREATE TABLE tick_refusals (
    source     TEXT NOT NULL,
    instrument TEXT NOT NULL,
    start      INTEGER NOT NULL,
    "end"      INTEGER NOT NULL,
    refused_at INTEGER NOT NULL,
    PRIMARY KEY (source, instrument, start)
) WITHOUT ROWID;

-- What each connection's history service sent per UTC day.
CREATE TABLE history_use (
    source   TEXT NOT NULL,
    day      TEXT NOT NULL,
    requests INTEGER NOT NULL,
    bytes    INTEGER NOT NULL,
    PRIMARY KEY (source, day)
) WITHOUT ROWID;
)sql";

}  // namespace

// Versions rise by one in the order they must run. The fourth field lists older checksums that are
// also accepted, and only level_history has one. To add a migration, append an entry here and
// raise the array size both here and in the header; a larger size without an entry would compile
// and leave an empty migration at the end.
const std::array<Migration, 11> kMainMigrations = {{
    {1, "init", kInit, {}},
    {2, "broker", kBroker, {}},
    {3, "documents", kDocuments, {}},
    {4, "journal", kJournal, {}},
    {5, "custom_indicators", kCustomIndicators, {}},
    {6, "journal_activity", kJournalActivity, {}},
    {7, "level_history", kLevelHistory, kLevelHistoryAccepted},
    {8, "journal_trash", kJournalTrash, {}},
    {9, "mcp_clients", kMcpClients, {}},
    {10, "layout_saved", kLayoutSaved, {}},
    {11, "restart_state", kRestartState, {}},
}};

// Bars live in their own file, so the numbering starts again at 1 and is independent of the main
// list.
const std::array<Migration, 1> kBarMigrations = {{{1, "bars", kBars, {}}}};

// Also numbered for its own file: version 2 here has nothing to do with version 2 of the main
// database.
const std::array<Migration, 2> kTickMigrations = {{
    {1, "ticks", kTicks, {}},
    {2, "history", kTickHistory, {}},
}};

// IF NOT EXISTS makes the repeated run harmless, but it also means that a changed column list
// would not reach a file that already has the table. The key allows one blob per provider,
// instrument and minute, so a second write for the same minute must replace or merge the first.
const std::string_view kDepthSchema = R"sql(CREATE TABLE IF NOT EXISTS depth_minutes (
    provider   TEXT NOT NULL,
    instrument TEXT NOT NULL,
    minute     INTEGER NOT NULL,
    data       BLOB NOT NULL,
    PRIMARY KEY (provider, instrument, minute)
) WITHOUT ROWID;
)sql";

}  // namespace corvane::store
