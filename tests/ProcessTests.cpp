// What only a real process shows: standard input that cannot be read.

#include <gtest/gtest.h>

#include "tests/support/Subprocess.h"

namespace {

TEST(Prompt, AFailedReadOfStandardInputEndsWithStatusOne) {
  quorxtest::Limits options;
  options.stdinPath = "/";  // a directory opens, but reading it fails
  quorxtest::Outcome outcome = quorxtest::runQuorx({}, "", options);
  ASSERT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "-> ");
  EXPECT_EQ(outcome.err, "Could not read standard input: Is a directory.\n");
}

}  // namespace
