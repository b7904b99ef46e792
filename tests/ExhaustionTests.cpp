// Memory that runs out at any allocation ends in order. A test build of
// quorx (the sanitizer build) makes the Nth allocation fail, and every one
// after it until the failure is reported (QUORX_FAIL_ALLOCATION=N; see
// Velk/AllocationFailure.h); each program here runs with N = 1, 2, ...
// through the last allocation it makes. Every run must show the whole
// correct output, or a prefix of it and "Out of memory." with status 70;
// at the prompt, the lines after the failed one run as they would have.
// Never a signal, an abort, a sanitizer report or a leak: any of those
// shows in the output or the status.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/Reports.h"
#include "tests/support/Subprocess.h"

namespace {

using quorxtest::Outcome;

// A prompt line: its text, what it shows (standard output and standard
// error as they interleave), and the earlier lines whose definitions it
// uses, counted from 0.
struct Line {
  std::string text;
  std::string shown;
  std::vector<int> needs;
};

struct Program {
  const char* name;
  std::string script;       // run as a file, unless the program has lines
  std::string scriptShows;  // what the script shows
  int scriptStatus;         // and the status it ends with
  std::vector<Line> lines;  // run at the prompt
};
void PrintTo(const Program& program, std::ostream* stream) { *stream << program.name; }

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

std::string numbered(const std::string& before, const std::string& after, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += before + std::to_string(i) + after + std::to_string(i) + ";";
  return text;
}

// Objects of every kind: instances with inline and outgrown fields,
// classes with a superclass, closures over heap environments, bound
// methods, strings in pages of every size and in mappings of their own,
// frames over several chunks, more globals than a block of cells, and
// arguments that spill out of their inline room.
Program everyKindOfObject() {
  std::string source =
      "class Node {\n"
      "  init(value, next) { this.value = value; this.next = next; }\n"
      "  sum() { if (this.next == nil) return this.value; return this.value + this.next.sum(); }\n"
      "}\n"
      "class Wide < Node {\n"
      "  init(value, next) { this.value = value; this.next = next;" +
      numbered(" this.f", " = ", 40) +
      " }\n"
      "}\n"
      "fun counter() { var count = 0; fun next() { count = count + 1; return count; } return next; }\n"
      "fun spill(a, b, c, d, e, f, g, h, i, j) { fun keep() { return a; } return keep() + j; }\n"
      "fun deep(n) { " +
      numbered(" var v", " = n; var w", 10) + " if (n == 0) return v9; return deep(n - 1) + 1; }\n";
  for (int i = 0; i < 70; ++i) source += "var g" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  source +=
      "var list = nil;\n"
      "for (var i = 0; i < 30; i = i + 1) list = Node(i, list);\n"
      "print list.sum();\n"
      "var wide = Wide(100, list);\n"
      "print wide.sum();\n"
      "print wide.f39 + g69;\n"
      "var next = counter();\n"
      "next(); next();\n"
      "print next();\n"
      "print spill(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);\n"
      "var bound = wide.sum;\n"
      "print bound();\n"
      "var text = \"ab\";\n"
      "for (var i = 0; i < 15; i = i + 1) text = text + text;\n"
      "print text == \"\" + text;\n"
      "var medium = \"0123456789\";\n"
      "for (var i = 0; i < 6; i = i + 1) medium = medium + medium;\n"
      "print medium + \"!\" == medium + \"!\";\n"
      "print deep(2000);\n"
      "print clock() > 0;\n"
      "print \"done\";\n";
  return {"every kind of object", source, "435\n535\n108\n3\n11\n535\ntrue\ntrue\n2000\ntrue\ndone\n", 0, {}};
}

// Static errors of the resolver, reported while memory runs out.
Program staticErrors() {
  return {"static errors",
          "fun f() { return this; }\n"
          "class A { init() { return 1; } }\n"
          "{ var a = a; }\n"
          "print \"never\";\n",
          "[line 1] Error at 'this': Can't use 'this' outside of a class.\n"
          "[line 2] Error at 'return': Can't return a value from an initializer.\n"
          "[line 3] Error at 'a': Can't read local variable in its own initializer.\n",
          65,
          {}};
}

// A session: definitions that later lines use, a static and a run-time
// error, objects made and dropped, and a line longer than one read.
Program session() {
  std::string big = repeat("x", 100000);
  return {"a prompt session",
          "",
          "",
          0,
          {
              {"class Pair { init(a, b) { this.a = a; this.b = b; } swap() { return Pair(this.b, this.a); } }", "", {}},
              {"var p = Pair(1, 2); print p.swap().a;", "2\n", {0}},
              {"print 1 +;", "[line 1] Error at ';': Expect expression.\n", {}},
              {"print nil + 1;", "Operands must be two numbers or two strings.\n[line 1]\n", {}},
              {"fun make(n) { var l = nil; for (var i = 0; i < n; i = i + 1) l = Pair(i, l); return l; } "
               "print make(40).a;",
               "39\n",
               {0}},
              {"var text = \"x\"; for (var i = 0; i < 12; i = i + 1) text = text + text; print text == text + \"\";",
               "true\n",
               {}},
              {"print p.a;", "1\n", {0, 1}},
              {"var big = \"" + big + "\"; print big == big + \"\";", "true\n", {}},
              {"print \"done\";", "done\n", {}},
          }};
}

const Program programs[] = {everyKindOfObject(), staticErrors(), session()};

using quorxtest::isOutOfMemoryReport;
using quorxtest::isPrefixThen;

// One run-time error report, of any message.
bool isRuntimeErrorReport(const std::string& text) { return quorxtest::isRuntimeErrorReport(text); }

Outcome runFailingAt(const Program& program, long failing) {
  quorxtest::Limits limits;
  limits.timeoutSeconds = 60;
  limits.mergeStderr = true;
  if (failing > 0) limits.environment.push_back("QUORX_FAIL_ALLOCATION=" + std::to_string(failing));
  if (program.lines.empty()) return quorxtest::runQuorx({quorxtest::writeTempFile(program.script)}, "", limits);
  std::string input;
  for (const Line& line : program.lines) input += line.text + "\n";
  return quorxtest::runQuorx({}, input, limits);
}

// Checks a run's outcome; sets `completed` when no allocation failed.
void checkScript(const Program& program, const Outcome& outcome, bool& completed) {
  completed = outcome.status == program.scriptStatus && outcome.out == program.scriptShows;
  if (completed) return;
  EXPECT_EQ(outcome.status, 70) << outcome.out;
  EXPECT_TRUE(isPrefixThen(outcome.out, program.scriptShows, isOutOfMemoryReport)) << outcome.out;
}

void checkPrompt(const Program& program, const Outcome& outcome, bool& completed) {
  completed = false;
  if (outcome.status == 70) {  // memory ran out before the first prompt
    EXPECT_EQ(outcome.out, "Out of memory.\n");
    return;
  }
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  // What each line showed, after its prompt.
  std::vector<std::string> shown;
  const std::string prompt = "-> ";
  ASSERT_EQ(outcome.out.compare(0, prompt.size(), prompt), 0) << outcome.out;
  for (std::size_t at = prompt.size();;) {
    std::size_t next = outcome.out.find(prompt, at);
    shown.push_back(outcome.out.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + prompt.size();
  }
  ASSERT_EQ(shown.size(), program.lines.size() + 1) << outcome.out;
  EXPECT_EQ(shown.back(), "");
  int failed = -1;
  std::vector<bool> missing(program.lines.size(), false);
  for (std::size_t i = 0; i < program.lines.size(); ++i) {
    const Line& line = program.lines[i];
    bool lacks = false;
    for (int need : line.needs) lacks = lacks || missing[static_cast<std::size_t>(need)];
    if (shown[i] == line.shown) continue;
    missing[i] = true;
    if (failed < 0 && !lacks) {
      // The line that ran out of memory: what it showed until then.
      failed = static_cast<int>(i);
      EXPECT_TRUE(isPrefixThen(shown[i], line.shown, isOutOfMemoryReport)) << "line " << i << ": " << shown[i];
    } else {
      // A line that uses what a failed line did not define fails in its turn.
      EXPECT_TRUE(lacks) << "line " << i << ": " << shown[i];
      EXPECT_TRUE(isPrefixThen(shown[i], line.shown, isRuntimeErrorReport)) << "line " << i << ": " << shown[i];
    }
  }
  completed = failed < 0;
}

bool check(const Program& program, const Outcome& outcome) {
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.signal, 0) << outcome.out;
  bool completed = false;
  if (program.lines.empty()) {
    checkScript(program, outcome, completed);
  } else {
    checkPrompt(program, outcome, completed);
  }
  return completed;
}

#ifdef QUORX_FAILING_ALLOCATIONS
#define SKIP_UNLESS_ALLOCATIONS_CAN_FAIL() static_cast<void>(0)
#else
#define SKIP_UNLESS_ALLOCATIONS_CAN_FAIL() GTEST_SKIP() << "needs the build whose allocations can be made to fail"
#endif

// The allocations are tried in shards, so that they run side by side.
constexpr long shardSize = 100;
constexpr int shards = 16;

class Exhaustion : public testing::TestWithParam<std::tuple<Program, int>> {};

TEST_P(Exhaustion, AtEachAllocationEndsInOrder) {
  SKIP_UNLESS_ALLOCATIONS_CAN_FAIL();
  const auto& [program, shard] = GetParam();
  for (long failing = shard * shardSize + 1; failing <= (shard + 1) * shardSize; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing) + " fails");
    bool completed = check(program, runFailingAt(program, failing));
    if (testing::Test::HasFailure() || completed) break;  // past the last allocation
  }
}

INSTANTIATE_TEST_SUITE_P(Sweep, Exhaustion, testing::Combine(testing::ValuesIn(programs), testing::Range(0, shards)));

class ExhaustionSweep : public testing::TestWithParam<Program> {};

// Without a failure each program shows what the sweep expects, and makes
// fewer allocations than the shards cover.
TEST_P(ExhaustionSweep, CoversEveryAllocation) {
  SKIP_UNLESS_ALLOCATIONS_CAN_FAIL();
  const Program& program = GetParam();
  EXPECT_TRUE(check(program, runFailingAt(program, 0)));
  EXPECT_TRUE(check(program, runFailingAt(program, shards * shardSize + 1)))
      << "more allocations than the shards cover: add shards";
}

INSTANTIATE_TEST_SUITE_P(Sweep, ExhaustionSweep, testing::ValuesIn(programs));

}  // namespace
