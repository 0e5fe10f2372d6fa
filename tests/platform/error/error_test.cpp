/*
 * Checks how errors are chained, passed up and searched. Small functions returning Result fail on
 * demand, so TRY can be seen handing on the first failure or unwrapping the value. Context wraps
 * an error in a new outer one, and the printed text runs from the outermost message to the root
 * cause.
 */
#include "platform/error/error.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail(std::string("not a digit: ") + c);
  return c - '0';
}

Result<int> sum_two(char a, char b) {
  int x = TRY(parse_digit(a));
  int y = TRY(parse_digit(b));
  return x + y;
}

Result<void> check_positive(int v) {
  if (v <= 0) return fail("not positive");
  return {};
}

Result<int> checked(int v) {
  // With Result<void> there is no value to take, so TRY stands as a statement that only returns
  // early on failure.
  TRY(check_positive(v));
  return v;
}

TEST(Error, ChainReadsOutermostFirst) {
  Error inner("connection refused");
  Error mid = inner.context("GET u");
  Error outer = mid.context("minecraft login");
  EXPECT_EQ(error_string(outer), "minecraft login: GET u: connection refused");
  EXPECT_EQ(error_string(inner), "connection refused");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), "GET u");
  // Adding context leaves the original error as it was, without a cause.
  EXPECT_EQ(inner.cause(), nullptr);
}

TEST(Error, TryPropagatesFirstFailure) {
  EXPECT_EQ(sum_two('3', '4').value(), 7);
  auto r = sum_two('3', 'x');
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "not a digit: x");
  EXPECT_EQ(checked(5).value(), 5);
  EXPECT_EQ(error_string(checked(0).error()), "not positive");
}

TEST(Error, DetailIsFoundAlongTheChain) {
  struct Status {
    int code;
  };
  Error e = Error("HTTP 404").with_detail(Status{404}).context("fetch manifest");
  // detail looks at the outermost error alone, and the status sits one level down, under the added
  // context; find_detail walks the causes to reach it.
  EXPECT_EQ(e.detail<Status>(), nullptr);
  ASSERT_NE(e.find_detail<Status>(), nullptr);
  EXPECT_EQ(e.find_detail<Status>()->code, 404);
  EXPECT_EQ(e.find_detail<int>(), nullptr);
  EXPECT_EQ(error_string(e), "fetch manifest: HTTP 404");
}

}  // namespace
}  // namespace platform
