// Where a fetched body goes: a held temporary beside the file's target,
// written and hashed on the HTTP engine's thread as the chunks arrive, so
// each byte is written and hashed once, where it lands, and no other thread
// touches the body. The file takes its name only by commit(), after the
// caller's checks passed; a sink given up (abandon(), or destroyed) removes
// its temporary. fetch_file (fetch_file.hpp) is the one road that uses it.
#pragma once

#include "platform/crypto/digest.hpp"
#include "platform/error/error.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/http/body_buffers.hpp"
#include "platform/http/message.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::http {

// Where a fetched file is put: by its name in a folder its owners keep open
// (a batch opens each folder once), or by its path.
struct FileTarget {
  std::shared_ptr<const platform::fs::DirHandle> folder;  // with `name`
  std::string name;
  std::filesystem::path path;  // without a folder
  // The path's missing folders are made before the first try.
  bool make_folders = false;
  // The file's permission bits; none: the default mode (the umask applies).
  std::optional<unsigned> mode;

  static FileTarget in(std::shared_ptr<const platform::fs::DirHandle> folder, std::string name);
  static FileTarget at(std::filesystem::path path, bool make_folders = false);
  // The file as messages name it.
  std::filesystem::path shown() const;
};

// Raised when the owner gives its fetches up: a sink refuses every chunk
// after it and never puts its file in place.
using StopFlag = std::shared_ptr<const std::atomic<bool>>;
// Whether the flag exists and is raised.
inline bool raised(const StopFlag& stop) { return stop && stop->load(); }
// Counts the body bytes received; a try given up takes its own back.
using ByteCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

class FileSink {
 public:
  // Nothing is made yet: the temporary is made at the first chunk that does
  // not fit the pending room, or by finish() for a small or empty body.
  FileSink(FileTarget target, std::span<const platform::crypto::DigestAlgorithm> digests, ByteCounter bytes = {},
           StopFlag stop = {});
  ~FileSink();
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // A request's sink writing into `sink`; the engine may hold it past the
  // request's answer, so it keeps the sink alive.
  static ChunkSink feed(std::shared_ptr<FileSink> sink);

  // Hashes a chunk, counts it and writes it (small chunks are gathered in a
  // kept body buffer and written together). Refused once the sink is given
  // up or stopped, or once our own file could not be written.
  Result<void> write(std::string_view chunk);

  // Body bytes taken so far.
  std::uint64_t received();
  // Why our own file could not be made or written (a full disk, say), once
  // that happened: a transfer that broke off for it fails for this alone.
  std::optional<Error> write_error();
  // Given up by its owner or stopped by the flag.
  bool stopped();

  struct Finished {
    std::uint64_t size = 0;
    std::vector<std::string> digests;  // lower-case hex, in the order asked
  };
  // Once the body arrived whole: writes what is pending, closes the file
  // (made now for a small or empty body) and ends the digests.
  Result<Finished> finish();
  // Renames the finished file onto its target.
  Result<void> commit();
  // Gives the file up: the temporary goes, later chunks are refused and,
  // unless the file was put in place, its bytes leave the shared count.
  void abandon();

 private:
  bool open();
  bool put(std::string_view bytes);
  bool flush(std::string_view more = {});
  bool refused() const { return abandoned_ || raised(stop_); }

  FileTarget target_;
  std::vector<platform::crypto::Digest> hashes_;
  ByteCounter bytes_;
  StopFlag stop_;
  platform::fs::NewFile file_;  // made by the first write to disk
  std::uint64_t received_ = 0;
  std::optional<Error> write_error_;
  // Chunks not yet written: the engine hands a body over in pieces of a few
  // KiB, and a write call for each would cost more than the copy. A body
  // that fits is written once, by the task that finishes it. The room is one
  // of the kept body buffers, taken at the first chunk and handed back once
  // the body is written or the file given up.
  BodyBuffer pending_;
  // Keeps the engine's thread from making or writing the temporary once the
  // file is given up, so nothing is left behind even when the engine ends a
  // request after its owner is gone.
  std::mutex lock_;
  bool abandoned_ = false;
  bool committed_ = false;
};

}  // namespace platform::http
