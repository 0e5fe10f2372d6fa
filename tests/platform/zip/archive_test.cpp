/*
 * Exercises the archive reader on ZIP files made in memory, by Python's zipfile and by 7-Zip, and
 * compares decoded bytes, names and errors with what went in. Tests usually build raw entries,
 * falsify some of their fields, serialise them, then open the result from memory or disk and read
 * by index. Structural faults must appear when the archive is opened, while damaged or oversized
 * entries must fail when they are read. The replaced allocation operators record the largest
 * request in a process-wide atomic, which the size-limit test resets before it measures.
 */
#include "platform/zip/archive.hpp"

#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/zip/zip_builder.hpp"
#include "platform/zip/tool_runner.hpp"

using platform::zip::Archive;
using platform::zip::ZipErrorKind;
using namespace ziptest;
namespace fs = std::filesystem;

// GCC pairs the replaced operators below with malloc/free and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The largest single allocation made through operator new in this binary, so
// a test can show that a declared size is never allocated up front.
static std::atomic<std::size_t> g_largest_new{0};
// Replaces the global allocator for the whole binary, library code included. It must not allocate
// through operator new itself, which would recurse, so it uses only an atomic and malloc.
void* operator new(std::size_t n) {
  std::size_t seen = g_largest_new.load();
  // A failed exchange reloads seen with the current maximum, so the loop ends once this thread has
  // stored n or another thread has recorded something at least as large.
  while (n > seen && !g_largest_new.compare_exchange_weak(seen, n)) {
  }
  // malloc(0) may return null, but operator new has to return a valid pointer or throw, so a
  // zero-byte request asks for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the operator above comes from malloc and has to go back through free. The sized
// overload is replaced as well so that both forms of delete match.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Content whose second half repeats its first at a distance above 32 KiB, so a
// Deflate64 encoder has to use the larger window.
std::string far_repeats() {
  // The result is 88000 bytes. The second block repeats the first at distance 40000, and the final
  // 3000 bytes start at 85000 and match those at 40000, a distance of 45000. Both distances exceed
  // Deflate's 32768 but fit in Deflate64's 65536.
  std::string block = random_bytes(40000, 7);
  return block + block + std::string(5000, 'z') + block.substr(0, 3000);
}

std::string xz_compress(const std::string& in) {
  // The buffer starts at the worst-case size and is cut to pos, the number of bytes the encoder
  // wrote. Left at full size, it would put trailing zeros into the entry's data.
  std::string out(lzma_stream_buffer_bound(in.size()), '\0');
  std::size_t pos = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(in.data()), in.size(),
                          reinterpret_cast<uint8_t*>(out.data()), &pos, out.size());
  out.resize(pos);
  return out;
}

std::string zstd_compress(const std::string& in) {
  std::string out(ZSTD_compressBound(in.size()), '\0');
  // The argument is evaluated before the resize happens, so compression sees the full bound as its
  // capacity and the string then shrinks to the returned size.
  out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
  return out;
}

// An error that carries no ZIP kind is reported as Io, so tests always have a value to compare.
ZipErrorKind kind_of(const platform::Error& e) {
  auto k = platform::zip::zip_error_kind(e);
  return k ? *k : ZipErrorKind::Io;
}

// Gives each test its own scratch directory. TearDown also runs after a failed ASSERT, so
// generated archives are removed in that case too.
class ZipArchive : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_dir("zip"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ZipArchive, EveryMethodDecodesToTheSameBytes) {
  const std::string content = far_repeats();
  // The same bytes are written to disk for the external tools and kept in memory for the
  // comparison.
  write_file(dir_ / "content.bin", content);
  // stored, deflate, bzip2 and LZMA from Python's zipfile.
  write_file(dir_ / "make.py", R"(import sys, zipfile
data = open(sys.argv[1], 'rb').read()
for name, method in [('stored', zipfile.ZIP_STORED), ('deflate', zipfile.ZIP_DEFLATED),
                     ('bzip2', zipfile.ZIP_BZIP2), ('lzma', zipfile.ZIP_LZMA)]:
    with zipfile.ZipFile(sys.argv[2] + '/' + name + '.zip', 'w', method) as z:
        z.writestr('content.bin', data)
)");
  // The script takes the content path and the output directory as arguments, and the file names it
  // writes must match the labels in the table below. Python and 7-Zip both have to be installed,
  // or the test stops here.
  ASSERT_TRUE(run("python3 " + quote(dir_ / "make.py") + " " + quote(dir_ / "content.bin") + " " + quote(dir_)));
  // Deflate64 from 7-Zip.
  ASSERT_TRUE(run("cd " + quote(dir_) + " && 7z a -tzip -mm=Deflate64 -mx=9 deflate64.zip content.bin >/dev/null"));
  // XZ and Zstandard wrapped by hand.
  RawEntry xz{.name = "content.bin", .method = 95, .data = xz_compress(content), .content = content};
  RawEntry zs{.name = "content.bin", .method = 93, .data = zstd_compress(content), .content = content};
  write_file(dir_ / "xz.zip", build_zip({xz}));
  write_file(dir_ / "zstd.zip", build_zip({zs}));

  // Each label is also the stem of the archive's file name, and the number is the method
  // identifier that the directory must report for its entry.
  const std::pair<const char*, std::uint16_t> cases[] = {{"stored", 0}, {"deflate", 8}, {"deflate64", 9}, {"bzip2", 12},
                                                         {"lzma", 14},  {"zstd", 93},   {"xz", 95}};
  for (auto [name, method] : cases) {
    SCOPED_TRACE(name);
    auto zip = Archive::open_file(dir_ / (std::string(name) + ".zip"));
    ASSERT_TRUE(zip) << platform::error_string(zip.error());
    ASSERT_EQ(zip->size(), 1u);
    EXPECT_EQ(zip->entries()[0].method, method);
    auto bytes = zip->read_string(0);
    ASSERT_TRUE(bytes) << platform::error_string(bytes.error());
    // Comparing inside EXPECT_TRUE keeps 88000 bytes of binary content out of the failure message.
    EXPECT_TRUE(*bytes == content);
    // The same archive from memory, read in small uneven chunks.
    auto mem = Archive::open_memory(read_file(dir_ / (std::string(name) + ".zip")));
    ASSERT_TRUE(mem);
    auto reader = mem->open(0);
    ASSERT_TRUE(reader);
    std::string streamed;
    // 777 does not divide 88000: 113 full chunks leave 199 bytes, so a reader that fills its
    // buffer must still return a short last chunk.
    std::uint8_t buf[777];
    for (;;) {
      auto n = reader->read(buf);
      ASSERT_TRUE(n) << platform::error_string(n.error());
      // Zero bytes marks the end of the entry, and failures arrive through the result, so the two
      // cannot be confused.
      if (*n == 0) break;
      streamed.append(reinterpret_cast<char*>(buf), *n);
    }
    EXPECT_TRUE(streamed == content);
  }
}

TEST_F(ZipArchive, DamagedDataFailsWithItsKind) {
  const std::string content = far_repeats();
  RawEntry bad_crc = deflated("crc.bin", content);
  // Only the stored checksum is wrong. The data inflates fully, so the failure has to come from
  // comparing CRCs.
  bad_crc.declared_crc = 0x12345678;
  RawEntry bad_stream = deflated("stream.bin", content);
  bad_stream.data[0] = 0x07;  // final block of the reserved type 3
  RawEntry cut = deflated("cut.bin", content);
  // Half of the compressed data is gone, so the stream runs out before its final block is
  // complete.
  cut.data.resize(cut.data.size() / 2);
  RawEntry bad_xz{.name = "xz.bin", .method = 95, .data = xz_compress(content), .content = content};
  bad_xz.data[bad_xz.data.size() / 2] ^= 0x55;
  RawEntry encrypted = stored("secret.txt", "hidden");
  // Bit 0 of the general-purpose flags marks an encrypted entry. The data itself stays plain, so
  // the refusal must come from the flag.
  encrypted.flags = 1;
  RawEntry unknown = stored("odd.bin", "x");
  unknown.method = 77;
  RawEntry shorter = stored("short.txt", "abc");
  // The entry holds 3 bytes but declares 10, so producing too few bytes must count as corruption.
  shorter.declared_size = 10;

  // Opening must succeed although every entry is faulty: these faults concern one entry each and
  // appear only when it is read. The order matters because the last two checks use indexes 0 and
  // 4.
  auto zip = Archive::open_memory(build_zip({bad_crc, bad_stream, cut, bad_xz, encrypted, unknown, shorter}));
  ASSERT_TRUE(zip);
  const std::pair<const char*, ZipErrorKind> cases[] = {
      {"crc.bin", ZipErrorKind::Checksum},     {"stream.bin", ZipErrorKind::Corrupt},
      {"cut.bin", ZipErrorKind::Corrupt},      {"xz.bin", ZipErrorKind::Corrupt},
      {"secret.txt", ZipErrorKind::Encrypted}, {"odd.bin", ZipErrorKind::Unsupported},
      {"short.txt", ZipErrorKind::Corrupt},
  };
  for (auto [name, kind] : cases) {
    SCOPED_TRACE(name);
    auto r = zip->read(*zip->find(name));
    ASSERT_FALSE(r);
    EXPECT_EQ(kind_of(r.error()), kind) << platform::error_string(r.error());
    // The message has to name the entry, so that a user can tell which one failed.
    EXPECT_NE(platform::error_string(r.error()).find(name), std::string::npos) << platform::error_string(r.error());
  }
  EXPECT_EQ(platform::error_string(zip->read(0).error()).substr(0, 24), "CRC-32 mismatch in 'crc.");
  EXPECT_EQ(platform::error_string(zip->read(4).error()),
            "'secret.txt' is encrypted; encrypted entries are not supported");
}

TEST_F(ZipArchive, SizeLimitsCountProducedBytes) {
  // A JAR entry that declares 4 GiB but holds 100 bytes of content.
  RawEntry huge = deflated("huge.class", std::string(100, 'a'));
  // 4 GiB is 4294967296, one more than a 32-bit size field can hold, so the check on
  // uncompressed_size below also shows that the value is not truncated.
  huge.declared_size = 4ll << 30;
  // One that declares 10 bytes but inflates to 2 MiB.
  RawEntry liar = deflated("liar.bin", std::string(2 << 20, 'b'));
  // The declared 10 bytes lie far below any limit used here, so a check of the declaration alone
  // would let this entry through.
  liar.declared_size = 10;
  RawEntry exact = deflated("exact.bin", std::string(1 << 20, 'c'));
  auto zip = Archive::open_memory(build_zip({huge, liar, exact}));
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->entries()[0].uncompressed_size, 4ull << 30);

  // Building and opening the archive already made large allocations, so the record is cleared just
  // before the read that is measured.
  g_largest_new = 0;
  auto r = zip->read(0);
  ASSERT_FALSE(r);
  EXPECT_EQ(kind_of(r.error()), ZipErrorKind::Corrupt);
  // The 8 MiB bound leaves room for decoder state and buffers while staying far below the declared
  // 4 GiB.
  EXPECT_LT(g_largest_new.load(), std::size_t(8) << 20);

  // With a 1 MiB limit the entry stops as TooLarge, because 2 MiB of output passes the limit.
  // Without the limit, below, the same entry is Corrupt because its output exceeds the declared 10
  // bytes.
  auto limited = zip->read(1, 1 << 20);
  ASSERT_FALSE(limited);
  EXPECT_EQ(kind_of(limited.error()), ZipErrorKind::TooLarge);
  EXPECT_EQ(platform::error_string(limited.error()), "'liar.bin' exceeds the 1048576-byte limit");
  auto unlimited = zip->read(1);
  ASSERT_FALSE(unlimited);
  EXPECT_EQ(kind_of(unlimited.error()), ZipErrorKind::Corrupt);

  // The limit is inclusive: an entry of 1048576 bytes passes with exactly that limit and fails
  // with 1048575.
  EXPECT_TRUE(zip->read(2, 1 << 20));
  auto over = zip->read(2, (1 << 20) - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(kind_of(over.error()), ZipErrorKind::TooLarge);
}

TEST_F(ZipArchive, DirectoryLayoutsAndNames) {
  // The third argument is a Unix mode in octal. 040755 marks a directory and 0120777, used for the
  // link below, a symbolic link.
  std::vector<RawEntry> entries = {stored("b.txt", "bee"), stored("dir/", "", 040755), stored("a.txt", "ay")};
  RawEntry cp437 = stored(std::string("\x80\xe1\x9b\xff.txt"), "x");
  RawEntry utf8 = stored("\xc3\xa9t\xc3\xa9.txt", "y");
  // Flag bit 11 declares the name to be UTF-8. The entry above leaves it clear, so its bytes are
  // read as CP437, where 0x80 is Ç and 0xE1 is ß.
  utf8.flags = 0x0800;
  RawEntry bad_utf8 = stored("\xff.txt", "z");
  // The flag promises UTF-8 but 0xFF is not valid there, so the name is expected to contain U+FFFD
  // instead of making the archive fail.
  bad_utf8.flags = 0x0800;
  RawEntry link = stored("link", "b.txt", 0120777);
  entries.insert(entries.end(), {cp437, utf8, bad_utf8, link});

  // The same entries are laid out with and without ZIP64 records and behind leading bytes, which
  // move the archive away from offset 0. The expectations are identical for all four.
  const std::pair<const char*, std::string> layouts[] = {
      {"plain", build_zip(entries)},
      {"zip64", build_zip(entries, true)},
      {"prefixed", build_zip(entries, false, std::string(3000, '#'))},
      {"zip64 prefixed", build_zip(entries, true, std::string(100, '#'))},
  };
  for (const auto& [label, bytes] : layouts) {
    SCOPED_TRACE(label);
    auto zip = Archive::open_memory(bytes);
    ASSERT_TRUE(zip) << platform::error_string(zip.error());
    std::vector<std::string> names;
    for (const auto& e : zip->entries()) names.push_back(e.name);
    // Order is part of the check: entries come back as they were added, not sorted, so b.txt stays
    // ahead of a.txt.
    EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "dir/", "a.txt", "\xc3\x87\xc3\x9f\xc2\xa2\xc2\xa0.txt",
                                               "\xc3\xa9t\xc3\xa9.txt", "\xef\xbf\xbd.txt", "link"}));
    EXPECT_TRUE(zip->entries()[1].is_directory());
    EXPECT_FALSE(zip->entries()[0].is_directory());
    EXPECT_TRUE(zip->entries()[6].is_symlink());
    EXPECT_FALSE(zip->entries()[0].is_symlink());
    EXPECT_EQ(*zip->read_string(*zip->find("a.txt")), "ay");
    // A symbolic link stores its target path as its content.
    EXPECT_EQ(*zip->read_string(6), "b.txt");
    // Lookup is case-sensitive, and a name that is absent gives an empty result, not an error.
    EXPECT_FALSE(zip->find("A.txt"));
  }
}

TEST_F(ZipArchive, Cp437MatchesPython) {
  std::string high;
  // The counter is an int because an 8-bit one would wrap after 0xff and never end the loop. All
  // 128 bytes go into a single entry name with the UTF-8 flag clear.
  for (int c = 0x80; c <= 0xff; ++c) high.push_back(static_cast<char>(c));
  auto zip = Archive::open_memory(build_zip({stored(high, "")}));
  ASSERT_TRUE(zip);
  ASSERT_TRUE(
      run("python3 -c \"import sys; sys.stdout.buffer.write(bytes(range(128,256)).decode('cp437')"
          ".encode('utf-8'))\" > " +
          quote(dir_ / "cp437.txt")));
  // Python's own cp437 codec supplies the expected text, so the decoder's table is compared with
  // an independent one.
  EXPECT_EQ(zip->entries()[0].name, read_file(dir_ / "cp437.txt"));
}

TEST_F(ZipArchive, DataDescriptorsAndNestedArchives) {
  // Written to a pipe, Python's zipfile cannot seek back and uses data
  // descriptors (flag bit 3) with zero sizes in the local headers.
  write_file(dir_ / "stream.py", R"(import sys, zipfile
with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('one.txt', 'w') as f: f.write(b'first entry' * 100)
    with z.open('two.txt', 'w') as f: f.write(b'second')
)");
  // The pipe through cat is essential: redirecting Python straight to a file would give it a
  // seekable output, and it would then write no data descriptors.
  ASSERT_TRUE(run("python3 " + quote(dir_ / "stream.py") + " | cat > " + quote(dir_ / "inner.jar")));
  auto inner_file = Archive::open_file(dir_ / "inner.jar");
  ASSERT_TRUE(inner_file) << platform::error_string(inner_file.error());
  // Confirms that the generated file really uses descriptors; without this the test could pass on
  // an ordinary archive. The sizes then have to come from the central directory.
  EXPECT_TRUE(inner_file->entries()[0].flags & 0x0008);
  EXPECT_EQ(*inner_file->read_string(1), "second");

  // The JAR inside a JAR, opened from the bytes read out of the outer one.
  auto outer = Archive::open_memory(build_zip({deflated("META-INF/jarjar/inner.jar", read_file(dir_ / "inner.jar"))}));
  ASSERT_TRUE(outer);
  auto bytes = outer->read(0);
  ASSERT_TRUE(bytes);
  // The bytes are moved into the inner archive, so the result they came from must not be used for
  // its content afterwards.
  auto inner = Archive::open_memory(std::move(*bytes));
  ASSERT_TRUE(inner);
  // The entry is the 11 characters of "first entry" written 100 times, hence 1100.
  EXPECT_EQ(inner->read_string(0)->size(), 1100u);
}

TEST_F(ZipArchive, ArchivesThatDoNotOpen) {
  std::string good = build_zip({stored("a.txt", "hello")});
  std::string bad_cd = good;
  // Overwrites the first byte of the first central directory signature. The end record stays
  // intact and still leads the reader to that position.
  bad_cd[good.find("PK\x01\x02")] = 'X';
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"text", "this is not a zip archive at all, just some text"},
      {"cut", good.substr(0, good.size() - 5)},
      {"bad directory", bad_cd},
  };
  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(label);
    auto zip = Archive::open_memory(bytes);
    EXPECT_FALSE(zip);
  }
  auto missing = Archive::open_file(dir_ / "nope.zip");
  ASSERT_FALSE(missing);
  // A file that cannot be opened is an Io failure, distinct from a file that is read but is not a
  // valid archive.
  EXPECT_EQ(kind_of(missing.error()), ZipErrorKind::Io);
  // An empty archive is an archive.
  auto empty = Archive::open_memory(build_zip({}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
}

// Sets the four bytes at `at` (little-endian).
void patch32(std::string& s, std::size_t at, std::uint32_t v) {
  // The lowest byte goes first, so the value 10 is written as 0A 00 00 00. The caller must make
  // sure that four bytes exist at the position, since the string is not grown.
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * k)) & 0xff);
}

TEST_F(ZipArchive, OverlappingEntriesAreRefused) {
  const RawEntry body = deflated("body.bin", std::string(200000, 'a'));
  const std::string shared = shared_body_zip(body, {"a.class", "b.class", "c.class"});
  // The central record of b.txt, whose compressed size is raised so that its
  // data runs into c.txt, and then into the central directory.
  const std::string three = build_zip({stored("a.txt", "alpha"), stored("b.txt", "bravo"), stored("c.txt", "charlie")});
  // The first search finds a.txt's central record, and starting 4 bytes past it, after the
  // signature, finds b.txt's.
  const std::size_t b_record = three.find("PK\x01\x02", three.find("PK\x01\x02") + 4);
  std::string into_next = three, into_directory = three;
  // Offset 20 in a central record is the compressed size. Raising it from 5 to 10 makes b.txt's
  // data cover the start of c.txt's local header.
  patch32(into_next, b_record + 20, 10);
  const std::size_t c_record = three.find("PK\x01\x02", b_record + 4);
  // The end record is 22 bytes when it has no comment, and its field at offset 16 holds the start
  // of the central directory.
  const std::uint32_t directory = get32(three, three.size() - 22 + 16);
  // Offset 42 of the record gives the local header, and 30 fixed bytes plus the 5 of "c.txt" lead
  // to the data. The distance from there to the directory, plus one, makes the entry run past the
  // directory's start: without an extra field, 7 bytes become 8.
  patch32(into_directory, c_record + 20, directory - (get32(three, c_record + 42) + 30 + 5) + 1);
  // One central record given twice points two names at one local header.
  std::string twice = build_zip({stored("a.txt", "alpha")});
  {
    const std::size_t cd = get32(twice, twice.size() - 22 + 16);
    // The archive has one entry, so everything between the directory's start and the end record is
    // that single record.
    const std::string record = twice.substr(cd, twice.size() - 22 - cd);
    std::string end = twice.substr(twice.size() - 22);
    // Offsets 8 and 10 are the low bytes of the two entry counts, for this disk and in total. They
    // and the directory size at offset 12 must match the doubled records, or the archive could be
    // refused for another reason than the overlap.
    end[8] = end[10] = 2;
    patch32(end, 12, static_cast<std::uint32_t>(record.size() * 2));
    twice = twice.substr(0, cd) + record + record + end;
  }
  const std::pair<std::string, std::string> cases[] = {
      {shared, "entry 'a.class' overlaps entry 'b.class'"},
      {into_next, "entry 'b.txt' overlaps entry 'c.txt'"},
      {into_directory, "entry 'c.txt' overlaps the central directory"},
      {twice, "entry 'a.txt' overlaps entry 'a.txt'"},
  };
  for (const auto& [bytes, message] : cases) {
    // The overlap must be found when the archive is opened, before any entry is read.
    auto zip = Archive::open_memory(bytes);
    ASSERT_FALSE(zip) << message;
    EXPECT_EQ(kind_of(zip.error()), ZipErrorKind::Malformed) << message;
    EXPECT_EQ(platform::error_string(zip.error()), message);
  }
  // Side by side, also behind bytes in front of the archive, entries do not overlap.
  EXPECT_TRUE(Archive::open_memory(three));
  // ZIP64 records and a prefix both change how offsets are worked out, so this guards against a
  // false overlap report in that layout.
  EXPECT_TRUE(Archive::open_memory(build_zip({body, stored("x", "")}, true, "prefix bytes")));
}

TEST_F(ZipArchive, InflatedBytesAreCountedAgainstOneBudget) {
  const std::string thousand(1000, 'q');
  const std::string bytes = build_zip({deflated("a", thousand), deflated("b", thousand), deflated("c", thousand)});
  platform::zip::ArchiveLimits limits;
  // Two reads of 1000 bytes leave 500, too little for the third, although each entry on its own is
  // within 2500.
  limits.inflate_budget = 2500;
  limits.name = "pack.zip";
  auto zip = Archive::open_memory(bytes, limits);
  ASSERT_TRUE(zip);
  EXPECT_TRUE(zip->read(0));
  EXPECT_TRUE(zip->read(1));
  auto third = zip->read(2);
  ASSERT_FALSE(third);
  EXPECT_EQ(kind_of(third.error()), ZipErrorKind::Budget);
  EXPECT_EQ(platform::error_string(third.error()),
            "cannot decompress 'c': 'pack.zip' inflates to more than the 2500 bytes one archive may produce");
  // Once spent, the budget stays spent: re-reading an entry does not reset it.
  EXPECT_TRUE(zip->budget()->exhausted());
  // This entry was read successfully before, so its failure now can only come from the exhausted
  // budget.
  auto again = zip->read(0);
  ASSERT_FALSE(again);
  EXPECT_EQ(kind_of(again.error()), ZipErrorKind::Budget);

  // Archives sharing a budget spend it together; a file names its path.
  write_file(dir_ / "one.zip", bytes);
  platform::zip::ArchiveLimits small, shared;
  // After the inner archive reads 1000 bytes, 500 of the 1500 remain, so the outer archive's next
  // 1000-byte read fails.
  small.inflate_budget = 1500;
  auto outer = Archive::open_file(dir_ / "one.zip", small);
  ASSERT_TRUE(outer);
  // The inner archive takes the outer's budget object instead of a limit of its own, which is what
  // keeps nested archives from each getting a fresh allowance.
  shared.shared_budget = outer->budget();
  auto inner = Archive::open_memory(bytes, shared);
  ASSERT_TRUE(inner);
  EXPECT_TRUE(inner->read(0));
  auto over = outer->read(1);
  ASSERT_FALSE(over);
  EXPECT_NE(platform::error_string(over.error()).find("'" + (dir_ / "one.zip").string() + "' inflates"),
            std::string::npos);

  // Without a budget given: 1 GiB, or 64 bytes for each byte of the archive.
  EXPECT_EQ(platform::zip::default_inflate_budget(0), std::uint64_t(1) << 30);
  // 100 MiB times 64 is 6400 MiB, which is above the 1 GiB minimum.
  EXPECT_EQ(platform::zip::default_inflate_budget(std::uint64_t(100) << 20), std::uint64_t(6400) << 20);
  // Multiplying half the 64-bit range by 64 would overflow, so the result must be held at the
  // maximum instead of wrapping to a small budget.
  EXPECT_EQ(platform::zip::default_inflate_budget(~std::uint64_t(0) / 2), ~std::uint64_t(0));
  EXPECT_EQ(Archive::open_memory(bytes)->budget()->limit(), std::uint64_t(1) << 30);
}

}  // namespace
