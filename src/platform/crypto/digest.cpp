/*
 * Computes message digests through OpenSSL, for bytes in memory, for streams and for files. A
 * Digest owns one OpenSSL context, set up in its constructor, fed by update() and read out once by
 * finish(). The one-shot and file functions are built on it: digest_file_hex opens the file and
 * hands the descriptor to digest_fd_hex, which feeds it block by block. The algorithm descriptors
 * are shared by the whole process.
 */
#include "platform/crypto/digest.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>

#include "platform/crypto/hex.hpp"
#include "platform/error/system_error.hpp"

namespace platform::crypto {

namespace {
// The implementations are fetched from the provider once: a digest set up
// with the built-in descriptors looks its implementation up again every
// time, which shows when thousands of small files are hashed.
const EVP_MD* fetched(const char* name, const EVP_MD* fallback) {
  // The fetched descriptor is never freed, as the statics in md_of keep it for the life of the
  // process.
  const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md ? md : fallback;
}

const EVP_MD* md_of(DigestAlgorithm algorithm) {
  // The first call fetches all four, whichever is asked for; initialisation of local statics is
  // thread-safe.
  static const EVP_MD* sha1 = fetched("SHA1", EVP_sha1());
  static const EVP_MD* sha256 = fetched("SHA256", EVP_sha256());
  static const EVP_MD* sha512 = fetched("SHA512", EVP_sha512());
  static const EVP_MD* md5 = fetched("MD5", EVP_md5());
  switch (algorithm) {
    case DigestAlgorithm::Sha1: return sha1;
    case DigestAlgorithm::Sha256: return sha256;
    case DigestAlgorithm::Sha512: return sha512;
    case DigestAlgorithm::Md5: return md5;
  }
  return sha256;
}
}  // namespace

// Keeps the OpenSSL type out of the header. Freeing a null context is allowed, so the destructor
// needs no check.
struct Digest::Ctx {
  EVP_MD_CTX* md = nullptr;
  ~Ctx() { EVP_MD_CTX_free(md); }
};

std::size_t digest_size(DigestAlgorithm algorithm) {
  return static_cast<std::size_t>(EVP_MD_get_size(md_of(algorithm)));
}

Digest::Digest(DigestAlgorithm algorithm) : ctx_(std::make_unique<Ctx>()) {
  ctx_->md = EVP_MD_CTX_new();
  // Allocation failure of a digest context is not recoverable here.
  if (!ctx_->md || EVP_DigestInit_ex(ctx_->md, md_of(algorithm), nullptr) != 1) std::abort();
}
// Defaulted here because unique_ptr needs the complete Ctx to destroy it. A moved-from Digest has
// no context and must be assigned to before it is fed or finished.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}
void Digest::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> Digest::finish() {
  // Sized for the largest digest OpenSSL has, then cut to the length reported, such as 20 bytes
  // for SHA-1.
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->md, out.data(), &len);
  out.resize(len);
  return out;
}

std::string Digest::finish_hex() { return to_hex(finish()); }

std::string digest_hex(DigestAlgorithm algorithm, std::span<const std::uint8_t> bytes) {
  Digest d(algorithm);
  d.update(bytes);
  return d.finish_hex();
}
std::string digest_hex(DigestAlgorithm algorithm, std::string_view bytes) {
  Digest d(algorithm);
  d.update(bytes);
  return d.finish_hex();
}

Result<std::string> digest_fd_hex(int fd, const std::filesystem::path& path, DigestAlgorithm algorithm) {
  Digest d(algorithm);
  // One read buffer per thread: hashing thousands of small files then costs
  // no allocation and no clearing per file.
  thread_local std::vector<std::uint8_t> buf(65536);
  for (;;) {
    // A read may return less than the buffer holds, so only the first n bytes are hashed; zero
    // means the end of the file.
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      // Saved first, since building the message below could change errno. A read interrupted by a
      // signal is simply repeated.
      const int err = errno;
      if (err == EINTR) continue;
      return fail(io_error("cannot read " + path.string(), err));
    }
    if (n == 0) break;
    d.update(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
  }
  return d.finish_hex();
}

Result<std::string> digest_file_hex(const std::filesystem::path& path, DigestAlgorithm algorithm) {
  // O_CLOEXEC keeps the descriptor from leaking into a program started by another thread
  // meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error("cannot open " + path.string(), errno));
  // A read failure is carried in the result, so the descriptor is closed on both outcomes.
  auto digest = digest_fd_hex(fd, path, algorithm);
  ::close(fd);
  return digest;
}

}  // namespace platform::crypto
