/*
 * Converts the kept session to and from JSON text through one declared record, so reading and
 * writing share the same keys; failures come back as text, not as exceptions of their own.
 */
#include "runtime/account/kept.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::runtime::account {

namespace json = core::json;

const json::Record& json_decl(json::Tag<Kept>) {
  static const json::Record r = json::record<Kept>("Kept", "The kept Corvane Cloud session.")
                                    .field("refresh_token", &Kept::refresh_token, "The session's refresh token.")
                                    .field("user", &Kept::user, "Who signed in, as the cloud last said.")
                                    .field("verified_at", &Kept::verified_at, "When the cloud last confirmed the user.");
  return r;
}

std::expected<Kept, std::string> read_kept_text(std::string_view text) {
  auto read = json::from_text<Kept>(text);
  if (!read) return std::unexpected(read.error().to_string());
  return std::move(*read);
}

std::expected<std::string, std::string> kept_text(const Kept& kept) {
  std::string out;
  std::optional<std::string> refusal;
  {
    // The writer works on `out` by reference, so the block ends its life before `out` is returned.
    // The refusal is carried out of the block first, and when there is one, whatever was written
    // is dropped.
    json::Writer w(out);
    json::Codec<Kept>::write(w, kept);
    refusal = w.refusal();
  }
  if (refusal) return std::unexpected(std::move(*refusal));
  return out;
}

}  // namespace corvane::runtime::account
