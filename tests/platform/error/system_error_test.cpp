/*
 * Checks how a failed system call is reported: the message says what was attempted, its cause
 * holds the system's words, and the error code is attached to the outer error, where detail finds
 * it without walking the chain.
 */
#include "platform/error/system_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

TEST(SystemError, TheSystemsWordsFollowWhatWasDoneInEitherForm) {
  const Error e = io_error("cannot open /x", ENOENT);
  EXPECT_EQ(e.message(), "cannot open /x");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), std::strerror(ENOENT));
  const auto* code = e.detail<std::error_code>();
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(*code, std::error_code(ENOENT, std::system_category()));

  // The one-message forms read the same as the chain.
  EXPECT_EQ(errno_message("cannot open /x", ENOENT), error_string(e));
  EXPECT_EQ(error_code_message("cannot open /x", std::error_code(ENOENT, std::system_category())), error_string(e));
}

}  // namespace
}  // namespace platform
