/*
 * Ties the account types to their JSON form, pairing each key or word and its description with a
 * C++ member or enumerator. The tables are static locals, built at the first call and shared by
 * later ones, so callers hold a reference that stays valid until program exit. The input records
 * add refuse_unknown, which the user, state and output records leave out.
 */
#include "protocol/account.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::protocol {

// The words are spelled out beside the enumerators, so renaming an enumerator leaves the JSON as
// it was, while changing a word breaks a client that knows the old one.
const json::Enum& json_decl(json::Tag<AccountPhase>) {
  static const json::Enum e =
      json::enumeration<AccountPhase>("AccountPhase", "Where the account stands on this machine.")
          .word(AccountPhase::off, "off", "This build has no accounts (no Corvane Cloud address): nothing to sign in to.")
          .word(AccountPhase::loading, "loading", "The kept session is being read from the keychain.")
          .word(AccountPhase::unreadable, "unreadable",
                "A session is kept but the keychain did not let Corvane read it (`problem` says why): read again on\n"
                "`account.status` with `check`.")
          .word(AccountPhase::signed_out, "signed_out", "No one is signed in.")
          .word(AccountPhase::signed_in, "signed_in", "Someone is signed in (`user` says who).");
  return e;
}

const json::Record& json_decl(json::Tag<AccountUser>) {
  static const json::Record r = json::record<AccountUser>("AccountUser", "Who is signed in.")
                                    .field("email", &AccountUser::email, "Their email.")
                                    .field("name", &AccountUser::name, "Their name, when the identity provider has one.");
  return r;
}

// Some keys differ from their members: verifiedAt stands for verified_at and signingIn for
// signing_in. Renaming a member therefore does not rename its key.
const json::Record& json_decl(json::Tag<AccountState>) {
  using S = AccountState;
  static const json::Record r =
      json::record<S>("AccountState",
                      "The account on this machine: `account.status`'s answer and every `account` event (each the whole state).")
          .field("phase", &S::phase, "Where it stands.")
          .field("user", &S::user, "Who is signed in (`signed_in` only).")
          .field("verifiedAt", &S::verified_at, "When Cloud last answered for this account.")
          .field("checking", &S::checking, "Corvane is asking Cloud now (at start, or asked to check again).")
          .field("offline", &S::offline,
                 "Cloud could not be reached the last time Corvane asked; the state stands as last known.")
          .field("signingIn", &S::signing_in, "A sign-in is waiting for the browser to come back.")
          .field("problem", &S::problem, "Why the last sign-in did not finish, or why the session ended, in words.");
  return r;
}

// Only check is declared, so under refuse_unknown a misspelt key is refused instead of being
// silently ignored.
const json::Record& json_decl(json::Tag<AccountStatusInput>) {
  static const json::Record r =
      json::record<AccountStatusInput>("AccountStatusInput")
          .field("check", &AccountStatusInput::check,
                 "Ask Corvane Cloud again before answering (\"Check again\"), or read an unreadable kept session again;\n"
                 "otherwise the state as last known.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// No field is declared, so refuse_unknown leaves no key that this input accepts; a new option has
// to be declared here first.
const json::Record& json_decl(json::Tag<AccountSignInInput>) {
  static const json::Record r = json::record<AccountSignInInput>("AccountSignInInput").refuse_unknown();
  return r;
}

// Takes no keys either, for the same reason as the sign-in input.
const json::Record& json_decl(json::Tag<AccountSignOutInput>) {
  static const json::Record r = json::record<AccountSignOutInput>("AccountSignOutInput").refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<AccountSignInOutput>) {
  static const json::Record r =
      json::record<AccountSignInOutput>("AccountSignInOutput")
          .field("url", &AccountSignInOutput::url, "The page to open in the system browser. It works once, for ten minutes.");
  return r;
}

}  // namespace corvane::protocol
