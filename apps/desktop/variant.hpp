#pragma once
// What differs between the shipped shell and the one the end-to-end tests build. The
// shipped shell carries the build's update host and signing key and reads nothing at run
// time, and nothing but the window reaches its menu handler (variant_shipped.cpp). The
// tests' shell reads both from its environment, so a test points it at a local update
// server and a key made when the test starts, and takes menu identifiers from its stdin,
// one a line, as a menu would deliver them (variant_e2e.cpp).
#include <functional>
#include <string>

namespace corvane::desktop {

struct UpdateSource {
  std::string endpoint;    // empty: no updater
  std::string public_key;  // base64 of the minisign public-key file
};

UpdateSource update_source();

// Called on the window's thread once the windows exist; `menu_item` acts on one item's
// identifier there.
void start_variant(std::function<void(const std::string&)> menu_item);

}  // namespace corvane::desktop
