/*
 * Turns a pulled stream of compressed chunks into content, as much per call as the caller's buffer
 * holds. Input bytes pass through a 64-bit buffer, filled and drained from the low end, from which
 * the Huffman decoder and the plain bit reads both take. A small state machine walks the blocks,
 * and everything it needs to go on, including a half-finished match, stays in members so that a
 * later read resumes where the last one stopped. The first failure is kept in error_ and ends
 * decoding for good.
 */
#include "platform/zip/deflate64.hpp"

#include <algorithm>

#include "platform/zip/zip_error.hpp"

namespace platform::zip {

namespace {

// Nine bits cover the longest literal code of a fixed block, so those symbols always resolve with
// one lookup in the 512-entry table.
constexpr int kFastBits = 9;
constexpr std::uint32_t kWindow = 1u << 16;  // 64 KiB, enough for both variants
// Works as a wrap-around only while kWindow is a power of two.
constexpr std::uint32_t kMask = kWindow - 1;

// Indexed by symbol minus 257. Symbol 266 gives index 9: base 13 with one extra bit, so length 13
// or 14.
constexpr std::uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol: symbol 4 is base 5 plus one extra bit, so 5 or 6. The last two
// entries are reachable only in Deflate64 mode.
constexpr std::uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                         49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                         2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Codes are numbered from their first bit as the highest, but the bit buffer holds the first bit
// lowest, so table indexes need the reversed code.
std::uint32_t reverse_bits(std::uint32_t code, int len) {
  std::uint32_t r = 0;
  for (int i = 0; i < len; ++i) r = r << 1 | ((code >> i) & 1);
  return r;
}

// Canonical code from lengths; false when the lengths over-subscribe the code
// space. Incomplete codes are accepted; their unused codes fail on decoding.
bool build(Inflater::Huffman& h, const std::uint8_t* lengths, int n) {
  std::fill(std::begin(h.count), std::end(h.count), 0);
  for (int i = 0; i < n; ++i) h.count[lengths[i]]++;
  h.count[0] = 0;
  // Counts the codes still free at each length. Three codes of length 1 give 2 - 3 = -1 and are
  // refused.
  int left = 1;
  for (int len = 1; len < 16; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return false;
  }
  // Sorts symbols by code length, then by value. Lengths {2, 1, 3, 3} give offsets 0, 1, 2 for
  // lengths 1 to 3 and the symbol list {1, 0, 2, 3}.
  std::uint16_t offs[16] = {};
  for (int len = 1; len < 15; ++len) offs[len + 1] = offs[len] + h.count[len];
  h.symbol.assign(n, 0);
  for (int i = 0; i < n; ++i)
    if (lengths[i]) h.symbol[offs[lengths[i]]++] = static_cast<std::uint16_t>(i);

  h.fast.assign(1u << kFastBits, 0);
  // Codes are handed out in that sorted order, with a zero bit appended at each longer length. The
  // same example yields 0, 10, 110 and 111.
  std::uint32_t code = 0;
  int index = 0;
  for (int len = 1; len < 16; ++len) {
    for (int k = 0; k < h.count[len]; ++k, ++index, ++code) {
      if (len > kFastBits) continue;
      std::uint32_t rev = reverse_bits(code, len);
      std::uint16_t entry = static_cast<std::uint16_t>(h.symbol[index] << 4 | len);
      // The bits above a short code belong to whatever follows, so each of their combinations
      // needs the entry. Code 10 reverses to 1 and fills slots 1, 5, 9 and so on.
      for (std::uint32_t fill = rev; fill < (1u << kFastBits); fill += 1u << len) h.fast[fill] = entry;
    }
    code <<= 1;
  }
  return true;
}

}  // namespace

// The window has its full size in both modes; plain Deflate is held to 32 KiB by the distance
// check in read().
Inflater::Inflater(bool deflate64, Pull pull) : deflate64_(deflate64), pull_(std::move(pull)), window_(kWindow) {}

// May return with fewer than `need` bits once the input has ended or failed, so callers must
// compare bitcnt_ themselves. A chunk is only a view and has to stay valid until the next pull,
// which happens when it is used up.
void Inflater::fill(int need) {
  while (bitcnt_ < need) {
    if (chunk_.empty()) {
      if (input_done_) return;
      auto next = pull_();
      if (!next) {
        if (error_.empty()) error_ = error_string(next.error());
        input_done_ = true;
        return;
      }
      chunk_ = *next;
      if (chunk_.empty()) {
        input_done_ = true;
        return;
      }
    }
    // Above 56 bits another whole byte would no longer fit in the 64-bit buffer.
    while (bitcnt_ <= 56 && !chunk_.empty()) {
      bitbuf_ |= std::uint64_t(chunk_[0]) << bitcnt_;
      bitcnt_ += 8;
      chunk_ = chunk_.subspan(1);
    }
  }
}

std::uint32_t Inflater::bits(int n) {
  if (n == 0) return 0;
  fill(n);
  if (bitcnt_ < n) {
    if (error_.empty()) error_ = "compressed data ends early";
    // Dropping the leftover bits makes later reads fail too, so callers may read several fields
    // and check error_ once afterwards.
    bitbuf_ = 0;
    bitcnt_ = 0;
    return 0;
  }
  std::uint32_t v = static_cast<std::uint32_t>(bitbuf_ & ((1ull << n) - 1));
  bitbuf_ >>= n;
  bitcnt_ -= n;
  return v;
}

// Returns the symbol, or -1 with error_ set. It tries the fast table first and falls back to
// reading single bits for long codes, unused codes and the last bits of the input.
int Inflater::decode(const Huffman& h) {
  fill(kFastBits);
  std::uint16_t e = h.fast.empty() ? 0 : h.fast[bitbuf_ & ((1u << kFastBits) - 1)];
  // Near the end of the input the missing high bits read as zero and could match an entry by
  // chance, so a code longer than the bits really held is not accepted.
  if (e != 0 && (e & 15) <= bitcnt_) {
    bitbuf_ >>= (e & 15);
    bitcnt_ -= (e & 15);
    return e >> 4;
  }
  // Canonical decoding one bit at a time.
  int code = 0, first = 0, index = 0;
  // `first` is the first code of this length and `index` its place in the symbol list. With
  // lengths {2, 1, 3, 3}, bits 110 reach length 3 with code 6, first 6 and index 2, giving symbol
  // 2.
  for (int len = 1; len < 16; ++len) {
    code |= static_cast<int>(bits(1));
    if (!error_.empty()) return -1;
    int count = h.count[len];
    if (code - count < first) return h.symbol[index + (code - first)];
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  if (error_.empty()) error_ = "invalid Huffman code";
  return -1;
}

bool Inflater::build_dynamic() {
  int nlen = static_cast<int>(bits(5)) + 257;
  int ndist = static_cast<int>(bits(5)) + 1;
  int ncode = static_cast<int>(bits(4)) + 4;
  if (!error_.empty()) return false;
  if (nlen > 286 || (!deflate64_ && ndist > 30)) {
    error_ = "too many length or distance codes";
    return false;
  }
  // Large enough for the most the header can ask for, 286 + 32 = 318 lengths.
  std::uint8_t lengths[320] = {};
  for (int i = 0; i < ncode; ++i) lengths[kOrder[i]] = static_cast<std::uint8_t>(bits(3));
  Huffman lencode;
  if (!error_.empty()) return false;
  if (!build(lencode, lengths, 19)) {
    error_ = "invalid code lengths set";
    return false;
  }
  std::fill(std::begin(lengths), std::end(lengths), 0);
  int i = 0;
  // Both sets of lengths are read as one sequence, so a repeat may run from the literal lengths
  // into the distance lengths but not past their sum.
  while (i < nlen + ndist) {
    int sym = decode(lencode);
    if (sym < 0) return false;
    if (sym < 16) {
      lengths[i++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    int rep;
    std::uint8_t val = 0;
    if (sym == 16) {
      if (i == 0) {
        error_ = "invalid bit length repeat";
        return false;
      }
      val = lengths[i - 1];
      rep = 3 + static_cast<int>(bits(2));
    } else if (sym == 17) {
      rep = 3 + static_cast<int>(bits(3));
    } else {
      rep = 11 + static_cast<int>(bits(7));
    }
    if (!error_.empty()) return false;
    if (i + rep > nlen + ndist) {
      error_ = "invalid bit length repeat";
      return false;
    }
    while (rep--) lengths[i++] = val;
  }
  // Symbol 256 is the only way out of the Codes state, so a block without it could not end.
  if (lengths[256] == 0) {
    error_ = "invalid code -- missing end-of-block";
    return false;
  }
  if (!build(lit_, lengths, nlen) || !build(dist_, lengths + nlen, ndist)) {
    error_ = "invalid literal/lengths or distances set";
    return false;
  }
  return true;
}

void Inflater::emit(std::uint8_t b, std::uint8_t* out) {
  *out = b;
  window_[wpos_] = b;
  wpos_ = (wpos_ + 1) & kMask;
  ++total_;
}

// An error replaces the count even when some bytes were already written to `out` in the same call.
Result<std::size_t> Inflater::read(std::span<std::uint8_t> out) {
  std::size_t n = 0;
  auto failed = [&]() { return fail(zip_error(ZipErrorKind::Corrupt, "invalid deflate64 data: " + error_)); };
  while (n < out.size()) {
    if (!error_.empty()) return failed();
    if (copy_len_ > 0) {
      // A match is copied byte by byte because it may overlap its own output: distance 1 repeats
      // the last byte. The subtraction wraps, so position 2 with distance 5 starts at 65533.
      std::uint32_t from = (wpos_ - copy_dist_) & kMask;
      while (copy_len_ > 0 && n < out.size()) {
        emit(window_[from], &out[n++]);
        from = (from + 1) & kMask;
        --copy_len_;
      }
      continue;
    }
    switch (state_) {
      case State::Done: return n;
      case State::Header: {
        if (final_) {
          state_ = State::Done;
          break;
        }
        final_ = bits(1) != 0;
        std::uint32_t type = bits(2);
        if (!error_.empty()) return failed();
        if (type == 0) {
          // Stored data starts on a byte boundary. Input is loaded in whole bytes, so with 61 bits
          // held, 61 % 8 = 5 bits are left of the current byte and dropped.
          bits(bitcnt_ % 8);
          std::uint32_t len = bits(16), nlen = bits(16);
          if (!error_.empty()) return failed();
          if (len != (~nlen & 0xffff)) {
            error_ = "invalid stored block lengths";
            return failed();
          }
          stored_left_ = len;
          state_ = State::Stored;
        } else if (type == 1) {
          // These fixed lengths fill both code spaces exactly, so build() cannot fail here.
          // Literal symbols 286 and 287 get codes but are refused when decoded.
          std::uint8_t lengths[320];
          std::fill(lengths, lengths + 144, 8);
          std::fill(lengths + 144, lengths + 256, 9);
          std::fill(lengths + 256, lengths + 280, 7);
          std::fill(lengths + 280, lengths + 288, 8);
          std::fill(lengths + 288, lengths + 320, 5);
          build(lit_, lengths, 288);
          build(dist_, lengths + 288, 32);
          state_ = State::Codes;
        } else if (type == 2) {
          if (!build_dynamic()) return failed();
          state_ = State::Codes;
        } else {
          error_ = "invalid block type";
          return failed();
        }
        break;
      }
      case State::Stored: {
        while (stored_left_ > 0 && n < out.size()) {
          std::uint8_t b = static_cast<std::uint8_t>(bits(8));
          if (!error_.empty()) return failed();
          emit(b, &out[n++]);
          --stored_left_;
        }
        if (stored_left_ == 0) state_ = State::Header;
        break;
      }
      case State::Codes: {
        while (n < out.size() && copy_len_ == 0) {
          int sym = decode(lit_);
          if (sym < 0) return failed();
          if (sym < 256) {
            emit(static_cast<std::uint8_t>(sym), &out[n++]);
            continue;
          }
          if (sym == 256) {
            state_ = State::Header;
            break;
          }
          sym -= 257;
          if (sym >= 29) {
            error_ = "invalid literal/length code";
            return failed();
          }
          std::uint32_t len;
          if (sym == 28 && deflate64_)
            len = 3 + bits(16);
          else
            len = kLenBase[sym] + bits(kLenExtra[sym]);
          int dsym = decode(dist_);
          if (dsym < 0) return failed();
          if (dsym >= (deflate64_ ? 32 : 30)) {
            error_ = "invalid distance code";
            return failed();
          }
          std::uint32_t dist = kDistBase[dsym] + bits(kDistExtra[dsym]);
          if (!error_.empty()) return failed();
          // total_ counts all output and does not wrap, so a match cannot reach window bytes that
          // were never written. A distance of 65536 masks to wpos_ itself, the oldest byte, which
          // is read before emit() overwrites it.
          if (dist > total_ || dist > (deflate64_ ? kWindow : 32768u)) {
            error_ = "invalid distance too far back";
            return failed();
          }
          copy_len_ = len;
          copy_dist_ = dist;
        }
        break;
      }
    }
    if (state_ == State::Done) break;
  }
  return n;
}

}  // namespace platform::zip
