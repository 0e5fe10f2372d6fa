// Build step: turns the front-end build output into the executable's asset
// table. Every file becomes a Brotli stream under its "/"-rooted key; the
// module script the page loads is hashed (SHA-256, Base64) into a script
// source for the content-security policy, and each page's inline scripts are
// hashed the same way.
//
//   embed_assets <front-end output dir> <generated dir>
//
// Writes <generated dir>/blobs/<n>.br and <generated dir>/embedded_assets.cpp.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool write_if_changed(const fs::path& p, const std::string& content) {
  if (fs::exists(p) && read_file(p) == content) return true;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

std::string sha256_raw(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string hex(const std::string& raw) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string base64(const std::string& raw) {
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string script_source(const std::string& content) { return "'sha256-" + base64(sha256_raw(content)) + "'"; }

bool brotli(const std::string& in, std::string& out) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  out.assign(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return false;
  out.resize(size);
  return true;
}

// A C++ string literal of arbitrary text.
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_assets <front-end output dir> <generated dir>\n");
    return 2;
  }
  fs::path dist = argv[1];
  fs::path gen = argv[2];
  if (!fs::is_regular_file(dist / "index.html")) {
    std::fprintf(stderr, "embed_assets: %s has no index.html\n", dist.c_str());
    return 1;
  }
  fs::create_directories(gen / "blobs");

  std::vector<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    keys.push_back("/" + fs::relative(entry.path(), dist).generic_string());
  }
  std::sort(keys.begin(), keys.end());

  // The module script named by the page is the bundle whose hash is kept.
  const std::string page = read_file(dist / "index.html");
  std::smatch m;
  std::string bundle_key;
  if (std::regex_search(page, m, std::regex(R"re(<script[^>]*\ssrc="([^"]+)")re"))) bundle_key = m[1];
  if (bundle_key.empty() || std::find(keys.begin(), keys.end(), bundle_key) == keys.end()) {
    std::fprintf(stderr, "embed_assets: index.html names no embedded module script\n");
    return 1;
  }

  std::ostringstream asm_text, decls, table, pages;
  asm_text << "__asm__(\".pushsection .rodata.tarnavel_assets,\\\"a\\\"\\n\"\n";
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string plain = read_file(dist / keys[i].substr(1));
    std::string packed;
    if (!brotli(plain, packed)) {
      std::fprintf(stderr, "embed_assets: cannot compress %s\n", keys[i].c_str());
      return 1;
    }
    fs::path blob = gen / "blobs" / (std::to_string(i) + ".br");
    if (!write_if_changed(blob, packed)) {
      std::fprintf(stderr, "embed_assets: cannot write %s\n", blob.c_str());
      return 1;
    }
    std::string sym = "tarnavel_asset_" + std::to_string(i);
    // The digest makes the source change whenever a blob does, so compiler
    // caches never reuse an object built from older bytes.
    asm_text << "  \".balign 16\\n.globl " << sym << "\\n.hidden " << sym << "\\n"
             << sym << ":\\n.incbin \\\"" << fs::absolute(blob).generic_string() << "\\\"\\n.globl " << sym
             << "_end\\n.hidden " << sym << "_end\\n"
             << sym << "_end:\\n\"  // sha256 " << hex(sha256_raw(packed)) << "\n";
    decls << "extern \"C\" const std::uint8_t " << sym << "[];\nextern \"C\" const std::uint8_t " << sym << "_end[];\n";
    table << "    {" << literal(keys[i]) << ", {" << sym << ", " << sym << "_end}},\n";

    if (keys[i].ends_with(".html")) {
      std::vector<std::string> sources;
      std::regex inline_script(R"re(<script((?:(?!\ssrc=)[^>])*)>([\s\S]*?)</script>)re");
      for (auto it = std::sregex_iterator(plain.begin(), plain.end(), inline_script); it != std::sregex_iterator();
           ++it) {
        if ((*it)[2].length() > 0) sources.push_back(script_source((*it)[2]));
      }
      pages << "    {" << literal(keys[i]) << ", {";
      for (const auto& s : sources) pages << literal(s) << ", ";
      pages << "}},\n";
    }
  }
  asm_text << "  \".popsection\\n\");\n";

  const std::string bundle_hash = script_source(read_file(dist / bundle_key.substr(1)));
  std::ostringstream out;
  out << "// Generated from the front-end build output; do not edit.\n"
      << "#include \"app_context/embedded_assets.hpp\"\n\n"
      << "#include <cstdint>\n\n"
      << asm_text.str() << "\n"
      << decls.str() << "\n"
      << "namespace tarnavel::app_context {\n\n"
      << "namespace {\n"
      << "const platform::shell::EmbeddedAsset kAssets[] = {\n"
      << table.str() << "};\n"
      << "}  // namespace\n\n"
      << "std::span<const platform::shell::EmbeddedAsset> embedded_assets() { return kAssets; }\n\n"
      << "std::string_view bundle_key() { return " << literal(bundle_key) << "; }\n\n"
      << "std::string_view bundle_script_hash() { return " << literal(bundle_hash) << "; }\n\n"
      << "const std::map<std::string, std::vector<std::string>>& page_script_hashes() {\n"
      << "  static const std::map<std::string, std::vector<std::string>> kPages = {\n"
      << pages.str() << "  };\n  return kPages;\n}\n\n"
      << "}  // namespace tarnavel::app_context\n";
  if (!write_if_changed(gen / "embedded_assets.cpp", out.str())) {
    std::fprintf(stderr, "embed_assets: cannot write the table\n");
    return 1;
  }
  return 0;
}
