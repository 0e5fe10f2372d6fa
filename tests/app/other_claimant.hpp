// Another process that claims a folder, as another launcher on the same
// data folder does, for the tests of claims and of what they refuse.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/game_folders.hpp"

namespace tarnavel::app::testing {

// A process that claims `folder` for `kind` and holds it until it is let
// go, as another launcher does.
class OtherClaimant {
 public:
  OtherClaimant(const std::filesystem::path& folder, ClaimKind kind) {
    int ready[2], release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      auto claim = claim_game_folder(folder, kind);
      const char said = claim ? 'y' : 'n';
      (void)!::write(ready[1], &said, 1);
      char end;
      (void)!::read(release[0], &end, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char said = 0;
    EXPECT_EQ(::read(ready[0], &said, 1), 1);
    ::close(ready[0]);
    claimed = said == 'y';
  }
  ~OtherClaimant() {
    ::close(release_);
    ::waitpid(pid_, nullptr, 0);
  }
  OtherClaimant(const OtherClaimant&) = delete;
  OtherClaimant& operator=(const OtherClaimant&) = delete;

  bool claimed = false;

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

}  // namespace tarnavel::app::testing
