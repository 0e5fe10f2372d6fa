// A download target: bytes go to a temporary file beside the destination,
// hashed as they are written; the file takes its final name only when the
// caller commits after its checks passed. An uncommitted file is removed.
#pragma once

#include "platform/error/error.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/http/message.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::http {

class FileSink {
 public:
  // `digests` names OpenSSL digests to compute while writing ("SHA1",
  // "SHA256", "SHA512", "MD5"). Creates the destination's folder if needed.
  static Result<std::unique_ptr<FileSink>> create(std::filesystem::path destination,
                                                  std::vector<std::string> digests = {});
  ~FileSink();
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Writes and hashes a chunk; on the HTTP engine's thread when used as a
  // request's sink. Writing, committing and discarding take a lock, so the
  // owner may discard while a transfer still writes: later chunks fail.
  Result<void> write(std::string_view chunk);
  // A ChunkSink writing here; the FileSink must outlive the request.
  ChunkSink chunk_sink();

  std::uint64_t bytes_written() const { return written_; }
  // Why writing a chunk failed (a full disk, say), once it has: a transfer
  // that broke off for it fails for this file error alone, not as a failed
  // request.
  std::optional<Error> write_error();
  // Lower-case hex digest of everything written; finishes hashing, so call it
  // once all bytes are in. Nothing for a digest that was not asked for.
  std::optional<std::string> hex_digest(const std::string& name);

  // Flushes, closes and renames the temporary file onto the destination.
  Result<void> commit();
  // Closes and removes the temporary file (also done by the destructor).
  void discard();

  std::filesystem::path temp_path() const { return file_.temp_path(); }
  const std::filesystem::path& destination() const { return dest_; }

 private:
  struct Hash;
  FileSink() = default;
  std::filesystem::path dest_;
  platform::fs::NewFile file_;
  std::uint64_t written_ = 0;
  std::optional<Error> write_error_;
  std::vector<std::unique_ptr<Hash>> hashes_;
  std::mutex lock_;
};

}  // namespace platform::http
