// Inputs built to break an interpreter: nesting a million deep, endless
// recursion, chains of a million classes or instances, memory running out,
// huge scripts. Each must end in an orderly report with the right status.
// They are generated here because they are too big to keep as fixtures.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Subprocess.h"

namespace {

using quorxtest::Outcome;

std::string repeat(const std::string& piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

Outcome runScript(const std::string& source, quorxtest::Limits limits = {}) {
  return quorxtest::runQuorx({quorxtest::writeTempFile(source)}, "", limits);
}

void expectOutcome(const Outcome& outcome, const std::string& out, const std::string& err, int status) {
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_EQ(outcome.signal, 0) << outcome.err.substr(0, 2000);
  EXPECT_EQ(outcome.out, out);
  EXPECT_EQ(outcome.err, err);
  EXPECT_EQ(outcome.status, status);
}

constexpr std::size_t million = 1000000;

// ---- Nesting: the parser and the resolver stop at their limit ----

TEST(HostileInput, AMillionNestedParentheses) {
  expectOutcome(runScript("print " + repeat("(", million) + "1" + repeat(")", million) + ";"), "",
                "[line 1] Error at '(': Too much nesting.\n", 65);
}

TEST(HostileInput, AMillionNestedBlocks) {
  expectOutcome(runScript(repeat("{", million) + repeat("}", million)), "",
                "[line 1] Error at '{': Too much nesting.\n", 65);
}

TEST(HostileInput, AMillionMinusSigns) {
  expectOutcome(runScript("print " + repeat("-", million) + "1;"), "", "[line 1] Error at '-': Too much nesting.\n",
                65);
}

TEST(HostileInput, AMillionAdditionsInARow) {
  expectOutcome(runScript("print 1" + repeat(" + 1", million) + ";"), "", "[line 1] Error at '+': Too much nesting.\n",
                65);
}

TEST(HostileInput, AMillionCallsInAChain) {
  expectOutcome(runScript("fun f() { return f; }\nf" + repeat("()", million) + ";"), "",
                "[line 2] Error at ')': Too much nesting.\n", 65);
}

TEST(HostileInput, AMillionPropertyReadsInAChain) {
  expectOutcome(runScript("class A {}\nvar a = A();\na.b = a;\nprint a" + repeat(".b", million) + ";"), "",
                "[line 4] Error at 'b': Too much nesting.\n", 65);
}

// ---- Deep recursion at run time ----

TEST(HostileInput, AFunctionRecursingForever) {
  expectOutcome(runScript("fun f() { f(); }\nf();"), "", "Stack overflow.\n[line 1]\n", 70);
}

TEST(HostileInput, MutualRecursionThroughMethods) {
  expectOutcome(runScript("class A { ping(b) { return b.pong(this); } }\n"
                          "class B { pong(a) { return a.ping(this); } }\n"
                          "print A().ping(B());"),
                "", "Stack overflow.\n[line 2]\n", 70);
}

// Nesting close to the parser's limit inside every call of a recursion: the
// parentheses cost nothing at run time, the minus signs a level each, so
// that recursion ends early in an orderly report.
TEST(HostileInput, DeepParenthesesInsideEveryCallOfARecursion) {
#ifdef QUORX_GC_STRESS
  GTEST_SKIP() << "too slow for the stress collector";
#endif
  expectOutcome(runScript("fun f(n) { if (n == 0) return 0; return " + repeat("(", 9000) + "f(n - 1) + 1" +
                          repeat(")", 9000) + "; }\nprint f(100000);\n"),
                "100000\n", "", 0);
}

TEST(HostileInput, DeepMinusSignsInsideEveryCallOfARecursion) {
  expectOutcome(
      runScript("fun f(n) { if (n == 0) return 0; return " + repeat("- ", 9000) + "f(n - 1); }\nprint f(100000);\n"),
      "", "Stack overflow.\n[line 1]\n", 70);
}

// ---- Frames larger than a chunk of the frame stack ----

// A function of forty thousand locals, called at the bottom of recursions
// of different depths, so that its frame falls at different places among
// the chunks of the frame stack, and these are made, reused and dropped.
TEST(HostileInput, AFrameOfFortyThousandLocalsAtDifferentDepths) {
  std::string big = "fun big(n) {\n";
  for (int i = 0; i < 40000; ++i) big += "  var v" + std::to_string(i) + " = n + " + std::to_string(i) + ";\n";
  big += "  return v0 + v39999;\n}\n";
  expectOutcome(runScript(big + "fun down(n, k) { if (n == 0) return big(k); return down(n - 1, k); }\n"
                                "for (var i = 0; i < 6; i = i + 1) print down(i * 3000, i);\n"
                                "print big(1) + down(9000, 1);\n"),
                "39999\n40001\n40003\n40005\n40007\n40009\n80002\n", "", 0);
}

// ---- Long chains of objects ----

TEST(HostileInput, AMillionClassesInASuperclassChain) {
#ifdef QUORX_GC_STRESS
  GTEST_SKIP() << "a million classes are too many for the stress collector";
#endif
  expectOutcome(runScript("class Root { hello() { return \"hello from the root\"; } }\n"
                          "var last = Root;\n"
                          "for (var i = 0; i < 1000000; i = i + 1) {\n"
                          "  class Next < last {}\n"
                          "  last = Next;\n"
                          "}\n"
                          "print last().hello();\n"),
                "hello from the root\n", "", 0);
}

TEST(HostileInput, AMillionInstancesInAListMadeAndDropped) {
#ifdef QUORX_GC_STRESS
  GTEST_SKIP() << "a million instances are too many for the stress collector";
#endif
  expectOutcome(runScript("class Node { init(next) { this.next = next; } }\n"
                          "for (var round = 0; round < 3; round = round + 1) {\n"
                          "  var list = nil;\n"
                          "  for (var i = 0; i < 1000000; i = i + 1) list = Node(list);\n"
                          "  var count = 0;\n"
                          "  while (list != nil) { count = count + 1; list = list.next; }\n"
                          "  print count;\n"
                          "}\n"),
                "1000000\n1000000\n1000000\n", "", 0);
}

// ---- Garbage in cycles is reclaimed ----

// A million rounds each leave a closure that captures its own environment,
// an instance that holds itself and its bound method, and a class whose
// superclass is the previous round's (chains of up to a hundred), all
// unreachable: some 200 MB if kept, while the limit allows far less.
TEST(HostileInput, AMillionGarbageCyclesRunInBoundedMemory) {
#ifdef QUORX_GC_STRESS
  GTEST_SKIP() << "a million rounds are too many for the stress collector";
#endif
  quorxtest::Limits limits;
  limits.memoryMegabytes = 160;
  expectOutcome(runScript("class Base { m() { return this; } }\n"
                          "var last = Base;\n"
                          "var length = 0;\n"
                          "for (var i = 0; i < 1000000; i = i + 1) {\n"
                          "  fun self() { return self; }\n"
                          "  class Next < last {}\n"
                          "  var o = Next();\n"
                          "  o.me = o;\n"
                          "  o.bound = o.m;\n"
                          "  last = Next;\n"
                          "  length = length + 1;\n"
                          "  if (length == 100) { last = Base; length = 0; }\n"
                          "}\n"
                          "print length;\n",
                          limits),
                "0\n", "", 0);
}

// ---- Memory running out ----

TEST(HostileInput, AStringDoubledUntilMemoryRunsOut) {
  quorxtest::Limits limits;
  limits.memoryMegabytes = 1024;
  expectOutcome(runScript("var s = \"ab\";\nwhile (true) s = s + s;\n", limits), "", "Out of memory.\n[line 2]\n", 70);
}

// ---- Huge scripts ----

TEST(HostileInput, AHundredMegabyteStringLiteral) {
  std::string literal = repeat("0123456789", 10 * million);
  expectOutcome(runScript("var s = \"" + literal + "\";\nprint s == \"\" + s;\n"), "true\n", "", 0);
}

TEST(HostileInput, TenMillionTokens) {
#ifdef QUORX_GC_STRESS
  GTEST_SKIP() << "too slow for the stress collector";
#endif
  // Each line is five tokens; two million lines and the end of input.
  expectOutcome(runScript("var a = 0;\n" + repeat("a = a+1;\n", 2 * million) + "print a;\n"), "2000000\n", "", 0);
}

}  // namespace
