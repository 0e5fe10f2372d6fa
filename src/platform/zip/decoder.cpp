/*
 * Turns an entry's compressed bytes into its content, one read() at a time, where 0 marks the end.
 * make_decoder picks a Decoder by method and hands it a CompressedInput, which walks the entry's
 * byte range in chunks. The library formats share CodecDecoder, which feeds chunks to a Codec and
 * judges progress from the counts each step returns. Stored data is copied straight through, and
 * Deflate64 pulls its chunks through a callback. LZMA and XZ need their liblzma stream set up
 * before the first step, which make_lzma and make_xz do.
 */
#include "platform/zip/decoder.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/zip/archive.hpp"
#include "platform/zip/deflate64.hpp"
#include "platform/zip/source.hpp"
#include "platform/zip/zip_error.hpp"

namespace platform::zip {

namespace {

// The most compressed input fetched at once, and so the largest size of CompressedInput's buffer.
constexpr std::size_t kChunk = 64 * 1024;
// Ceiling on the memory an LZMA or XZ stream may ask for.
constexpr std::uint64_t kLzmaMemoryLimit = 1ull << 30;

Error corrupt(std::string what) { return zip_error(ZipErrorKind::Corrupt, std::move(what)); }

// One step of a library decoder: consume some input, produce some output.
struct Step {
  std::size_t used = 0;
  std::size_t made = 0;
  bool end = false;
  std::optional<Error> error;
};

// Adapts one library to CodecDecoder. A step may use only part of `in`. `last` is set once the
// input has run out, and `in` is empty from then on, but steps go on so that output held inside
// the library can still come out.
class Codec {
 public:
  virtual ~Codec() = default;
  virtual Step step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool last) = 0;
};

// Drives a codec: fetches input as needed, stops at the end of the stream,
// and reports input that runs out before the stream ends.
class CodecDecoder final : public Decoder {
 public:
  CodecDecoder(std::unique_ptr<Codec> codec, CompressedInput input)
      : codec_(std::move(codec)), input_(std::move(input)) {}

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    // With no room for output a codec could make no progress, which the loop below would take for
    // bad data.
    if (out.empty()) return 0;
    for (;;) {
      if (ended_) return 0;
      // A new chunk is fetched only when the old one is used up, because pending_ may view the
      // input's buffer, which next() overwrites.
      if (pending_.empty() && !input_done_) {
        auto chunk = input_.next();
        if (!chunk) return fail(chunk.error());
        pending_ = *chunk;
        if (pending_.empty()) input_done_ = true;
      }
      Step s = codec_->step(pending_, out, input_done_);
      if (s.error) return fail(*s.error);
      pending_ = pending_.subspan(s.used);
      if (s.end) ended_ = true;
      // Output made by the final step is returned first; the next call then finds ended_ set and
      // returns 0.
      if (s.made > 0) return s.made;
      if (ended_) return 0;
      // Nothing was used and nothing made, so the same step would repeat forever. Codecs rely on
      // this to catch truncated data that their library does not report as an error.
      if (s.used == 0 && (input_done_ || !pending_.empty()))
        return fail(corrupt(input_done_ ? "compressed data ends early" : "compressed data is invalid"));
    }
  }

 private:
  std::unique_ptr<Codec> codec_;
  CompressedInput input_;
  std::span<const std::uint8_t> pending_;
  bool input_done_ = false;
  bool ended_ = false;
};

class StoredDecoder final : public Decoder {
 public:
  explicit StoredDecoder(CompressedInput input) : input_(std::move(input)) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    // A chunk can serve several reads: with 100 bytes pending and room for 30, this returns 30 and
    // keeps 70. At the end next() gives an empty chunk, so n is 0.
    if (pending_.empty()) {
      auto chunk = input_.next();
      if (!chunk) return fail(chunk.error());
      pending_ = *chunk;
    }
    std::size_t n = std::min(out.size(), pending_.size());
    // memcpy must not be given a null pointer even for zero bytes, and an empty span may hold one.
    if (n) std::memcpy(out.data(), pending_.data(), n);
    pending_ = pending_.subspan(n);
    return n;
  }

 private:
  CompressedInput input_;
  std::span<const std::uint8_t> pending_;
};

class InflateCodec final : public Codec {
 public:
  InflateCodec() {
    // Zeroed allocator fields make zlib use its default allocation functions, and inflateInit2
    // reads them.
    std::memset(&z_, 0, sizeof z_);
    // Negative window bits select raw deflate, with no zlib header or checksum, which is how ZIP
    // stores it; 15 allows the full 32 KiB window.
    ok_ = inflateInit2(&z_, -15) == Z_OK;
  }
  ~InflateCodec() override {
    if (ok_) inflateEnd(&z_);
  }
  Step step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool) override {
    Step s;
    if (!ok_) {
      s.error = zip_error(ZipErrorKind::Io, "cannot start deflate decoder");
      return s;
    }
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT32_MAX));
    int rc = inflate(&z_, Z_NO_FLUSH);
    s.used = in.size() - z_.avail_in;
    s.made = out.size() - z_.avail_out;
    // Z_BUF_ERROR is deliberately absent from the errors: it only says that no progress was
    // possible, which CodecDecoder sees from the counts.
    if (rc == Z_STREAM_END)
      s.end = true;
    else if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
      s.error = corrupt(std::string("invalid deflate data: ") + (z_.msg ? z_.msg : "unknown error"));
    return s;
  }

 private:
  // zlib's internal state points back to this struct, so the codec must stay at one address;
  // CodecDecoder holds it by unique_ptr.
  z_stream z_;
  // A constructor cannot return an error, so a failed start is remembered here, reported by the
  // first step, and keeps the destructor from ending a stream that never began.
  bool ok_ = false;
};

class Bzip2Codec final : public Codec {
 public:
  Bzip2Codec() {
    std::memset(&bz_, 0, sizeof bz_);
    // The zeros mean no diagnostic output and the faster algorithm, which takes more memory than
    // the small one.
    ok_ = BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK;
  }
  ~Bzip2Codec() override {
    if (ok_) BZ2_bzDecompressEnd(&bz_);
  }
  Step step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool) override {
    Step s;
    if (!ok_) {
      s.error = zip_error(ZipErrorKind::Io, "cannot start bzip2 decoder");
      return s;
    }
    bz_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    bz_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in.size(), UINT32_MAX));
    bz_.next_out = reinterpret_cast<char*>(out.data());
    bz_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out.size(), UINT32_MAX));
    int rc = BZ2_bzDecompress(&bz_);
    s.used = in.size() - bz_.avail_in;
    s.made = out.size() - bz_.avail_out;
    // BZ_OK also comes back when the input has merely run out, so a truncated stream is caught by
    // CodecDecoder, not here.
    if (rc == BZ_STREAM_END)
      s.end = true;
    else if (rc != BZ_OK)
      s.error = corrupt("invalid bzip2 data (code " + std::to_string(rc) + ")");
    return s;
  }

 private:
  bz_stream bz_;
  bool ok_ = false;
};

std::string lzma_text(lzma_ret rc) {
  switch (rc) {
    case LZMA_MEM_ERROR: return "out of memory";
    case LZMA_MEMLIMIT_ERROR: return "stream needs more memory than allowed";
    case LZMA_FORMAT_ERROR: return "unrecognised format";
    case LZMA_OPTIONS_ERROR: return "unsupported options";
    case LZMA_DATA_ERROR: return "data is corrupt";
    case LZMA_BUF_ERROR: return "data ends early";
    default: return "error code " + std::to_string(static_cast<int>(rc));
  }
}

class LzmaCodec final : public Codec {
 public:
  // `label` names the format in messages ("LZMA", "XZ").
  explicit LzmaCodec(std::string label) : label_(std::move(label)) {}
  // Runs even if setup failed or never happened: LZMA_STREAM_INIT leaves no internal state, and
  // lzma_end then has nothing to free.
  ~LzmaCodec() override { lzma_end(&strm_); }
  lzma_stream* stream() { return &strm_; }

  Step step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool last) override {
    Step s;
    strm_.next_in = in.data();
    strm_.avail_in = in.size();
    strm_.next_out = out.data();
    strm_.avail_out = out.size();
    // Once LZMA_FINISH has been passed, liblzma requires it on every later call with no new input.
    // That holds because CodecDecoder never clears input_done_.
    lzma_ret rc = lzma_code(&strm_, last ? LZMA_FINISH : LZMA_RUN);
    s.used = in.size() - strm_.avail_in;
    s.made = out.size() - strm_.avail_out;
    if (rc == LZMA_STREAM_END)
      s.end = true;
    else if (rc == LZMA_BUF_ERROR && s.made == 0 && last)
      s.error = corrupt("invalid " + label_ + " data: data ends early");
    else if (rc != LZMA_OK && rc != LZMA_BUF_ERROR)
      s.error = corrupt("invalid " + label_ + " data: " + lzma_text(rc));
    return s;
  }

 private:
  std::string label_;
  lzma_stream strm_ = LZMA_STREAM_INIT;
};

class ZstdCodec final : public Codec {
 public:
  ZstdCodec() : ctx_(ZSTD_createDStream()) {}
  ~ZstdCodec() override { ZSTD_freeDStream(ctx_); }
  Step step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool last) override {
    Step s;
    // Creating the context can fail, which shows up here as a null pointer; ZSTD_freeDStream
    // accepts null too.
    if (!ctx_) {
      s.error = zip_error(ZipErrorKind::Io, "cannot start zstd decoder");
      return s;
    }
    // This must come before the library call: with no input, zstd would return a nonzero hint for
    // the next frame's header, and a finished stream would look truncated.
    if (in.empty() && last && !frame_open_) {
      // No more input and no frame half-way: the stream is complete.
      s.end = true;
      return s;
    }
    ZSTD_inBuffer ib{in.data(), in.size(), 0};
    ZSTD_outBuffer ob{out.data(), out.size(), 0};
    std::size_t rc = ZSTD_decompressStream(ctx_, &ob, &ib);
    s.used = ib.pos;
    s.made = ob.pos;
    if (ZSTD_isError(rc)) {
      s.error = corrupt(std::string("invalid zstd data: ") + ZSTD_getErrorName(rc));
      return s;
    }
    // Zero means a frame is fully decoded and flushed. That does not end the stream, since another
    // frame may follow; only the end of the input does.
    frame_open_ = rc != 0;
    // While output still comes, the library is emptying its buffers, so an open frame counts as
    // truncated only when a step makes nothing.
    if (in.empty() && last && frame_open_ && s.made == 0) s.error = corrupt("invalid zstd data: data ends early");
    return s;
  }

 private:
  ZSTD_DStream* ctx_;
  bool frame_open_ = false;
};

class Deflate64Decoder final : public Decoder {
 public:
  // The callback captures `this`, so the decoder must not move after construction. input_ is
  // declared before inflater_ and therefore outlives the callback that uses it.
  explicit Deflate64Decoder(CompressedInput input)
      : input_(std::move(input)), inflater_(true, [this]() { return input_.next(); }) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override { return inflater_.read(out); }

 private:
  CompressedInput input_;
  Inflater inflater_;
};

// Reads four bytes, lowest first, whatever the host's byte order: 00 00 01 00 gives 65536. The
// casts keep a high top byte from being shifted into the sign bit of an int.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Method 14: a 4-byte header (version, properties size), the 5-byte LZMA
// properties, then raw LZMA data, with an end marker when flag bit 1 is set.
Result<std::unique_ptr<Decoder>> make_lzma(const Entry& entry, CompressedInput input) {
  auto head = input.take(4);
  if (!head) return fail(head.error());
  if (head->size() < 4) return fail(corrupt("invalid LZMA data: header ends early"));
  // Little-endian, so bytes 05 00 give 5. The two version bytes before it are not checked.
  std::size_t props_size = (*head)[2] | (*head)[3] << 8;
  if (props_size != 5) return fail(corrupt("invalid LZMA data: unexpected properties size"));
  auto props = input.take(5);
  if (!props) return fail(props.error());
  if (props->size() < 5) return fail(corrupt("invalid LZMA data: header ends early"));

  lzma_filter filters[2];
  // liblzma finds the end of a filter chain by this id.
  filters[1].id = LZMA_VLI_UNKNOWN;
  filters[1].options = nullptr;
  std::uint8_t raw[5];
  std::memcpy(raw, props->data(), 5);
  // The output never exceeds the declared size (more fails), so a larger
  // dictionary than that is never needed.
  std::uint64_t dict = le32(raw + 1);
  // The dictionary is clamped and written back into the copied properties before they are decoded.
  // A 64 MiB dictionary on an entry of 10,000 bytes becomes 10,000, and on one of 100 bytes it
  // becomes 4096, the smallest size liblzma allows.
  std::uint64_t cap = std::max<std::uint64_t>(entry.uncompressed_size, 4096);
  if (dict > cap) dict = cap;
  if (dict < 4096) dict = 4096;
  for (int i = 0; i < 4; ++i) raw[1 + i] = static_cast<std::uint8_t>(dict >> (8 * i));
  filters[0].id = LZMA_FILTER_LZMA1;
  filters[0].options = nullptr;
  // With no allocator given, the options are allocated by malloc, so every return after this
  // succeeds must free them.
  if (lzma_properties_decode(&filters[0], nullptr, raw, 5) != LZMA_OK)
    return fail(corrupt("invalid LZMA data: bad properties"));
  // Only this variant of the filter reads the ext_ fields, which tell the decoder where data
  // without an end marker stops.
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  auto* opts = static_cast<lzma_options_lzma*>(filters[0].options);
  opts->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  if (entry.flags & 0x0002) {
    // End marker present: the size is left unknown to the decoder.
    opts->ext_size_low = UINT32_MAX;
    opts->ext_size_high = UINT32_MAX;
  } else {
    // The 64-bit size is split in two: 5 GiB gives 0x40000000 in the low half and 1 in the high
    // half.
    opts->ext_size_low = static_cast<std::uint32_t>(entry.uncompressed_size);
    opts->ext_size_high = static_cast<std::uint32_t>(entry.uncompressed_size >> 32);
  }
  // The raw decoder takes no memory limit, so its need is computed beforehand. UINT64_MAX is how
  // liblzma reports a filter chain it cannot support.
  std::uint64_t need = lzma_raw_decoder_memusage(filters);
  if (need == UINT64_MAX || need > kLzmaMemoryLimit) {
    free(filters[0].options);
    return fail(corrupt("invalid LZMA data: stream needs more memory than allowed"));
  }
  auto codec = std::make_unique<LzmaCodec>("LZMA");
  lzma_ret rc = lzma_raw_decoder(codec->stream(), filters);
  free(filters[0].options);
  if (rc != LZMA_OK) return fail(corrupt("invalid LZMA data: " + lzma_text(rc)));
  return std::make_unique<CodecDecoder>(std::move(codec), std::move(input));
}

Result<std::unique_ptr<Decoder>> make_xz(CompressedInput input) {
  auto codec = std::make_unique<LzmaCodec>("XZ");
  // The limit is enforced later, by lzma_code, when the stream's headers show what it needs. Flags
  // of 0 mean that decoding stops after one XZ stream.
  lzma_ret rc = lzma_stream_decoder(codec->stream(), kLzmaMemoryLimit, 0);
  if (rc != LZMA_OK) return fail(zip_error(ZipErrorKind::Io, "cannot start XZ decoder: " + lzma_text(rc)));
  return std::make_unique<CodecDecoder>(std::move(codec), std::move(input));
}

}  // namespace

CompressedInput::CompressedInput(std::shared_ptr<const Source> source, std::uint64_t offset, std::uint64_t size)
    : source_(std::move(source)), offset_(offset), remaining_(size) {}

// Returns the next chunk, or an empty span at the end of the entry. For a source without memory
// the span views buffer_ and holds only until the next call.
Result<std::span<const std::uint8_t>> CompressedInput::next() {
  if (remaining_ == 0) return std::span<const std::uint8_t>();
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kChunk));
  std::span<const std::uint8_t> mem = source_->memory();
  std::span<const std::uint8_t> out;
  if (!mem.empty()) {
    // Subtracting instead of adding offset_ and n avoids overflow, and the first test keeps the
    // subtraction from wrapping. With 100 bytes in memory and offset 90, n of 20 exceeds the 10
    // left and fails.
    if (offset_ > mem.size() || n > mem.size() - offset_)
      return fail(zip_error(ZipErrorKind::Malformed, "unexpected end of archive"));
    out = mem.subspan(static_cast<std::size_t>(offset_), n);
  } else {
    buffer_.resize(n);
    auto r = source_->read_at(offset_, buffer_);
    if (!r) return fail(r.error());
    out = buffer_;
  }
  offset_ += n;
  remaining_ -= n;
  return out;
}

// Returns an owned copy, so it stays valid when the input is moved into a decoder. If fewer than n
// bytes remain it returns just those, and callers must check the size.
Result<std::vector<std::uint8_t>> CompressedInput::take(std::size_t n) {
  std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, n));
  std::vector<std::uint8_t> out(k);
  auto r = source_->read_at(offset_, out);
  if (!r) return fail(r.error());
  offset_ += k;
  remaining_ -= k;
  return out;
}

Result<std::unique_ptr<Decoder>> make_decoder(const Entry& entry, CompressedInput input) {
  // The cast is valid for any 16-bit value because the enum has a fixed underlying type; a method
  // with no case, such as 1, drops out of the switch to the error below.
  switch (static_cast<Method>(entry.method)) {
    case Method::Stored: return std::make_unique<StoredDecoder>(std::move(input));
    case Method::Deflate: return std::make_unique<CodecDecoder>(std::make_unique<InflateCodec>(), std::move(input));
    case Method::Deflate64: return std::make_unique<Deflate64Decoder>(std::move(input));
    case Method::Bzip2: return std::make_unique<CodecDecoder>(std::make_unique<Bzip2Codec>(), std::move(input));
    case Method::Lzma: return make_lzma(entry, std::move(input));
    case Method::Zstd: return std::make_unique<CodecDecoder>(std::make_unique<ZstdCodec>(), std::move(input));
    case Method::Xz: return make_xz(std::move(input));
  }
  return fail(zip_error(ZipErrorKind::Unsupported,
                        "unsupported compression method " + std::to_string(entry.method) + " in '" + entry.name + "'"));
}

}  // namespace platform::zip
