#include "platform/http/file_sink.hpp"

#include "platform/crypto/digest.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <unistd.h>

namespace platform::http {

struct FileSink::Hash {
  std::string name;
  platform::crypto::Digest digest;
  std::optional<std::string> hex;
};

namespace {

std::optional<platform::crypto::DigestAlgorithm> algorithm_named(const std::string& name) {
  using platform::crypto::DigestAlgorithm;
  if (name == "SHA1") return DigestAlgorithm::Sha1;
  if (name == "SHA256") return DigestAlgorithm::Sha256;
  if (name == "SHA512") return DigestAlgorithm::Sha512;
  if (name == "MD5") return DigestAlgorithm::Md5;
  return std::nullopt;
}

}  // namespace

Result<std::unique_ptr<FileSink>> FileSink::create(std::filesystem::path destination,
                                                   std::vector<std::string> digests) {
  std::unique_ptr<FileSink> s(new FileSink());
  for (auto& d : digests) {
    const auto algorithm = algorithm_named(d);
    if (!algorithm) return fail("unknown digest: " + d);
    s->hashes_.push_back(std::make_unique<Hash>(Hash{d, platform::crypto::Digest(*algorithm), std::nullopt}));
  }
  std::error_code ec;
  auto parent = destination.parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) return fail("cannot create " + parent.string() + ": " + ec.message());
  s->dest_ = destination;
  // The program's one way to put a file in place: an exclusive temporary
  // beside the destination, renamed onto it by commit().
  auto file = platform::fs::NewFile::replace(destination);
  if (!file) return fail(std::move(file).error());
  s->file_ = std::move(*file);
  return s;
}

FileSink::~FileSink() { discard(); }

Result<void> FileSink::write(std::string_view chunk) {
  std::lock_guard hold(lock_);
  if (!file_) return fail("write to a closed download file " + dest_.string());
  if (!chunk.empty())
    if (auto wrote = file_.write(chunk); !wrote) {
      if (!write_error_) write_error_ = wrote.error();
      return wrote;
    }
  for (auto& h : hashes_) h->digest.update(chunk);
  written_ += chunk.size();
  return {};
}

std::optional<Error> FileSink::write_error() {
  std::lock_guard hold(lock_);
  return write_error_;
}

ChunkSink FileSink::chunk_sink() {
  return [this](std::string_view chunk) { return write(chunk); };
}

std::optional<std::string> FileSink::hex_digest(const std::string& name) {
  std::lock_guard hold(lock_);
  for (auto& h : hashes_) {
    if (h->name != name) continue;
    if (!h->hex) h->hex = h->digest.finish_hex();
    return h->hex;
  }
  return std::nullopt;
}

Result<void> FileSink::commit() {
  std::lock_guard hold(lock_);
  if (!file_) return fail("download file already closed: " + dest_.string());
  // No fsync: a download is checked against its hash whenever it is used, so
  // a file cut short by a crash is fetched again rather than trusted.
  auto done = file_.commit();
  if (!done) file_.discard();
  return done;
}

void FileSink::discard() {
  std::lock_guard hold(lock_);
  file_.discard();
}

}  // namespace platform::http
