// Streamed message digests (SHA-1, SHA-256, SHA-512, MD5) over OpenSSL EVP.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace platform::crypto {

enum class DigestAlgorithm { Sha1, Sha256, Sha512, Md5 };

// Digest length in bytes (20, 32, 64, 16).
std::size_t digest_size(DigestAlgorithm algorithm);

// One running digest. Feed it with update() any number of times, then call
// finish() once. Not shared between threads; make one per stream.
class Digest {
 public:
  explicit Digest(DigestAlgorithm algorithm);
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  ~Digest();

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  std::vector<std::uint8_t> finish();
  // finish() rendered as lower-case hex.
  std::string finish_hex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

// One-shot digest of bytes in memory, as lower-case hex.
std::string digest_hex(DigestAlgorithm algorithm, std::span<const std::uint8_t> bytes);
std::string digest_hex(DigestAlgorithm algorithm, std::string_view bytes);

// Streams a whole file through a 64 KiB buffer and returns the lower-case hex
// digest. Blocking; the error names the file and carries the system's text.
Result<std::string> digest_file_hex(const std::filesystem::path& path, DigestAlgorithm algorithm);

// The same over a file already open for reading, from its current offset to
// its end; `path` only names it in the error. The descriptor stays open.
Result<std::string> digest_fd_hex(int fd, const std::filesystem::path& path, DigestAlgorithm algorithm);

}  // namespace platform::crypto
