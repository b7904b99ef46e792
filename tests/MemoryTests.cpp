// Memory freed by one kind of object serves any other: phases of a program
// that each build and drop a different kind of data run under a limit on
// address space that one phase fits in, but not two. Sanitizer builds cannot
// run under such a limit (see Subprocess.h), so these run in release builds.

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
