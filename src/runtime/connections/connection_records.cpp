/*
 * Describes how the connections area's structs look as JSON: each json_decl overload ties member
 * pointers to keys and help texts, and the Tag argument picks the overload. The descriptions are
 * function-local statics, built on the first call and handed out by reference from then on. A
 * member without a field line here is absent from the JSON, so struct and description must change
 * together.
 */
#include "runtime/connections/connection_records.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::runtime::connections {

namespace json = core::json;

// Any store other than dev_file reads as the keyring, so a new kind of store needs its own case
// here. The view points at a literal and stays valid for the whole run.
std::string_view store_words(core::CredentialStore store) {
  return store == core::CredentialStore::dev_file ? "development secrets file" : "OS keyring";
}

// The keys are the format of secrets already saved, so renaming one would cut Corvane off from
// logins that users have stored. A later addition has to be defaulted as gateway_name is, or older
// texts without it could no longer be read. The text includes the password, so it must not reach a
// log.
const json::Record& json_decl(json::Tag<StoredLogin>) {
  static const json::Record r =
      json::record<StoredLogin>("StoredLogin", "A Rithmic login.")
          .field("system", &StoredLogin::system, "Rithmic system name.")
          .field("gateway", &StoredLogin::gateway, "The gateway's wss:// address.")
          .field("user", &StoredLogin::user, "Rithmic user name.")
          .field("password", &StoredLogin::password, "Rithmic password.")
          .field("gateway_name", &StoredLogin::gateway_name, "The gateway's name as Rithmic's directory lists it.")
          .defaulted();  // a login saved before gateways had names is four strings
  return r;
}

const json::Record& json_decl(json::Tag<RithmicLoginInput>) {
  static const json::Record r =
      json::record<RithmicLoginInput>("RithmicLoginInput",
                                      "The user's Rithmic login, as typed into Settings \u203a Connections.")
          .field("system", &RithmicLoginInput::system,
                 "The system as Rithmic spells it (`Apex`, `Rithmic Paper Trading`, `Rithmic Test`).")
          .min_length(1)
          .field("gateway", &RithmicLoginInput::gateway,
                 "The gateway: its name as Rithmic lists it for the system (`Chicago Area`, from\n"
                 "`connections.rithmic_directory`; any case), whose address Corvane looks up, or its `wss://`\n"
                 "URL, from the firm's or Rithmic's instructions.")
          .min_length(1)
          .field("user", &RithmicLoginInput::user, "The login name.")
          .min_length(1)
          .field("password", &RithmicLoginInput::password, "The password.")
          .min_length(1)
          .refuse_unknown();
  return r;
}

// Leaving `system` out is a request of its own: `{}` asks for the systems, `{"system": "Apex"}`
// for the gateways of Apex as well. Without defaulted the first form would be refused.
const json::Record& json_decl(json::Tag<RithmicDirectoryInput>) {
  static const json::Record r =
      json::record<RithmicDirectoryInput>("RithmicDirectoryInput",
                                          "`connections.rithmic_directory` input: `{}` for the systems alone.")
          .field("system", &RithmicDirectoryInput::system, "A system as Rithmic lists it (`Apex`), for its gateways too.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// A failure is part of the answer, so the three fields are read together. If the systems were read
// but Apex's gateways were not, systems is filled, gateways is empty and problem says why; empty
// gateways with a null problem mean that nothing went wrong.
const json::Record& json_decl(json::Tag<RithmicDirectoryOutput>) {
  static const json::Record r =
      json::record<RithmicDirectoryOutput>(
          "RithmicDirectoryOutput",
          "`connections.rithmic_directory` output: what Rithmic lists, by name. A gateway's address never\n"
          "leaves the runtime: a login names its gateway and Corvane looks the address up.")
          .field("systems", &RithmicDirectoryOutput::systems,
                 "Every system Rithmic lists (prop firms, brokers, Rithmic's own paper and test systems), in\n"
                 "Rithmic's order; empty when they could not be read.")
          .field("gateways", &RithmicDirectoryOutput::gateways,
                 "The names of `system`'s gateways (`Chicago Area`, `Europe`), in Rithmic's order; empty\n"
                 "without `system`, or when they could not be read.")
          .field("problem", &RithmicDirectoryOutput::problem,
                 "Why something could not be read, in plain words; null when everything asked was read.");
  return r;
}

const json::Record& json_decl(json::Tag<ConnectionIdInput>) {
  static const json::Record r = json::record<ConnectionIdInput>("ConnectionIdInput", "Names one connection.")
                                    .field("id", &ConnectionIdInput::id, "Connection id (`rithmic-apex`).")
                                    .refuse_unknown();
  return r;
}

// enabled is not defaulted, so a call has to say which way the switch goes; the `false` in the
// struct is just its C++ starting value, not an answer for a missing key.
const json::Record& json_decl(json::Tag<ConnectionEnabledInput>) {
  static const json::Record r =
      json::record<ConnectionEnabledInput>("ConnectionEnabledInput",
                                           "`connections.set_enabled` input: the user's on/off switch for a saved login.")
          .field("id", &ConnectionEnabledInput::id, "Connection id (`rithmic-apex`).")
          .field("enabled", &ConnectionEnabledInput::enabled,
                 "On (connected now and at every start) or off (logged out; its login stays saved).")
          .refuse_unknown();
  return r;
}

// Both ids are needed, since the switch belongs to one account of one connection. The keys are
// camelCase and the members snake_case, so key text and member pointer have to be matched by hand.
const json::Record& json_decl(json::Tag<OrderEntryInput>) {
  static const json::Record r =
      json::record<OrderEntryInput>("OrderEntryInput",
                                    "`connections.set_order_entry` input: the user's order-entry switch for one account.")
          .field("connectionId", &OrderEntryInput::connection_id, "Connection id (`rithmic-apex`).")
          .field("accountId", &OrderEntryInput::account_id, "Account id, as the accounts list names it.")
          .field("enabled", &OrderEntryInput::enabled, "On (the account takes orders) or off (read-only).")
          .refuse_unknown();
  return r;
}

// Read enabled as the state now and not as an echo of the request: on Rithmic's test systems it
// tells of the login's order routing instead.
const json::Record& json_decl(json::Tag<OrderEntryOutput>) {
  static const json::Record r =
      json::record<OrderEntryOutput>("OrderEntryOutput", "`connections.set_order_entry` output.")
          .field("connectionId", &OrderEntryOutput::connection_id, "Connection id.")
          .field("accountId", &OrderEntryOutput::account_id, "Account id.")
          .field("enabled", &OrderEntryOutput::enabled, "Whether order entry is on for it now (on Rithmic's test systems: whether the login's order\n"
                 "routing is on).");
  return r;
}

// JSON carries the words, not the numeric values, so a changed word breaks its readers. A new kind
// needs its own word line.
const json::Enum& json_decl(json::Tag<CredentialKind>) {
  static const json::Enum e =
      json::enumeration<CredentialKind>("CredentialKind", "What a saved credential logs in to.")
          .word(CredentialKind::rithmic, "rithmic", "A Rithmic login (system, gateway, user, password).")
          .word(CredentialKind::level_source, "level_source", "The key or secret a source of levels sends.");
  return e;
}

// What separates the last two is what the user has to do. A keyring that is merely locked must
// come out as unreadable: as missing, it would have the user retype a login that is still there.
const json::Enum& json_decl(json::Tag<CredentialState>) {
  static const json::Enum e =
      json::enumeration<CredentialState>("CredentialState", "Whether a saved credential is still where its record says.")
          .word(CredentialState::stored, "stored", "It is there.")
          .word(CredentialState::missing, "missing",
                "Its store answered without it, or with something that is not one: it is typed again.")
          .word(CredentialState::unreadable, "unreadable",
                "Its store did not answer, or refused (a locked keyring; the macOS Keychain until the user lets "
                "Corvane in):\nit is asked again.");
  return e;
}

// Null and empty differ here. For accountOrderEntry, null means that no such switch exists, while
// `[]` means that it exists and is off for every account; for enabled, null means no switch and
// `false` one switched off. ConnectionSet::list fills market, and broker if there is one, for a
// live provider and intel for an intelligence one; a saved login that is not running has none of
// the three.
const json::Record& json_decl(json::Tag<ConnectionInfo>) {
  static const json::Record r =
      json::record<ConnectionInfo>("ConnectionInfo",
                                   "One connection: a market-data provider (with the broker side of the same login, if "
                                   "it has\none) or an intelligence provider.")
          .field("id", &ConnectionInfo::id, "Provider id (`rithmic-apex`, `paper`, a level source's id).")
          .field("kind", &ConnectionInfo::kind, "What kind of provider it is.")
          .field("displayName", &ConnectionInfo::display_name, "Display name.")
          .field("market", &ConnectionInfo::market, "Market-data capabilities, for market-data providers.")
          .field("intel", &ConnectionInfo::intel, "Intelligence capabilities, for intelligence providers.")
          .field("broker", &ConnectionInfo::broker,
                 "Broker capabilities, when the same login also serves accounts (a Rithmic login).")
          .field("accountOrderEntry", &ConnectionInfo::account_order_entry,
                 "On a connection whose accounts take orders by their own switch (decisions 0009, 0017:\n"
                 "every broker or prop firm's system but a paper one), the accounts the user turned order\n"
                 "entry on for (`connections.set_order_entry`, the user's own switch; off by default); `null`\n"
                 "on any other connection, which has no such switch.")
          .field("enabled", &ConnectionInfo::enabled,
                 "On a login the user saved (a Rithmic connection they added), whether it is on\n"
                 "(`connections.set_enabled`, the user's own switch: on is connected now and at every start;\n"
                 "off is logged out, its prices and accounts gone, its login kept); `null` on any other\n"
                 "connection (paper, a source of levels, a development credentials file's login).")
          .field("credential", &ConnectionInfo::credential,
                 "On a saved login that is not running because its login could not be had from its store: `missing` "
                 "(the\nstore has no login Corvane can use: log in again) or `unreadable` (the store did not answer, "
                 "or refused as\nthe macOS Keychain does until the user lets Corvane in: try again); `null` on any "
                 "other connection.")
          .field("health", &ConnectionInfo::health, "Current health; `message` always says it in plain words.");
  return r;
}

// No fields and refuse_unknown together leave `{}` as the one input that passes, so a misspelt or
// invented parameter is an error and is not silently dropped.
const json::Record& json_decl(json::Tag<ConnectionsListInput>) {
  static const json::Record r =
      json::record<ConnectionsListInput>(
          "ConnectionsListInput", "`connections.list` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

// dataSource is an id, to be looked up in connections for its name and health. ConnectionSet::list
// puts saved logins that are not running after the live market data and before intelligence.
const json::Record& json_decl(json::Tag<ConnectionsListOutput>) {
  static const json::Record r =
      json::record<ConnectionsListOutput>("ConnectionsListOutput", "`connections.list` output.")
          .field("connections", &ConnectionsListOutput::connections,
                 "Every connection, market data first, each in priority order.")
          .field("dataSource", &ConnectionsListOutput::data_source,
                 "The connection feeding charts, quotes, depth and order flow now (decision 0010: the user's\n"
                 "`market.dataSource`, or the first one connected when it is `auto`), for every exchange\n"
                 "without a connection of its own in\n`market.dataByExchange`; null with none.");
  return r;
}

const json::Record& json_decl(json::Tag<ConnectionEnabledOutput>) {
  static const json::Record r =
      json::record<ConnectionEnabledOutput>("ConnectionEnabledOutput", "`connections.set_enabled` output.")
          .field("connection", &ConnectionEnabledOutput::connection, "The connection as `connections.list` reports it now.");
  return r;
}

const json::Record& json_decl(json::Tag<ConnectionsAddOutput>) {
  static const json::Record r =
      json::record<ConnectionsAddOutput>("ConnectionsAddOutput", "`connections.add_rithmic` output.")
          .field("connection", &ConnectionsAddOutput::connection, "The connection as `connections.list` reports it.")
          .field("storedIn", &ConnectionsAddOutput::stored_in,
                 "Where the login is kept: the OS keyring, or (in development) the development file.");
  return r;
}

// A login that Rithmic refuses is still a proper output: ok is false and message gives the reason,
// so a caller must look at ok and not just at whether the tool answered.
const json::Record& json_decl(json::Tag<ConnectionsTestOutput>) {
  static const json::Record r =
      json::record<ConnectionsTestOutput>("ConnectionsTestOutput", "`connections.test_rithmic` output.")
          .field("ok", &ConnectionsTestOutput::ok, "Whether Rithmic accepted the login.")
          .field("message", &ConnectionsTestOutput::message,
                 "What happened, in plain words (`Logged in to Apex`, or why not).");
  return r;
}

// `false` is a normal answer, for a call that removed no connection.
const json::Record& json_decl(json::Tag<ConnectionsRemoveOutput>) {
  static const json::Record r = json::record<ConnectionsRemoveOutput>("ConnectionsRemoveOutput")
                                    .field("removed", &ConnectionsRemoveOutput::removed,
                                           "Whether a connection was removed.");
  return r;
}

// An answer does not mean that the attempt worked: the outcome is in connection.health, whose
// status may still be `disconnected` or `down`.
const json::Record& json_decl(json::Tag<ConnectionsReconnectOutput>) {
  static const json::Record r = json::record<ConnectionsReconnectOutput>("ConnectionsReconnectOutput")
                                    .field("connection", &ConnectionsReconnectOutput::connection,
                                           "The connection after the attempt.");
  return r;
}

// A type of its own, although as empty as ConnectionsListInput, because the overload, and with it
// the help text, is chosen by type.
const json::Record& json_decl(json::Tag<CredentialsListInput>) {
  static const json::Record r =
      json::record<CredentialsListInput>(
          "CredentialsListInput",
          "`connections.list_credentials` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

// The password or key has no field here and must not gain one, nor appear in message. A readable
// Rithmic login whose gateway was chosen by name has system, user and gateway; one whose store
// does not answer lacks user and gateway, which come from the secret itself; a level source's key
// has none of the three.
const json::Record& json_decl(json::Tag<CredentialInfo>) {
  static const json::Record r =
      json::record<CredentialInfo>("CredentialInfo", "One saved login or key, never its value.")
          .field("connectionId", &CredentialInfo::connection_id,
                 "The connection it logs in (`rithmic-apex`, a level source's id).")
          .field("kind", &CredentialInfo::kind, "What it logs in to.")
          .field("name", &CredentialInfo::name, "The connection's display name (`Apex \u00b7 Rithmic`, the source's name).")
          .field("system", &CredentialInfo::system, "The Rithmic system (`Apex`); none for a key.")
          .field("user", &CredentialInfo::user,
                 "The Rithmic login's user name, read from the saved login (never its password); none for a key, or "
                 "when\nthe login cannot be read.")
          .field("gateway", &CredentialInfo::gateway,
                 "The Rithmic login's gateway by name (`Chicago Area`), when it was chosen by name; none for a "
                 "typed\naddress (never shown), a key, or when the login cannot be read.")
          .field("store", &CredentialInfo::store,
                 "Which store keeps it: the OS keyring, or (in development) the development file.")
          .field("location", &CredentialInfo::location,
                 "Where, in words: `OS keyring, service corvane, key rithmic.rithmic-apex`, or the development "
                 "file's full\npath.")
          .field("state", &CredentialInfo::state, "Whether it is still there.")
          .field("message", &CredentialInfo::message,
                 "Why it is missing or unreadable, in plain words (never the value).");
  return r;
}

// The rows follow the connection records, not the stores: a record whose secret is gone still gets
// a row, with state `missing`, while a secret that no record names does not show up.
const json::Record& json_decl(json::Tag<CredentialsListOutput>) {
  static const json::Record r =
      json::record<CredentialsListOutput>("CredentialsListOutput", "`connections.list_credentials` output.")
          .field("credentials", &CredentialsListOutput::credentials,
                 "Every saved login and key the stored connections name: Rithmic logins, then level sources.");
  return r;
}

}  // namespace corvane::runtime::connections
