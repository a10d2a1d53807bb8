#include "runtime/redaction.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "core/unicode_space.hpp"

namespace corvane::runtime {
namespace {

constexpr std::size_t kMinSecretBytes = 8;
constexpr std::string_view kRedacted = "[redacted]";

struct SecretList {
  std::shared_mutex mutex;
  std::vector<std::string> secrets;  // longest first, so overlapping secrets scrub fully
};

SecretList& list() {
  static SecretList* l = new SecretList;  // never destroyed: used by crash reports at exit
  return *l;
}

std::string scrub_with(const std::vector<std::string>& secrets, std::string_view text) {
  std::string out(text);
  for (const auto& s : secrets) {
    std::size_t pos = 0;
    while ((pos = out.find(s, pos)) != std::string::npos) {
      out.replace(pos, s.size(), kRedacted);
      pos += kRedacted.size();
    }
  }
  return out;
}

struct NameList {
  std::shared_mutex mutex;
  std::vector<std::string> names;  // longest first
};

NameList& names() {
  static NameList* l = new NameList;
  return *l;
}

}  // namespace

void remember_private_name(std::string_view name) {
  const std::string_view trimmed = core::trim_unicode_space(name);
  if (core::utf8_char_count(trimmed) < 3) return;
  auto& l = names();
  std::unique_lock lock(l.mutex);
  if (std::find(l.names.begin(), l.names.end(), trimmed) != l.names.end()) return;
  auto at = std::find_if(l.names.begin(), l.names.end(),
                         [&](const std::string& s) { return s.size() < trimmed.size(); });
  l.names.insert(at, std::string(trimmed));
}

std::size_t private_name_count() {
  auto& l = names();
  std::shared_lock lock(l.mutex);
  return l.names.size();
}

void remember_secret(std::string_view secret) {
  if (secret.size() < kMinSecretBytes) return;
  auto& l = list();
  std::unique_lock lock(l.mutex);
  if (std::find(l.secrets.begin(), l.secrets.end(), secret) != l.secrets.end()) return;
  auto at = std::find_if(l.secrets.begin(), l.secrets.end(),
                         [&](const std::string& s) { return s.size() < secret.size(); });
  l.secrets.insert(at, std::string(secret));
}

std::string scrub_redacted(std::string_view text) {
  auto& l = list();
  std::shared_lock lock(l.mutex);
  return scrub_with(l.secrets, text);
}

bool try_scrub_redacted(std::string_view text, std::string& out) {
  auto& l = list();
  std::shared_lock lock(l.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  out = scrub_with(l.secrets, text);
  return true;
}

}  // namespace corvane::runtime
