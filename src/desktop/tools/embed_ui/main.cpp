// embed_ui DIST OUT.cpp FUNCTION: compresses every file under DIST with brotli and writes
// the interface-file table as C++ source, with the 'sha256-...' sources of every script
// and of the inline script of each HTML page.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "table_writer.hpp"

namespace fs = std::filesystem;
using namespace corvane::desktop::embed;

namespace {

std::string hash_source(std::string_view content) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), digest);
  // The 32 digest bytes become 44 base64 characters, and EVP_EncodeBlock adds a NUL that its
  // returned length leaves out.
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  // The single quotes are part of the source as a Content-Security-Policy writes it.
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

std::string compress(const std::string& in) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 16, '\0');
  // Passed in as the room available in out and set by the encoder to the bytes written, so the
  // resize cuts off the unused tail.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli failed");
  out.resize(size);
  return out;
}

// The content of the first <script> element without a src attribute.
std::optional<std::string> inline_script(const std::string& html) {
  for (std::size_t at = 0; (at = html.find("<script", at)) != std::string::npos;) {
    const std::size_t tag_end = html.find('>', at);
    if (tag_end == std::string::npos) return std::nullopt;
    const std::string tag = html.substr(at, tag_end - at);
    const std::size_t close = html.find("</script>", tag_end);
    if (close == std::string::npos) return std::nullopt;
    // Nothing is trimmed, since a browser hashes the exact text between the tags. For
    // "<script>a()</script>", tag_end is 7 and close is 11, so three characters from index 8 are
    // returned.
    if (tag.find(" src=") == std::string::npos) return html.substr(tag_end + 1, close - tag_end - 1);
    // The search resumes at the closing tag, whose slash keeps it from matching "<script" again.
    at = close;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_ui DIST OUT.cpp FUNCTION\n";
    return 2;
  }
  try {
    const fs::path dist = argv[1];
    std::vector<TableEntry> entries;
    std::vector<std::string> scripts;
    std::vector<PageHash> pages;
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream buf;
      buf << in.rdbuf();
      const std::string content = buf.str();
      // Generic form gives forward slashes on every platform: DIST/assets/app.js gets the key
      // "/assets/app.js".
      const std::string key = "/" + fs::relative(e.path(), dist).generic_string();
      const std::string ext = e.path().extension().string();
      // Hashes cover the original bytes, because a browser checks a script after decoding it.
      if (ext == ".js" || ext == ".mjs") scripts.push_back(hash_source(content));
      if (ext == ".html")
        if (auto script = inline_script(content)) pages.push_back({key, hash_source(*script)});
      entries.push_back({key, compress(content), content.size()});
    }
    std::ofstream out(argv[2], std::ios::binary);
    write_table(out, argv[3], std::move(entries), std::move(scripts), pages);
    // A stream that could not be opened throws nothing and drops what is written to it, so this
    // test is what turns that failure into exit code 1.
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "embed_ui: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
