#include "Velk/MachineStack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

#include "Velk/AllocationFailure.h"

#if defined(QUORX_SANITIZE) && !defined(QUORX_FUZZ)
// Before each step of unwinding, AddressSanitizer cleans its marks on the
// stack, and on a stack deeper than 64 MB it refuses and prints a warning.
// Stack frames are not instrumented in these builds (see CMakeLists.txt), so
// there is nothing to clean and the step is skipped altogether.
extern "C" void __asan_handle_no_return() {}
#endif

namespace velk {

namespace {

struct Job {
  int (*work)(void*);
  void* argument;
  int result;
};

void* runJob(void* job) {
  auto* j = static_cast<Job*>(job);
  j->result = j->work(j->argument);
  return nullptr;
}

// The lowest part of the stack is never mapped for use, so that running
// past its end faults at once.
constexpr std::size_t guardSize = 64 * 1024;

// Runs the job on a stack of this size; false when the stack or its thread
// cannot be had.
bool runOn(std::size_t size, Job& job, std::uintptr_t& low, std::size_t& usable) {
  if (AllocationFailure::injected()) return false;
  // Address space only; pages are committed as the stack grows.
  void* base =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return false;
  bool ran = false;
  if (::mprotect(base, guardSize, PROT_NONE) == 0) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, base, size);
    low = reinterpret_cast<std::uintptr_t>(base) + guardSize;
    usable = size - guardSize;
    pthread_t thread;
    if (pthread_create(&thread, &attributes, runJob, &job) == 0) {
      pthread_join(thread, nullptr);
      ran = true;
    }
    pthread_attr_destroy(&attributes);
  }
  ::munmap(base, size);
  return ran;
}

}  // namespace

// The size is ample for the deepest recursion allowed (200,000 calls of a
// few hundred bytes each) but no larger: a run-time error unwinds the whole
// stack in use, and unwinding a stack filled by nested expressions in every
// call takes about a second per 20 MB. The depth limits of every stage
// follow the size (see Interpreter, Parser and Resolver), so a larger limit
// on address space never lets less run.
std::size_t MachineStack::sizeFor(std::size_t addressSpaceLimit) {
  std::size_t size = std::min(largest, addressSpaceLimit / 4);
  size &= ~(guardSize - 1);
  return std::max(size, smallest);
}

bool MachineStack::run(int (*work)(void*), void* argument, int& result) {
  Job job{work, argument, 0};
  rlimit space{};
  std::size_t limit = SIZE_MAX;
  if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) limit = space.rlim_cur;
  // Smaller stacks are tried when the address space left will not hold the
  // first: a process may start with some of it used.
  for (std::size_t size = sizeFor(limit); size >= smallest; size /= 2) {
    if (runOn(size, job, low_, size_)) {
      result = job.result;
      return true;
    }
  }
  low_ = 0;
  size_ = 0;
  return false;
}

}  // namespace velk
