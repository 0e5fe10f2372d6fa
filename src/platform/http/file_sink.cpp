#include "platform/http/file_sink.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <atomic>
#include <system_error>

#include <unistd.h>

namespace platform::http {

struct FileSink::Hash {
  std::string name;
  EVP_MD_CTX* ctx = nullptr;
  std::optional<std::string> hex;
  ~Hash() { EVP_MD_CTX_free(ctx); }
};

Result<std::unique_ptr<FileSink>> FileSink::create(std::filesystem::path destination,
                                                   std::vector<std::string> digests) {
  std::unique_ptr<FileSink> s(new FileSink());
  for (auto& d : digests) {
    const EVP_MD* md = EVP_get_digestbyname(d.c_str());
    if (!md) return fail("unknown digest: " + d);
    auto h = std::make_unique<Hash>();
    h->name = d;
    h->ctx = EVP_MD_CTX_new();
    if (!h->ctx || EVP_DigestInit_ex(h->ctx, md, nullptr) != 1) return fail("cannot start digest " + d);
    s->hashes_.push_back(std::move(h));
  }
  std::error_code ec;
  auto parent = destination.parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) return fail("cannot create " + parent.string() + ": " + ec.message());
  static std::atomic<std::uint64_t> counter{0};
  s->dest_ = destination;
  // A name of this process's own, created exclusively; a stale file of an
  // earlier process with the same id just moves us to the next number.
  for (int attempt = 0; attempt < 100; ++attempt) {
    s->temp_ = destination;
    s->temp_ += ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    s->file_ = std::fopen(s->temp_.c_str(), "wbx");
    if (s->file_ || errno != EEXIST) break;
  }
  if (!s->file_) {
    std::string path = s->temp_.string();
    s->temp_.clear();
    return fail("cannot create " + path + ": " + std::strerror(errno));
  }
  return s;
}

FileSink::~FileSink() { discard(); }

Result<void> FileSink::write(std::string_view chunk) {
  if (!file_) return fail("write to a closed download file " + temp_.string());
  if (!chunk.empty() && std::fwrite(chunk.data(), 1, chunk.size(), file_) != chunk.size())
    return fail("cannot write " + temp_.string() + ": " + std::strerror(errno));
  for (auto& h : hashes_) EVP_DigestUpdate(h->ctx, chunk.data(), chunk.size());
  written_ += chunk.size();
  return {};
}

ChunkSink FileSink::chunk_sink() {
  return [this](std::string_view chunk) { return write(chunk); };
}

std::optional<std::string> FileSink::hex_digest(const std::string& name) {
  for (auto& h : hashes_) {
    if (h->name != name) continue;
    if (!h->hex) {
      unsigned char md[EVP_MAX_MD_SIZE];
      unsigned len = 0;
      EVP_DigestFinal_ex(h->ctx, md, &len);
      static constexpr char kHex[] = "0123456789abcdef";
      std::string hex;
      for (unsigned i = 0; i < len; ++i) {
        hex += kHex[md[i] >> 4];
        hex += kHex[md[i] & 15];
      }
      h->hex = hex;
    }
    return h->hex;
  }
  return std::nullopt;
}

Result<void> FileSink::commit() {
  if (!file_) return fail("download file already closed: " + temp_.string());
  // No fsync: a download is checked against its hash whenever it is used, so
  // a file cut short by a crash is fetched again rather than trusted.
  bool ok = std::fflush(file_) == 0;
  int err = errno;
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  if (!ok) {
    discard();
    return fail("cannot write " + temp_.string() + ": " + std::strerror(err));
  }
  std::error_code ec;
  std::filesystem::rename(temp_, dest_, ec);
  if (ec) {
    discard();
    return fail("cannot move " + temp_.string() + " to " + dest_.string() + ": " + ec.message());
  }
  done_ = true;
  return {};
}

void FileSink::discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!done_ && !temp_.empty()) {
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
    done_ = true;
  }
}

}  // namespace platform::http
