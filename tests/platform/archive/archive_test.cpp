/*
 * Runs the archive extractors on real files in a temporary directory and then inspects what
 * reached the disk. Archives are built on the spot, zips by the zip builder and the tar by a small
 * Python script, with ordinary entries mixed with ones that try to leave the destination. After
 * the extraction runs, expect_contained walks the temporary directory to show that nothing landed
 * elsewhere and no link leads out. Zip lookup is tested by name, by prefix and through its
 * asynchronous wrapper, and failures are compared by error kind.
 */
#include "platform/archive/archive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <set>

#include "platform/archive/read_zip_entry.hpp"
#include "platform/zip/tool_runner.hpp"
#include "platform/zip/zip_builder.hpp"

using namespace platform::archive;
using namespace ziptest;
namespace fs = std::filesystem;

namespace {

// Stands in for the java program. Running it after extraction proves both the content and the
// execute permission.
const std::string kJavaScript = "#!/bin/sh\necho runtime-ok\n";

// The kind of a failure; an error of no kind fails the test.
ArchiveErrorKind kind_of(const platform::Error& e) {
  const ArchiveErrorKind* kind = archive_error_kind(e);
  EXPECT_TRUE(kind) << platform::error_string(e);
  return kind ? *kind : ArchiveErrorKind::InvalidData;
}

// The path passes through a shell, so it has to be quoted. If the program cannot run, its standard
// output is empty and the caller's comparison fails.
std::string output_of(const fs::path& program) {
  std::FILE* p = ::popen(quote(program).c_str(), "r");
  if (!p) return {};
  std::array<char, 128> buf{};
  std::string out;
  while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
  ::pclose(p);
  return out;
}

class Extraction : public ::testing::Test {
 protected:
  // dest_ is only named here, not created. Flat extraction needs an existing directory and its
  // test makes one, while the stripping extractors are expected to create it themselves.
  void SetUp() override {
    root_ = temp_dir("extract");
    dest_ = root_ / "dest";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Every path below root_ except the inputs must lie in dest_, and every
  // link below dest_ must resolve inside it.
  void expect_contained() {
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      fs::path p = e.path();
      // Files a test places directly in root_ must have names starting with "input", or they are
      // reported as strays.
      if (p.parent_path() == root_ && p.filename() != "dest") {
        EXPECT_TRUE(p.filename().string().starts_with("input")) << "stray " << p;
        continue;
      }
      if (p == dest_) continue;
      EXPECT_EQ(p.string().rfind(dest_.string() + "/", 0), 0u) << p;
      if (fs::is_symlink(fs::symlink_status(p))) {
        std::error_code ec;
        // weakly_canonical also resolves paths whose last parts do not exist, so dangling links
        // are judged too. On an error it returns an empty path, which fails the prefix check. The
        // destination is made canonical as well, because the temporary directory may itself sit
        // behind a link.
        fs::path resolved = fs::weakly_canonical(p, ec);
        EXPECT_EQ(resolved.string().rfind(fs::canonical(dest_).string(), 0), 0u) << p << " -> " << resolved;
      }
    }
    // These are where "../../outside" would land when applied below a top folder in dest_ or to
    // dest_ itself.
    EXPECT_FALSE(fs::exists(root_ / "outside"));
    EXPECT_FALSE(fs::exists(root_.parent_path() / "outside"));
  }

  fs::path root_, dest_;
};

TEST_F(Extraction, FlatKeepsBareNamesAndSkipsMetaInf) {
  fs::create_directories(dest_);
  // Only the last path component is used, so "../../outside" becomes a plain "outside" in dest_.
  // Names beginning with META-INF are left out, META-INFO.txt among them, but the match is
  // case-sensitive and meta-inf/x.txt is kept. Directories and names ending in ".." yield nothing.
  write_file(root_ / "input.jar",
             build_zip({stored("META-INF/MANIFEST.MF", "m"), stored("META-INFO.txt", "i"),
                        stored("meta-inf/x.txt", "lower"), stored("a/lib.so", "first"), stored("sub/", "", 040755),
                        stored("b/lib.so", "second"), stored("x/..", "dots"), stored("../../outside", "flat"),
                        deflated("native.so", std::string(5000, 'n'))}));
  ASSERT_TRUE(extract_zip_flat(root_ / "input.jar", dest_));
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dest_)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"x.txt", "lib.so", "outside", "native.so"}));
  // Both lib.so entries map to one name, and the later entry overwrites the earlier.
  EXPECT_EQ(read_file(dest_ / "lib.so"), "second");
  EXPECT_EQ(read_file(dest_ / "native.so"), std::string(5000, 'n'));
  expect_contained();

  // A missing destination is an Io error and is not created on demand. A missing archive is Io
  // too, whereas a file that exists but is no zip gives Archive.
  auto missing_dest = extract_zip_flat(root_ / "input.jar", root_ / "nowhere");
  ASSERT_FALSE(missing_dest);
  EXPECT_EQ(kind_of(missing_dest.error()), ArchiveErrorKind::Io);
  auto not_zip = extract_zip_flat(root_ / "input.jar.missing", dest_);
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(kind_of(not_zip.error()), ArchiveErrorKind::Io);
  write_file(root_ / "input.txt", "plain text");
  auto text = extract_zip_flat(root_ / "input.txt", dest_);
  ASSERT_FALSE(text);
  EXPECT_EQ(kind_of(text.error()), ArchiveErrorKind::Archive);
}

// The hostile entries both formats are tried with: climbing out by "..",
// absolute paths, links pointing out directly or through another link, and
// hard links to outside files.
TEST_F(Extraction, ZipRuntimeStaysInsideAndKeepsModes) {
  // Mode 0120777 marks a symbolic link whose data is the target. The order of entries matters:
  // jdk-17/a/b/up has to exist before jdk-17/e, which passes through it.
  write_file(
      root_ / "input.zip",
      build_zip({stored("jdk-17/", "", 040755), stored("jdk-17/bin/java", kJavaScript, 0100755),
                 stored("jdk-17/lib/libjvm.so", "lib"), stored("release", "JAVA_VERSION=17"),
                 stored("jdk-17/../../outside", "escape"), stored("jdk-17//tmp/outside", "abs"),
                 stored("jdk-17/bin/ok", "java", 0120777), stored("jdk-17/lib/out", "../../../../outside", 0120777),
                 stored("jdk-17/abs", "/etc/passwd", 0120777), stored("jdk-17/a/b/up", "../..", 0120777),
                 stored("jdk-17/e", "a/b/up/..", 0120777)}));
  auto r = extract_zip_stripped(root_ / "input.zip", dest_);
  ASSERT_TRUE(r) << archive_error_text(r.error());
  // A file with no folder in front keeps its name in the zip variant. The tar variant drops such a
  // file.
  EXPECT_EQ(read_file(dest_ / "release"), "JAVA_VERSION=17");
  EXPECT_EQ(read_file(dest_ / "lib/libjvm.so"), "lib");
  EXPECT_EQ(output_of(dest_ / "bin/java"), "runtime-ok\n");
  EXPECT_EQ(fs::read_symlink(dest_ / "bin/ok"), "java");
  // symlink_status examines the link itself. A plain exists follows it and would miss a dangling
  // link left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest_ / "lib/out")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest_ / "abs")));
  // The target "a/b/up/.." is shortened as text to "a/b". Followed on disk, up leads to dest_ and
  // the ".." after it would climb to root_, so storing the target unchanged would let the link
  // escape.
  EXPECT_EQ(fs::read_symlink(dest_ / "e"), "a/b");
  struct stat st {};
  // The entry was built without an explicit mode and must come out as 0644.
  ASSERT_EQ(::stat((dest_ / "lib/libjvm.so").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  expect_contained();

  write_file(root_ / "input.bad", "not a zip");
  // The same kind of input gives CorruptData here, with text starting "IO error: ", where the flat
  // extractor reports Archive.
  auto bad = extract_zip_stripped(root_ / "input.bad", dest_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(kind_of(bad.error()), ArchiveErrorKind::CorruptData);
  EXPECT_TRUE(archive_error_text(bad.error()).starts_with("IO error: ")) << archive_error_text(bad.error());
}

TEST_F(Extraction, TarGzRuntimeStaysInsideAndKeepsModes) {
  // The script takes the output path and the text of the fake java program as arguments. Python's
  // tarfile writes names and link targets as given, including absolute ones, and can add hard
  // links and a fifo.
  write_file(root_ / "input.py", R"(import io, sys, tarfile
def add(t, name, kind=tarfile.REGTYPE, data=b'', link='', mode=0o644):
    info = tarfile.TarInfo(name)
    info.type, info.mode, info.linkname, info.size = kind, mode, link, len(data)
    t.addfile(info, io.BytesIO(data) if data else None)
with tarfile.open(sys.argv[1], 'w:gz') as t:
    add(t, 'jdk-17/', tarfile.DIRTYPE, mode=0o755)
    add(t, 'jdk-17/bin/java', data=sys.argv[2].encode(), mode=0o755)
    add(t, 'jdk-17/lib/libjvm.so', data=b'lib')
    add(t, 'release', data=b'top')
    add(t, 'jdk-17/../../outside', data=b'escape')
    add(t, '/tmp/outside-abs', data=b'abs')
    add(t, 'jdk-17/bin/ok', tarfile.SYMTYPE, link='java')
    add(t, 'jdk-17/lib/out', tarfile.SYMTYPE, link='../../../../outside')
    add(t, 'jdk-17/abs', tarfile.SYMTYPE, link='/etc/passwd')
    add(t, 'jdk-17/a/b/up', tarfile.SYMTYPE, link='../..')
    add(t, 'jdk-17/e', tarfile.SYMTYPE, link='a/b/up/..')
    add(t, 'jdk-17/lib/hard', tarfile.LNKTYPE, link='jdk-17/bin/java')
    add(t, 'jdk-17/lib/hard-out', tarfile.LNKTYPE, link='../../outside')
    add(t, 'jdk-17/lib/hard-abs', tarfile.LNKTYPE, link='/etc/passwd')
    add(t, 'jdk-17/fifo', tarfile.FIFOTYPE)
)");
  // Needs python3 on the path. Stopping here avoids a misleading extraction error when the archive
  // was never made.
  ASSERT_TRUE(
      run("python3 " + quote(root_ / "input.py") + " " + quote(root_ / "input.tar.gz") + " " + quote(kJavaScript)));
  auto r = extract_tar_gz(root_ / "input.tar.gz", dest_, 1);
  ASSERT_TRUE(r) << archive_error_text(r.error());
  // Stripping one component leaves no name for this entry, so it is skipped.
  EXPECT_FALSE(fs::exists(dest_ / "release"));
  EXPECT_EQ(read_file(dest_ / "lib/libjvm.so"), "lib");
  EXPECT_EQ(output_of(dest_ / "bin/java"), "runtime-ok\n");
  EXPECT_EQ(fs::read_symlink(dest_ / "bin/ok"), "java");
  EXPECT_EQ(fs::read_symlink(dest_ / "e"), "a/b");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest_ / "lib/out")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest_ / "abs")));
  // A hard link's target is a path within the archive, so it is stripped like an entry name:
  // jdk-17/bin/java becomes bin/java under dest_. equivalent confirms that both names are the same
  // file and not a copy.
  EXPECT_TRUE(fs::equivalent(dest_ / "lib/hard", dest_ / "bin/java"));
  EXPECT_FALSE(fs::exists(dest_ / "lib/hard-out"));
  EXPECT_FALSE(fs::exists(dest_ / "lib/hard-abs"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest_ / "fifo")));
  // This path lies outside root_, where expect_contained does not look.
  EXPECT_FALSE(fs::exists("/tmp/outside-abs"));
  expect_contained();

  // Nothing stripped: paths stay whole.
  fs::path whole = root_ / "dest" / "whole";
  // With a strip count of 0 the top-level release file survives and the jdk-17 folder remains. The
  // target is a new directory inside dest_, which the extractor has to create.
  ASSERT_TRUE(extract_tar_gz(root_ / "input.tar.gz", whole, 0));
  EXPECT_EQ(read_file(whole / "release"), "top");
  EXPECT_EQ(output_of(whole / "jdk-17/bin/java"), "runtime-ok\n");

  write_file(root_ / "input.notgz", "plain text, not gzip");
  auto bad = extract_tar_gz(root_ / "input.notgz", dest_, 1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(kind_of(bad.error()), ArchiveErrorKind::Archive);
  auto missing = extract_tar_gz(root_ / "input.none", dest_, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(kind_of(missing.error()), ArchiveErrorKind::Io);
}

TEST_F(Extraction, QueryZipLooksUpAndLists) {
  write_file(root_ / "input.jar",
             build_zip({stored("Version.json", "{}"), stored("maven/", "", 040755), stored("maven/net/x.jar", "x"),
                        stored("data/maven/y.jar", "y"), deflated("install_profile.json", "{\"a\":1}")}));
  write_file(root_ / "input-empty.jar", build_zip({}));
  write_file(root_ / "input.txt", "not a zip");

  auto bytes = query_zip(root_ / "input.jar", "install_profile.json", std::nullopt);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->kind, ZipLookup::Kind::Bytes);
  EXPECT_EQ(std::string(bytes->bytes.begin(), bytes->bytes.end()), "{\"a\":1}");
  // Lookup is case-sensitive, since the entry is called Version.json. Not finding a name is a
  // normal result, not an error, even in an empty archive.
  EXPECT_EQ(query_zip(root_ / "input.jar", "version.json", std::nullopt)->kind, ZipLookup::Kind::NotFound);
  EXPECT_EQ(query_zip(root_ / "input-empty.jar", "version.json", std::nullopt)->kind, ZipLookup::Kind::NotFound);
  // Without a name the query lists entries instead. An empty archive gives an empty list, not
  // NotFound.
  auto none = query_zip(root_ / "input-empty.jar", std::nullopt, std::nullopt);
  ASSERT_EQ(none->kind, ZipLookup::Kind::Names);
  EXPECT_TRUE(none->names.empty());
  // The prefix is matched at the start of the path, so data/maven/y.jar stays out. The directory
  // entry maven/ is not listed either.
  auto maven = query_zip(root_ / "input.jar", std::nullopt, "maven/");
  EXPECT_EQ(maven->names, std::vector<std::string>{"maven/net/x.jar"});
  auto all = query_zip(root_ / "input.jar", std::nullopt, std::nullopt);
  // The archive has five entries, and the directory is not counted.
  EXPECT_EQ(all->names.size(), 4u);
  EXPECT_EQ(kind_of(query_zip(root_ / "input.none", "a", std::nullopt).error()), ArchiveErrorKind::Io);
  EXPECT_EQ(kind_of(query_zip(root_ / "input.txt", "a", std::nullopt).error()), ArchiveErrorKind::Archive);

  // The asynchronous form takes the same arguments. block_on drives it to completion, so its
  // result can be checked like the direct one.
  auto async = platform::runtime::block_on(read_zip_entry(root_ / "input.jar", "Version.json", std::nullopt));
  ASSERT_TRUE(async);
  EXPECT_EQ(async->kind, ZipLookup::Kind::Bytes);
  EXPECT_EQ(std::string(async->bytes.begin(), async->bytes.end()), "{}");
}

}  // namespace
