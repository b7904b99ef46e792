// What only a real process shows: standard input that cannot be read or is
// not ready, and standard output and standard error that cannot be written.

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/Subprocess.h"

namespace {

using quorxtest::Limits;
using quorxtest::Outcome;

TEST(Prompt, AFailedReadOfStandardInputEndsWithStatusOne) {
  Limits options;
  options.stdinPath = "/";  // a directory opens, but reading it fails
  Outcome outcome = quorxtest::runQuorx({}, "", options);
  ASSERT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "-> ");
  EXPECT_EQ(outcome.err, "Could not read standard input: Is a directory.\n");
}

// ---- Standard output that cannot be written ends the run with status 1 ----

// How quorx is started: on a script, at the prompt, with too many arguments
// (the usage line), or on a script that does not exist.
enum class Mode { SCRIPT, PROMPT, USAGE, MISSING };

// A run whose standard output fails; a program that went on after the failed
// write would print more errors, or never end.
struct BrokenOutput {
  const char* what;
  Mode mode;
  std::string program;  // the script, or the prompt's input
  bool closed;          // standard output not open, rather than /dev/full
};
void PrintTo(const BrokenOutput& c, std::ostream* stream) { *stream << c.what; }

Outcome runWith(Mode mode, const std::string& program, const Limits& limits) {
  switch (mode) {
    case Mode::SCRIPT: return quorxtest::runQuorx({quorxtest::writeTempFile(program)}, "", limits);
    case Mode::PROMPT: return quorxtest::runQuorx({}, program, limits);
    case Mode::USAGE: return quorxtest::runQuorx({"one", "two"}, "", limits);
    case Mode::MISSING: return quorxtest::runQuorx({"/nonexistent/script.velk"}, "", limits);
  }
  return {};
}

const std::string longLine = "var s = \"ab\"; for (var i = 0; i < 13; i = i + 1) s = s + s; print s;\n";

const BrokenOutput brokenOutputs[] = {
    {"the first print stops the script", Mode::SCRIPT, "print \"one\";\nnil + 1;\n", false},
    {"an endless loop of prints ends", Mode::SCRIPT, "var i = 0;\nwhile (true) { print i; i = i + 1; }\n", false},
    {"a print deep in calls skips the rest of every call", Mode::SCRIPT,
     "fun down(n) {\n  if (n == 0) print \"bottom\"; else down(n - 1);\n  nil + 1;\n}\ndown(5000);\n", false},
    {"a line too long to be joined with its line feed", Mode::SCRIPT, longLine + "nil + 1;\n", false},
    {"the prompt itself", Mode::PROMPT, "nil + 1;\nprint 2;\n", false},
    {"the usage line", Mode::USAGE, "", false},
    {"a script with standard output closed", Mode::SCRIPT, "print \"one\";\nnil + 1;\n", true},
    {"the prompt with standard output closed", Mode::PROMPT, "nil + 1;\n", true},
};

class StandardOutputFails : public testing::TestWithParam<BrokenOutput> {};

TEST_P(StandardOutputFails, WithOneLineAndStatusOne) {
  const BrokenOutput& c = GetParam();
  Limits limits;
  limits.timeoutSeconds = 60;
  if (c.closed) {
    limits.closeStdout = true;
  } else {
    limits.stdoutPath = "/dev/full";
  }
  Outcome outcome = runWith(c.mode, c.program, limits);
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.err, c.closed ? "Could not write standard output: Bad file descriptor.\n"
                                  : "Could not write standard output: No space left on device.\n");
  EXPECT_EQ(outcome.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Process, StandardOutputFails, testing::ValuesIn(brokenOutputs));

// ---- A reader that goes away: SIGPIPE as it stands, or a failed write ----

struct ClosedPipe {
  const char* what;
  Mode mode;
  std::string program;
  bool ignoreSigpipe;
};
void PrintTo(const ClosedPipe& c, std::ostream* stream) { *stream << c.what; }

const ClosedPipe closedPipes[] = {
    {"a script ends by SIGPIPE", Mode::SCRIPT, "print \"first\";\nwhile (true) print \"more\";\n", false},
    {"the prompt ends by SIGPIPE", Mode::PROMPT, "print \"first\";\nwhile (true) print \"more\";\n", false},
    {"a script ignoring SIGPIPE fails", Mode::SCRIPT, "print \"first\";\nwhile (true) print \"more\";\n", true},
    {"the prompt ignoring SIGPIPE fails", Mode::PROMPT, "print \"first\";\nwhile (true) print \"more\";\n", true},
};

class ReaderGoesAway : public testing::TestWithParam<ClosedPipe> {};

TEST_P(ReaderGoesAway, AndTheRunEnds) {
  const ClosedPipe& c = GetParam();
  Limits limits;
  limits.timeoutSeconds = 60;
  limits.closeStdoutAfter = 1;
  limits.ignoreSigpipe = c.ignoreSigpipe;
  Outcome outcome = runWith(c.mode, c.program, limits);
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.out.substr(0, 1), c.mode == Mode::PROMPT ? "-" : "f");
  if (c.ignoreSigpipe) {
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.err, "Could not write standard output: Broken pipe.\n");
    EXPECT_EQ(outcome.status, 1);
  } else {
    EXPECT_EQ(outcome.signal, SIGPIPE);
    EXPECT_EQ(outcome.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Process, ReaderGoesAway, testing::ValuesIn(closedPipes));

// A full pipe that was made non-blocking is waited for, as a blocking one
// would be; none of the output is lost.
TEST(StandardOutput, ThatIsFullAndNonBlockingIsWaitedFor) {
  const std::string line = std::string(70, 'x');
  Limits limits;
  limits.slowNonBlockingStdout = true;
  Outcome outcome = quorxtest::runQuorx(
      {quorxtest::writeTempFile("for (var i = 0; i < 20000; i = i + 1) print \"" + line + "\";\n")}, "", limits);
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += line + "\n";
  EXPECT_EQ(outcome.out.size(), expected.size());
  EXPECT_TRUE(outcome.out == expected);
}

// ---- Standard error that cannot be written changes no status ----

struct LostErrors {
  const char* what;
  Mode mode;
  std::string program;  // the script, or the prompt's input
  std::string out;      // what reaches standard output
  bool outFull;         // standard output is /dev/full as well
  int status;
};
void PrintTo(const LostErrors& c, std::ostream* stream) { *stream << c.what; }

const LostErrors lostErrors[] = {
    {"a clean run", Mode::SCRIPT, "print \"ok\";\n", "ok\n", false, 0},
    {"a static error", Mode::SCRIPT, "print \"before\";\nprint 1 +;\n", "", false, 65},
    {"a run-time error", Mode::SCRIPT, "print \"before\";\nnil + 1;\nprint \"after\";\n", "before\n", false, 70},
    {"an unreadable script", Mode::MISSING, "", "", false, 1},
    {"the prompt goes on after errors", Mode::PROMPT, "print 1 +;\nnil + 1;\nprint 3;\n", "-> -> -> 3\n-> ", false, 0},
    {"standard output fails too", Mode::SCRIPT, "print \"ok\";\n", "", true, 1},
};

class StandardErrorFails : public testing::TestWithParam<LostErrors> {};

TEST_P(StandardErrorFails, AndTheStatusStands) {
  const LostErrors& c = GetParam();
  Limits limits;
  limits.stderrPath = "/dev/full";
  if (c.outFull) limits.stdoutPath = "/dev/full";
  Outcome outcome = runWith(c.mode, c.program, limits);
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Process, StandardErrorFails, testing::ValuesIn(lostErrors));

// ---- Streams in states a caller may leave them in ----

enum class StreamState {
  LATE_NON_BLOCKING_INPUT,  // standard input non-blocking, each line arriving late
  NO_ERROR_READER,          // standard error a pipe whose reader has gone
  OUTPUT_TAKES_NOTHING,     // every write to standard output returns 0
};

struct UnusualStream {
  const char* what;
  StreamState state;
  Mode mode;
  std::string program;  // the script, or the prompt's input
  std::string out;
  std::string err;  // what reaches standard error, when it has a reader
  int status;
};
void PrintTo(const UnusualStream& c, std::ostream* stream) { *stream << c.what; }

const UnusualStream unusualStreams[] = {
    {"the prompt waits for input that is not there yet", StreamState::LATE_NON_BLOCKING_INPUT, Mode::PROMPT,
     "var a = 1;\nprint a + 1;\nprint nil + 1;\nprint \"end\";\n", "-> -> 2\n-> -> end\n-> ",
     "Operands must be two numbers or two strings.\n[line 1]\n", 0},
    {"a run-time error nobody reads keeps its status", StreamState::NO_ERROR_READER, Mode::SCRIPT,
     "print \"before\";\nprint nil + 1;\nprint \"after\";\n", "before\n", "", 70},
    {"a static error nobody reads keeps its status", StreamState::NO_ERROR_READER, Mode::SCRIPT, "print 1 +;\n", "", "",
     65},
    {"the prompt goes on past errors nobody reads", StreamState::NO_ERROR_READER, Mode::PROMPT,
     "print 1;\nprint nil + 1;\nprint 1 +;\nprint 3;\n", "-> 1\n-> -> -> 3\n-> ", "", 0},
    {"output that takes nothing ends a script", StreamState::OUTPUT_TAKES_NOTHING, Mode::SCRIPT, "print 1;\nprint 2;\n",
     "", "Could not write standard output: Input/output error.\n", 1},
    {"output that takes nothing ends the prompt", StreamState::OUTPUT_TAKES_NOTHING, Mode::PROMPT, "print 1;\n", "",
     "Could not write standard output: Input/output error.\n", 1},
};

class UnusualStreams : public testing::TestWithParam<UnusualStream> {};

TEST_P(UnusualStreams, AreHandledAsUsersExpect) {
  const UnusualStream& c = GetParam();
  Limits limits;
  limits.timeoutSeconds = 60;
  switch (c.state) {
    case StreamState::LATE_NON_BLOCKING_INPUT: limits.nonBlockingStdinLineDelayMs = 150; break;
    case StreamState::NO_ERROR_READER: limits.stderrReaderGone = true; break;
    case StreamState::OUTPUT_TAKES_NOTHING: limits.stdoutWritesNothing = true; break;
  }
  Outcome outcome = runWith(c.mode, c.program, limits);
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(outcome.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Process, UnusualStreams, testing::ValuesIn(unusualStreams));

}  // namespace
