/*
 * Reads offers of secrets as JSON lines from one descriptor and writes the answers to another. The
 * read loop cuts the bytes into lines, and each parsed offer is checked, stored and read back
 * before its answer goes out. A refused offer is an ordinary answer with a reason, and the loop
 * goes on; a failed read or write of the descriptors ends it early.
 */
#include "runtime/secrets/adopt_secrets.hpp"

#include <cerrno>
#include <unistd.h>

#include "core/json/json.hpp"
#include "runtime/redaction.hpp"

namespace corvane::runtime::secrets {
namespace json = core::json;

const json::Record& json_decl(json::Tag<Offer>) {
  static const json::Record r = json::record<Offer>("Offer", "A secret an earlier build hands over.")
                                    .field("key", &Offer::key, "The secret's key in the secret store.")
                                    .field("value", &Offer::value, "The secret.");
  return r;
}

const json::Record& json_decl(json::Tag<Ack>) {
  static const json::Record r =
      json::record<Ack>("Ack", "The answer to one offer.")
          .field("key", &Ack::key, "The key of the offer answered; empty when the line was not an offer.")
          .field("kept", &Ack::kept, "Whether this build now holds the secret and reads it back unchanged.")
          .field("why", &Ack::why, "Why the secret was not kept.")
          .defaulted()
          .skip_if_none();
  return r;
}

// `kept` starts false and turns true only after the last check, so each early return is a refusal
// with its reason.
Ack adopt_one(const SecretStore& store, const Offer& offer) {
  Ack ack{offer.key, false, std::nullopt};
  if (!is_valid_secret_key(offer.key)) {
    ack.why = invalid_key_message(offer.key);
    return ack;
  }
  // Done before any store call, so the value is registered whatever comes of storing it.
  remember_secret(offer.value);
  auto backend = store.new_secrets_backend();
  if (!backend) {
    ack.why = "no secret store is available";
    return ack;
  }
  if (auto written = store.write_limited(backend, offer.key, offer.value); !written) {
    ack.why = written.error().message;
    return ack;
  }
  auto back = store.read_limited(backend, offer.key);
  if (!back) {
    ack.why = back.error().message;
    return ack;
  }
  // A missing value and a different one are both refusals: a write that reports success is not
  // proof enough.
  if (!*back || **back != offer.value) {
    ack.why = "it does not read back as it was written";
    return ack;
  }
  ack.kept = true;
  return ack;
}

Ack answer_line(const SecretStore& store, std::string_view line) {
  auto offer = json::from_text<Offer>(line);
  if (!offer) return Ack{"", false, "not a secret handed over"};
  return adopt_one(store, *offer);
}

namespace {

// One write may take only part of the bytes, so the rest goes out in further rounds; an
// interrupted call is repeated.
std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {errno, std::generic_category()};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

std::expected<void, std::error_code> adopt_secrets(const SecretStore& store, int in_fd, int out_fd) {
  std::string pending;
  char buf[8192];
  auto answer = [&](std::string_view line) -> std::error_code {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (blank(line)) return {};
    // Each answer is one unbuffered write: it reaches the other build before
    // the next offer is read.
    return write_all(out_fd, json::to_text(answer_line(store, line)) + "\n");
  };
  for (;;) {
    auto n = ::read(in_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    if (n == 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    // One read may bring several lines or part of one: from "a\nb\nc" the lines a and b are
    // answered, and c stays in `pending` until more arrives.
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      if (auto ec = answer(std::string_view(pending).substr(start, nl - start))) return std::unexpected(ec);
    pending.erase(0, start);
  }
  // The last line may lack its line end. If it had one, `pending` is empty here, counts as blank
  // and gets no answer.
  if (auto ec = answer(pending)) return std::unexpected(ec);
  return {};
}

}  // namespace corvane::runtime::secrets
