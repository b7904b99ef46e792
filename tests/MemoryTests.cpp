// Memory freed by one kind of object serves any other: phases of a program
// that each build and drop a different kind of data run under a limit on
// address space that one phase fits in, but not two. And under every limit,
// from the smallest that quorx starts under up, a program either completes
// or ends in order, and a program that completes under a limit completes
// under every larger one. Sanitizer builds cannot run under such a limit
// (see Subprocess.h), so these run in release builds.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/Reports.h"
#include "tests/support/Subprocess.h"

namespace {

// Every phase alone needs some 150 MB of address space (50 MB of it the
// stack, a quarter of the limit), so that all of them together would need
// three times as much.
constexpr long limitMegabytes = 200;

quorxtest::Outcome runUnderLimit(const std::vector<std::string>& args, const std::string& input) {
  quorxtest::Limits limits;
  limits.memoryMegabytes = limitMegabytes;
  return quorxtest::runQuorx(args, input, limits);
}

#if defined(QUORX_SANITIZE) || defined(QUORX_GC_STRESS)
#define SKIP_UNLESS_LIMIT_HOLDS() GTEST_SKIP() << "needs a release build under a limit on address space"
#else
#define SKIP_UNLESS_LIMIT_HOLDS() static_cast<void>(0)
#endif

// Instances, closures with their environments, instances whose fields
// outgrow them, strings too long for the small-object pages, and frames of
// a deep recursion: each about 70 MB.
TEST(MemoryReuse, PhasesOfDifferentKindsOfDataRunOneAfterAnother) {
  SKIP_UNLESS_LIMIT_HOLDS();
  std::string fields;
  for (int i = 1; i <= 40; ++i) fields += "  w.f" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  std::string locals;
  for (int i = 1; i <= 40; ++i) locals += "  var v" + std::to_string(i) + " = n;\n";
  std::string source =
      "class Node { init(next, value) { this.next = next; this.value = value; } }\n"
      "fun count(list) { var n = 0; while (list != nil) { n = n + 1; list = list.next; } return n; }\n"
      "var list = nil;\n"
      "for (var i = 0; i < 1000000; i = i + 1) list = Node(list, i);\n"
      "print count(list);\n"
      "list = nil;\n"
      "fun capture(next) { fun f() { return next; } return f; }\n"
      "var last = nil;\n"
      "for (var i = 0; i < 1000000; i = i + 1) last = capture(last);\n"
      "var n = 0;\n"
      "while (last != nil) { n = n + 1; last = last(); }\n"
      "print n;\n"
      "class Wide {}\n"
      "fun wide(next) {\n"
      "  var w = Wide();\n"
      "  w.next = next;\n" +
      fields +
      "  return w;\n"
      "}\n"
      "for (var i = 0; i < 70000; i = i + 1) list = wide(list);\n"
      "print count(list);\n"
      "list = nil;\n"
      "var piece = \"0123456789\";\n"
      "for (var i = 0; i < 6; i = i + 1) piece = piece + piece;\n"
      "for (var i = 0; i < 100000; i = i + 1) list = Node(list, piece + \"\");\n"
      "print count(list);\n"
      "list = nil;\n"
      "fun deep(n) {\n" +
      locals +
      "  if (n == 0) return 0;\n"
      "  return deep(n - 1) + 1;\n"
      "}\n"
      "print deep(100000);\n";
  quorxtest::Outcome outcome = runUnderLimit({quorxtest::writeTempFile(source)}, "");
  ASSERT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "1000000\n1000000\n70000\n100000\n100000\n");
  EXPECT_EQ(outcome.status, 0);
}

// A prompt line runs out of memory, the next drops what it built, and the
// lines after it make other kinds of objects.
TEST(MemoryReuse, ThePromptGoesOnOnceALineHasExhaustedMemoryAndTheDataIsDropped) {
  SKIP_UNLESS_LIMIT_HOLDS();
  std::string input =
      "class Node { init(next) { this.next = next; } }\n"
      "var list = nil; for (var i = 0; i < 5000000; i = i + 1) list = Node(list);\n"
      "list = nil;\n"
      "fun capture(next) { fun f() { return next; } return f; }\n"
      "var last = nil; for (var i = 0; i < 1000000; i = i + 1) last = capture(last);"
      " var n = 0; while (last != nil) { n = n + 1; last = last(); } print n;\n"
      "var piece = \"0123456789\"; for (var i = 0; i < 6; i = i + 1) piece = piece + piece;"
      " var s = nil; for (var i = 0; i < 100000; i = i + 1) s = Node(piece + \"\"); print s.next == piece;\n";
  quorxtest::Outcome outcome = runUnderLimit({}, input);
  ASSERT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.err, "Out of memory.\n[line 1]\n");
  EXPECT_EQ(outcome.out, "-> -> -> -> -> 1000000\n-> true\n-> ");
  EXPECT_EQ(outcome.status, 0);
}

// What a line that never ran put in the syntax arena (its text, tokens and
// trees) goes back: one too large for memory, then lines that each fit but
// have a syntax error at the end, ten times what the limit could keep.
TEST(MemoryReuse, LinesThatNeverRanLeaveNothingBehind) {
  SKIP_UNLESS_LIMIT_HOLDS();
  std::string huge;
  for (int i = 0; i < 2000000; ++i) huge += "print 1; ";
  std::string wrong;
  for (int i = 0; i < 20000; ++i) wrong += "print 1+1+1+1+1+1+1+1; ";
  wrong += "print ;";
  std::string input = huge + "\n";
  std::string expected = "-> Out of memory.\n";
  for (int i = 0; i < 10; ++i) {
    input += wrong + "\n";
    expected += "-> [line 1] Error at ';': Expect expression.\n";
  }
  input += "print \"next\";\n";
  expected += "-> next\n-> ";
  quorxtest::Limits limits;
  limits.memoryMegabytes = 100;
  limits.mergeStderr = true;
  quorxtest::Outcome outcome = quorxtest::runQuorx({}, input, limits);
  ASSERT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(outcome.status, 0);
}

// ---- Every limit ----

quorxtest::Outcome runScriptUnder(const std::string& script, long megabytes) {
  quorxtest::Limits limits;
  limits.memoryMegabytes = megabytes;
  limits.mergeStderr = true;
  limits.timeoutSeconds = 60;
  return quorxtest::runQuorx({script}, "", limits);
}

// Ending in order: what the program shows, cut short by the report of
// exhausted memory or of a stack too small for its recursion.
bool endsInOrder(const std::string& shown, const std::string& whole) {
  return quorxtest::isPrefixThen(shown, whole, [](const std::string& rest) {
    return quorxtest::isOutOfMemoryReport(rest) || quorxtest::isRuntimeErrorReport(rest, "Stack overflow.");
  });
}

struct Phases {
  const char* what;
  std::string source;
  std::string shows;
};
void PrintTo(const Phases& c, std::ostream* stream) { *stream << c.what; }

std::vector<Phases> phasedPrograms() {
  std::string fields;
  for (int i = 1; i <= 100; ++i) fields += "  w.f" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  return {
      {"instances, then recursion",
       "class Node { init(next) { this.next = next; } }\n"
       "var list = nil;\n"
       "for (var i = 0; i < 300000; i = i + 1) list = Node(list);\n"
       "print \"built\";\n"
       "var d = 0;\n"
       "fun f() { d = d + 1; if (d < 20000) f(); }\n"
       "f();\n"
       "print d;\n"
       "list = nil;\n"
       "fun deep(n) { if (n == 0) return 0; return deep(n - 1) + 1; }\n"
       "print deep(50000);\n",
       "built\n20000\n50000\n"},
      {"strings of 640 bytes, then small instances",
       "class Node { init(next, value) { this.next = next; this.value = value; } }\n"
       "var list = nil;\n"
       "var piece = \"0123456789\";\n"
       "for (var i = 0; i < 6; i = i + 1) piece = piece + piece;\n"
       "for (var i = 0; i < 30000; i = i + 1) list = Node(list, piece + \"\");\n"
       "print \"medium\";\n"
       "list = nil;\n"
       "for (var i = 0; i < 300000; i = i + 1) list = Node(list, i);\n"
       "print \"small\";\n",
       "medium\nsmall\n"},
      {"outgrown fields, then closures, then strings of 40 KB",
       "class W {}\n"
       "fun wide(next) {\n"
       "  var w = W();\n"
       "  w.next = next;\n" +
           fields +
           "  return w;\n"
           "}\n"
           "var list = nil;\n"
           "for (var i = 0; i < 8000; i = i + 1) list = wide(list);\n"
           "print \"wide\";\n"
           "list = nil;\n"
           "fun capture(next) { fun f() { return next; } return f; }\n"
           "var last = nil;\n"
           "for (var i = 0; i < 200000; i = i + 1) last = capture(last);\n"
           "var n = 0;\n"
           "while (last != nil) { n = n + 1; last = last(); }\n"
           "print n;\n"
           "var piece = \"0123456789\";\n"
           "for (var i = 0; i < 12; i = i + 1) piece = piece + piece;\n"
           "class Box { init(s, next) { this.s = s; this.next = next; } }\n"
           "var boxes = nil;\n"
           "for (var i = 0; i < 400; i = i + 1) boxes = Box(piece + \"\", boxes);\n"
           "print \"large\";\n",
       "wide\n200000\nlarge\n"},
  };
}

class UnderEveryLimit : public testing::TestWithParam<Phases> {};

// Limits from the smallest that a script starts under (below it the system
// cannot even start the executable) to well past what the program needs,
// about a seventh apart.
TEST_P(UnderEveryLimit, AProgramCompletesOrEndsInOrderAndMoreMemoryNeverRunsLess) {
  SKIP_UNLESS_LIMIT_HOLDS();
  const Phases& c = GetParam();
  std::string hello = quorxtest::writeTempFile("print \"hello\";\n");
  long smallest = 1;
  while (smallest < 64 && runScriptUnder(hello, smallest).out != "hello\n") ++smallest;
  ASSERT_LT(smallest, 64);
  std::string script = quorxtest::writeTempFile(c.source);
  long completedFrom = 0;
  for (long limit = smallest; limit <= 200; limit = std::max(limit + 1, limit * 8 / 7)) {
    SCOPED_TRACE("a limit of " + std::to_string(limit) + " MB");
    quorxtest::Outcome outcome = runScriptUnder(script, limit);
    ASSERT_FALSE(outcome.timedOut);
    ASSERT_EQ(outcome.signal, 0) << outcome.out;
    if (outcome.status == 0 && outcome.out == c.shows) {
      if (completedFrom == 0) completedFrom = limit;
      continue;
    }
    EXPECT_EQ(completedFrom, 0) << "completed under " << completedFrom << " MB, but not under more";
    EXPECT_EQ(outcome.status, 70);
    EXPECT_TRUE(endsInOrder(outcome.out, c.shows)) << outcome.out;
  }
  EXPECT_GT(completedFrom, 0) << "never completed";
  EXPECT_GT(completedFrom, smallest) << "needs more than the smallest limit, or it shows nothing";
}

INSTANTIATE_TEST_SUITE_P(MemoryLimits, UnderEveryLimit, testing::ValuesIn(phasedPrograms()));

}  // namespace
