#include "app/failure_kinds.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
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
      {Error("x").with_detail(platform::Failure("checksum").with("file", "a.jar")).context("failed to sync"),
       "checksum",
       {{"file", "a.jar"}}},
      {Error("timed out").with_detail(http::RequestError{http::ErrorKind::timeout, "http://h.test:81/a"}),
       "stalled",
       {{"host", "h.test:81"}}},
      {Error("no route").with_detail(http::RequestError{http::ErrorKind::connect, "https://h.test/a"}),
       "unreachable",
       {{"host", "h.test"}}},
      {platform::archive::archive_error(platform::archive::ArchiveErrorKind::InvalidData, "unsafe"),
       "unsafe-file-name",
       {}},
      {platform::archive::archive_error(platform::archive::ArchiveErrorKind::CorruptData, "bad"), "archive", {}},
      {platform::zip::zip_error(platform::zip::ZipErrorKind::Malformed, "bad"), "archive", {}},
      {Error("linked").with_detail(platform::fs::NotAFolder{"mods", true, false}), "linked-folder", {{"path", "mods"}}},
      {Error("full").with_detail(platform::fs::SystemError{ENOSPC}), "disk-full", {}},
      {Error("denied").with_detail(platform::fs::SystemError{EACCES}), "file-io", {}},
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

// A rejection keeps its text byte for byte and carries its kind beside it.
TEST(FailureKinds, ARejectionCarriesItsTextAndItsKind) {
  const Answer a = rejection("download failed: 500 \"x\"", platform::Failure("http-status").with("status", "500"));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "download failed: 500 \"x\"");
  EXPECT_EQ(a.failure, R"({"text":"download failed: 500 \"x\"","kind":"http-status","values":{"status":"500"}})");
}

}  // namespace
}  // namespace tarnavel::app
