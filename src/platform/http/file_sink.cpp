#include "platform/http/file_sink.hpp"

#include <utility>

namespace platform::http {

FileTarget FileTarget::in(std::shared_ptr<const platform::fs::DirHandle> folder, std::string name) {
  FileTarget t;
  t.folder = std::move(folder);
  t.name = std::move(name);
  return t;
}

FileTarget FileTarget::at(std::filesystem::path path, bool make_folders) {
  FileTarget t;
  t.path = std::move(path);
  t.make_folders = make_folders;
  return t;
}

std::filesystem::path FileTarget::shown() const { return folder ? folder->path() / name : path; }

FileSink::FileSink(FileTarget target, std::span<const platform::crypto::DigestAlgorithm> digests, ByteCounter bytes,
                   StopFlag stop)
    : target_(std::move(target)), bytes_(std::move(bytes)), stop_(std::move(stop)) {
  hashes_.reserve(digests.size());
  for (auto algorithm : digests) hashes_.emplace_back(algorithm);
}

FileSink::~FileSink() { abandon(); }

ChunkSink FileSink::feed(std::shared_ptr<FileSink> sink) {
  return [sink = std::move(sink)](std::string_view chunk) { return sink->write(chunk); };
}

// The temporary beside the target, by the program's one way of putting a
// file in place.
bool FileSink::open() {
  auto made = target_.folder ? platform::fs::NewFile::replace_in(target_.folder, target_.name, target_.mode)
                             : platform::fs::NewFile::replace(target_.path, target_.mode);
  if (!made) {
    write_error_ = std::move(made).error();
    return false;
  }
  file_ = std::move(*made);
  return true;
}

bool FileSink::put(std::string_view bytes) {
  auto wrote = file_.write(bytes);
  if (wrote) return true;
  write_error_ = std::move(wrote).error();
  return false;
}

// Writes what is pending, then `more`; the file is made first if need be.
bool FileSink::flush(std::string_view more) {
  if (write_error_) return false;
  if (!file_ && !open()) return false;
  if (!pending_.empty()) {
    if (!put(pending_.bytes())) return false;
    pending_.bytes().clear();
  }
  return more.empty() || put(more);
}

Result<void> FileSink::write(std::string_view chunk) {
  std::lock_guard hold(lock_);
  if (refused()) return fail("download cancelled");
  if (write_error_) return fail(*write_error_);
  for (auto& h : hashes_) h.update(chunk);
  received_ += chunk.size();
  if (bytes_) bytes_->fetch_add(chunk.size());
  if (std::string& room = pending_.bytes(); room.size() + chunk.size() <= kBodyBufferBytes) {
    room.append(chunk);
  } else if (!flush(chunk)) {
    return fail(*write_error_);
  }
  return {};
}

std::uint64_t FileSink::received() {
  std::lock_guard hold(lock_);
  return received_;
}

std::optional<Error> FileSink::write_error() {
  std::lock_guard hold(lock_);
  return write_error_;
}

bool FileSink::stopped() {
  std::lock_guard hold(lock_);
  return refused();
}

Result<FileSink::Finished> FileSink::finish() {
  std::lock_guard hold(lock_);
  // An owner that gave up may already have returned.
  if (refused()) return fail("download cancelled");
  if (!flush()) return fail(*write_error_);
  pending_.release();
  if (auto closed = file_.close(); !closed) {
    write_error_ = closed.error();
    return std::unexpected(std::move(closed).error());
  }
  Finished done;
  done.size = received_;
  done.digests.reserve(hashes_.size());
  for (auto& h : hashes_) done.digests.push_back(h.finish_hex());
  return done;
}

Result<void> FileSink::commit() {
  std::lock_guard hold(lock_);
  if (refused()) return fail("download cancelled");
  // No fsync: a fetched file is checked against its digest whenever it is
  // used, so a file cut short by a crash is fetched again rather than trusted.
  auto placed = file_.commit();
  if (!placed) write_error_ = placed.error();
  committed_ = placed.has_value();
  return placed;
}

void FileSink::abandon() {
  std::lock_guard hold(lock_);
  if (abandoned_) return;
  abandoned_ = true;
  // A try given up takes its bytes back from the shared count, so a retry
  // that starts again from the first byte is not counted twice.
  if (bytes_ && !committed_ && received_ > 0) bytes_->fetch_sub(received_);
  file_.discard();
  pending_.release();
}

}  // namespace platform::http
