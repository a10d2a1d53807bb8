#pragma once
// Where the shell's updates come from. The shipped shell carries the build's update host
// and signing key and reads nothing at run time (update_source_built.cpp); the shell the
// end-to-end tests build reads both from its environment (update_source_env.cpp), so a
// test points it at a local update server and a key made when the test starts.
#include <string>

namespace corvane::desktop {

struct UpdateSource {
  std::string endpoint;    // empty: no updater
  std::string public_key;  // base64 of the minisign public-key file
};

UpdateSource update_source();

}  // namespace corvane::desktop
