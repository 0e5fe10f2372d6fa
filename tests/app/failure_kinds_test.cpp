#include "app/failure_kinds.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "app/credentials.hpp"
#include "app/dispatcher.hpp"
#include "platform/archive/archive_error.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/http/message.hpp"
#include "platform/zip/zip_error.hpp"

namespace tarnavel::app {
namespace {

// The page words each kind by its name (the table generated with the
// contract): a name changed here must be changed there in the same change,
// so this list is written out rather than read back.
TEST(FailureKinds, TheNamesThePageWordsAreTheContractsTable) {
  std::vector<std::string> names;
  for (const auto& kind : failure_kinds()) names.emplace_back(kind.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "other",
                       "invalid-arguments",
                       "unknown-command",
                       "game-running",
                       "being-deleted",
                       "being-installed",
                       "not-signed-in",
                       "offline",
                       "unreachable",
                       "stalled",
                       "tls",
                       "refused-address",
                       "http-status",
                       "web-page",
                       "bad-data",
                       "checksum",
                       "no-source",
                       "disk-full",
                       "file-io",
                       "linked-folder",
                       "archive",
                       "not-prepared",
                       "damaged-cache",
                       "unknown-version",
                       "java-failed",
                       "loader-download",
                       "loader-missing",
                       "loader-damaged",
                       "loader-step",
                       "loader-list",
                       "unknown-loader-version",
                       "unsafe-file-name",
                       "unknown-category",
                       "plaintext-list",
                       "not-a-pack",
                       "pack-source",
                       "instance-gone",
                       "client-setup",
                       "keyring-silent",
                       "no-keyring",
                   }));
  // Trying again cannot mend a name the launcher refuses, a version that
  // does not exist or a Java that does not start.
  for (const auto& kind : failure_kinds()) {
    const bool never = kind.name == "unsafe-file-name" || kind.name == "unknown-version" ||
                       kind.name == "java-failed" || kind.name == "unknown-loader-version";
    if (never) {
      EXPECT_FALSE(kind.retry) << kind.name;
    }
  }
}

// The kind attached on the way wins through any context added above it;
// else the platform's own details tell it.
TEST(FailureKinds, AnErrorTellsItsKindByItsDetailsNeverItsText) {
  using platform::Error;
  namespace http = platform::http;
  struct Case {
    Error error;
    std::string kind;
    std::vector<std::pair<std::string, std::string>> values;
  };
  const std::vector<Case> cases{
      {Error("x").with_detail(kinds::checksum("a.jar")).context("failed to sync"), "checksum", {{"file", "a.jar"}}},
      {Error("stalled").with_detail(http::RequestError{http::ErrorKind::stalled, "http://h.test:81/a"}),
       "stalled",
       {{"host", "h.test:81"}}},
      // A connection not made in time is a host out of reach, not a stall.
      {Error("timed out").with_detail(http::RequestError{http::ErrorKind::timeout, "http://h.test:81/a"}),
       "unreachable",
       {{"host", "h.test:81"}}},
      {Error("no route").with_detail(http::RequestError{http::ErrorKind::connect, "https://h.test/a"}),
       "unreachable",
       {{"host", "h.test"}}},
      // Every refusal of a hop, whichever rule refused it, is one kind
      // naming the host refused: trying again cannot help.
      {Error("redirect to http://h.test/a refused: https to plain http")
           .with_detail(http::RequestError{http::ErrorKind::refused_redirect, "http://h.test/a"}),
       "refused-address",
       {{"host", "h.test"}}},
      {Error("redirect to https://h.test/l refused: more than 10 redirects, starting at https://h.test/l")
           .with_detail(http::RequestError{http::ErrorKind::too_many_redirects, "https://h.test/l"}),
       "refused-address",
       {{"host", "h.test"}}},
      {Error("redirect to ftp://x refused: not an address this program can read")
           .with_detail(http::RequestError{http::ErrorKind::bad_redirect, "https://h.test/r"})
           .context("failed to download mods/a.jar"),
       "refused-address",
       {{"host", "h.test"}}},
      {platform::archive::archive_error(platform::archive::ArchiveErrorKind::InvalidData, "unsafe"),
       "unsafe-file-name",
       {}},
      {platform::archive::archive_error(platform::archive::ArchiveErrorKind::CorruptData, "bad"), "archive", {}},
      {platform::zip::zip_error(platform::zip::ZipErrorKind::Malformed, "bad"), "archive", {}},
      // An archive's I/O failure keeps its errno: a full disk is a full
      // disk while unpacking too, and another errno still reads its kind.
      {platform::archive::io_failure("cannot write mods/a.jar", ENOSPC).context("cannot unpack the pack"),
       "disk-full",
       {}},
      {platform::archive::fs_failure(platform::fs::os_error("cannot write", "/g/a.jar", EDQUOT)), "disk-full", {}},
      {platform::archive::io_failure("cannot write mods/a.jar", EACCES), "file-io", {}},
      {Error("linked").with_detail(platform::fs::NotAFolder{"mods", true, false}), "linked-folder", {{"path", "mods"}}},
      {Error("full").with_detail(platform::fs::SystemError{ENOSPC}), "disk-full", {}},
      {Error("denied").with_detail(platform::fs::SystemError{EACCES}), "file-io", {}},
      {platform::fs::os_error("cannot write", "/g/mods/a.jar", EACCES), "file-io", {{"path", "/g/mods/a.jar"}}},
      {platform::fs::os_error("cannot write", "/g/mods/a.jar", EDQUOT).context("failed to sync"), "disk-full", {}},
      // A chunk the response's sink refused tells the kind of its own error.
      {platform::fs::os_error("cannot write", "/g/a.jar", ENOSPC)
           .context("request to http://h.test/a.jar failed")
           .with_detail(http::RequestError{http::ErrorKind::sink, "http://h.test/a.jar"}),
       "disk-full",
       {}},
      {Error("refused").with_detail(http::RequestError{http::ErrorKind::sink, "http://h.test/a.jar"}),
       "client-setup",
       {}},
      {credential_error(CredentialErrorKind::no_answer).context("get_session"), "keyring-silent", {}},
      {credential_error(CredentialErrorKind::no_storage_access, "the system keyring does not answer"), "other", {}},
      {credential_error(CredentialErrorKind::no_keyring).context("launch_instance"), "no-keyring", {}},
      // A text that says "No space left on device" is still of no kind.
      {Error("cannot write: No space left on device"), "other", {}},
  };
  for (const Case& c : cases) {
    const platform::Failure f = failure_of(c.error);
    EXPECT_EQ(f.kind, c.kind) << platform::error_string(c.error);
    EXPECT_EQ(f.values, c.values) << platform::error_string(c.error);
  }
}

// Each kind's constructor takes exactly the values the contract's table
// declares for it, in its order, and makes a failure of that kind with them;
// the table is made from the same list, so the two cannot differ.
TEST(FailureKinds, EachConstructorSendsExactlyItsDeclaredValues) {
  const auto& table = failure_kinds();
  ASSERT_EQ(table.size(), std::tuple_size_v<FailureKindList>);
  std::size_t at = 0;
  [&]<class... Kinds>(const std::tuple<Kinds...>* /*list*/) {
    (
        [&](const auto& make) {
          using Kind = std::remove_cvref_t<decltype(make)>;
          const FailureKindEntry& entry = table[at++];
          EXPECT_EQ(entry.name, Kind::name);
          EXPECT_EQ(entry.retry, Kind::retry) << entry.name;
          // Each value given its own name: the failure names each declared
          // value once, in the declared order, and nothing else.
          const platform::Failure made = std::apply([&](auto... names) { return make(std::string(names)...); },
                                                    Kind::values);
          EXPECT_EQ(made.kind, entry.name);
          std::vector<std::pair<std::string, std::string>> expected;
          for (std::string_view v : entry.values) expected.emplace_back(std::string(v), std::string(v));
          EXPECT_EQ(made.values, expected) << entry.name;
        }(Kinds{}),
        ...);
  }(static_cast<const FailureKindList*>(nullptr));

  // A site that leaves a declared value out, or sends one its kind does
  // not declare, does not compile.
  static_assert(std::is_invocable_v<decltype(kinds::java_failed), std::string>);
  static_assert(!std::is_invocable_v<decltype(kinds::java_failed)>);
  static_assert(!std::is_invocable_v<decltype(kinds::disk_full), std::string>);
  static_assert(!std::is_invocable_v<decltype(kinds::http_status), std::string, std::string, std::string>);
  static_assert(std::is_invocable_v<decltype(kinds::http_status), std::string, std::string, std::string, std::string>);
  // An empty value is left out of the answer.
  EXPECT_EQ(kinds::http_status("h.test", "500", "", "").values,
            (std::vector<std::pair<std::string, std::string>>{{"host", "h.test"}, {"status", "500"}}));
}

// A rejection keeps its text byte for byte and carries its kind beside it.
TEST(FailureKinds, ARejectionCarriesItsTextAndItsKind) {
  const Answer a = rejection("download failed: 500 \"x\"", kinds::http_status("", "500", "", ""));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "download failed: 500 \"x\"");
  EXPECT_EQ(a.failure, R"({"text":"download failed: 500 \"x\"","kind":"http-status","values":{"status":"500"}})");
}

}  // namespace
}  // namespace tarnavel::app
