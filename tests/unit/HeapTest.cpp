// The collector: what roots keep, what it frees, that marking copes with
// long chains and wide objects and traces each object once, also when memory
// is running out, and that memory goes back to the system after a large
// drop.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Velk/Arena.h"
#include "Velk/Environment.h"
#include "Velk/Heap.h"
#include "Velk/Interpreter.h"
#include "Velk/MachineStack.h"
#include "Velk/Quor.h"
#include "Velk/String.h"
#include "Velk/VelkClass.h"
#include "Velk/VelkInstance.h"

namespace velk {
namespace {

const Token blame(TokenType::IDENTIFIER, "x", std::monostate{}, 1);

// Every chain of environments ends at a global one, which lives outside the
// heap; these tests make their local environments in front of this one.
GlobalEnvironment outermost;

Environment* makeEnvironment(Heap& heap, Environment* enclosing, std::uint32_t slots) {
  return heap.makeSized<Environment>(blame, Environment::sizeFor(slots), enclosing ? enclosing : &outermost, slots);
}

TEST(Heap, RootedTemporarySurvivesAndUnrootedGarbageGoes) {
  Heap heap;
  Environment* kept = makeEnvironment(heap, nullptr, 1);
  Rooted root(heap, Value::object(kept));
  makeEnvironment(heap, nullptr, 2);  // garbage
  ASSERT_EQ(heap.objectCount(), 2u);
  heap.collect();
  EXPECT_EQ(heap.objectCount(), 1u);
  // The survivor is intact and usable.
  kept->define(0, Value::number(7));
  EXPECT_EQ(kept->getAt(0, 0).asNumber(), 7);
}

TEST(Heap, ValuesReachableFromARootSurvive) {
  Heap heap;
  Rooted root(heap, Value::object(makeEnvironment(heap, nullptr, 1)));
  auto* outer = static_cast<Environment*>(root.get().asObject());
  root.set(Value::object(makeEnvironment(heap, outer, 1)));  // the outer one is reached only through the inner
  heap.collect();
  EXPECT_EQ(heap.objectCount(), 2u);  // the inner one reaches the outer one
}

TEST(Heap, CyclesAreFreedOnceUnreachable) {
  Heap heap;
  {
    Environment* a = makeEnvironment(heap, nullptr, 1);
    Rooted keepA(heap, Value::object(a));
    Environment* b = makeEnvironment(heap, a, 1);
    a->define(0, Value::object(b));  // a -> b -> a
    heap.collect();
    EXPECT_EQ(heap.objectCount(), 2u);
  }
  heap.collect();
  EXPECT_EQ(heap.objectCount(), 0u);
  EXPECT_EQ(heap.bytesInUse(), 0u);
}

TEST(Heap, RootedValuesKeepEveryEntryAlsoWhenSpilled) {
  Heap heap;
  RootedValues values(heap);
  for (int i = 0; i < 40; ++i) values.push(Value::object(makeEnvironment(heap, nullptr, 0)), blame);
  makeEnvironment(heap, nullptr, 0);  // garbage
  heap.collect();
  EXPECT_EQ(heap.objectCount(), 40u);
  for (Value value : values.span()) EXPECT_TRUE(value.is(ObjKind::ENVIRONMENT));
}

TEST(Heap, LongChainsAreMarkedWithoutDeepRecursion) {
#ifdef QUORX_GC_STRESS
  GTEST_SKIP() << "a collection at each of a million allocations takes too long";
#endif
  Heap heap;
  Rooted head(heap, Value::nil());
  Environment* previous = nullptr;
  for (int i = 0; i < 1000000; ++i) {
    previous = makeEnvironment(heap, previous, 0);
    head.set(Value::object(previous));
  }
  heap.collect();
  EXPECT_EQ(heap.objectCount(), 1000000u);
  head.set(Value::nil());
  heap.collect();
  EXPECT_EQ(heap.objectCount(), 0u);
}

// Marking traces each object it marks once, however wide: the work list
// runs through the objects themselves and never runs out of room.
TEST(Heap, WideObjectsAreMarkedAndEachTracedOnce) {
#ifdef QUORX_GC_STRESS
  GTEST_SKIP() << "too many allocations for the stress collector";
#endif
  Heap heap;
  constexpr std::uint32_t width = 5000;
  Rooted root(heap, Value::object(makeEnvironment(heap, nullptr, width)));
  auto* wide = static_cast<Environment*>(root.get().asObject());
  for (std::uint32_t i = 0; i < width; ++i) {
    Environment* child = makeEnvironment(heap, nullptr, 1);
    wide->define(static_cast<std::int32_t>(i), Value::object(child));
    child->define(0, Value::object(makeEnvironment(heap, nullptr, 0)));
  }
  std::size_t tracedBefore = heap.objectsTraced();
  heap.collect();
  EXPECT_EQ(heap.objectCount(), 1 + 2 * width);
  EXPECT_EQ(heap.objectsTraced() - tracedBefore, 1 + 2 * width);
  for (std::uint32_t i = 0; i < width; ++i) {
    auto* child = static_cast<Environment*>(wide->getAt(0, static_cast<std::int32_t>(i)).asObject());
    ASSERT_TRUE(child->getAt(0, 0).is(ObjKind::ENVIRONMENT));
  }
  root.set(Value::nil());
  heap.collect();
  EXPECT_EQ(heap.objectCount(), 0u);
}

// Objects of every size give their memory back once dropped: small ones
// through their pages, larger ones through their mappings.
TEST(Heap, AfterALargeDropACollectionGivesTheMemoryBack) {
#ifdef QUORX_GC_STRESS
  GTEST_SKIP() << "the stress build takes every object from malloc";
#endif
  std::vector<std::uint32_t> sizes = {1, 200};
#ifndef QUORX_SANITIZE
  sizes.push_back(6000);  // sanitizer builds take large objects from malloc
#endif
  for (std::uint32_t slots : sizes) {
    Heap heap;
    Rooted head(heap, Value::nil());
    Environment* previous = nullptr;
    std::size_t count = (std::size_t{24} << 20) / Environment::sizeFor(slots);
    for (std::size_t i = 0; i < count; ++i) {
      previous = makeEnvironment(heap, previous, slots);
      head.set(Value::object(previous));
    }
    heap.collect();
    std::size_t held = heap.heldBytes();
    EXPECT_GE(held, std::size_t{20} << 20) << slots << " slots";
    head.set(Value::nil());
    heap.collect();
    EXPECT_LE(heap.heldBytes(), std::size_t{8} << 20) << slots << " slots, of " << held;
  }
}

TEST(Heap, InstancesAndClassesAreTracedThroughTheirTables) {
  Interpreter interpreter;
  Heap& heap = interpreter.heap;
  const Symbol* field = Arena::syntax().intern("field");
  auto* klass = heap.make<VelkClass>(blame, "C", nullptr, interpreter.initSymbol);
  Rooted keepClass(heap, Value::object(klass));
  auto* instance = VelkInstance::make(heap, klass, blame);
  Rooted keepInstance(heap, Value::object(instance));
  std::uint32_t hint = 0;
  instance->set(interpreter, blame, field, Value::object(makeEnvironment(heap, nullptr, 0)), hint);
  std::size_t before = heap.objectCount();
  heap.collect();
  EXPECT_EQ(heap.objectCount(), before);
  Value* stored = instance->field(field, hint);
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->is(ObjKind::ENVIRONMENT));
}

// The work of marking, counted over a program that fills all the memory a
// limit on address space leaves it with instances of 1,100 fields each,
// until it runs out: a collection near the limit traces each object it
// marks once, as every other does. The program runs in a child process,
// which alone has the limit.
struct MarkingWork {
  std::size_t collections;
  std::size_t traced;
  std::size_t survived;
  bool ranOut;
};

int fillMemory(void* result) {
  auto* work = static_cast<MarkingWork*>(result);
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * 4096 + (rlim_t{96} << 20);
  if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) return 1;
  std::string source = "class L {}\nclass N {}\nvar head = nil;\nwhile (true) {\n  var n = N();\n  n.next = head;\n";
  for (int i = 0; i < 1100; ++i) source += "  n.f" + std::to_string(i) + " = L();\n";
  source += "  head = n;\n}\n";
  Quor::run(Arena::syntax().keep(std::move(source)));
  Heap& heap = Quor::sharedInterpreter().heap;
  *work = {heap.collections(), heap.objectsTraced(), heap.objectsSurvived(), Quor::runtimeErrorReported};
  return 0;
}

TEST(Heap, MarkingTracesEachObjectOnceAlsoAsMemoryRunsOut) {
#ifdef QUORX_SANITIZE
  GTEST_SKIP() << "sanitizer builds cannot run under a limit on address space";
#endif
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDERR_FILENO);
    ::alarm(120);
    MarkingWork work{};
    int status = 1;
    if (!MachineStack::run(fillMemory, &work, status) || status != 0) ::_exit(1);
    ssize_t written = ::write(channel[1], &work, sizeof work);
    ::_exit(written == sizeof work ? 0 : 1);
  }
  ::close(channel[1]);
  MarkingWork work{};
  ssize_t got = ::read(channel[0], &work, sizeof work);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof work));
  EXPECT_TRUE(work.ranOut);
  EXPECT_GT(work.collections, 5u);
  EXPECT_GT(work.survived, 500000u);
  // Strings are marked without being traced, so traced objects never
  // outnumber those that survived.
  EXPECT_LE(work.traced, work.survived) << work.collections << " collections";
}

}  // namespace
}  // namespace velk
