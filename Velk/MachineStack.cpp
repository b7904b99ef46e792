#include "Velk/MachineStack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>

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

constexpr std::size_t guardSize = 64 * 1024;

}  // namespace

int MachineStack::run(int (*work)(void*), void* argument) {
  Job job{work, argument, 0};
  // Reserve address space only; pages are committed as the stack grows.
  // The size is ample for the deepest recursion allowed (200,000 calls of
  // a few hundred bytes each) but no larger: a run-time error unwinds the
  // whole stack in use, and unwinding a stack filled by nested expressions
  // in every call takes about a second per 20 MB. Under a limit on address
  // space the stack takes at most a quarter of it, leaving the rest to the
  // heap, and the smallest size when even that is too much.
#ifdef QUORX_SANITIZE
  constexpr std::size_t sizes[] = {std::size_t{1} << 30, std::size_t{256} << 20, std::size_t{64} << 20};
#else
  constexpr std::size_t sizes[] = {std::size_t{256} << 20, std::size_t{64} << 20};
#endif
  rlimit space{};
  std::size_t share = SIZE_MAX;
  if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) share = space.rlim_cur / 4;
  for (std::size_t size : sizes) {
    if (size > share && size != sizes[std::size(sizes) - 1]) continue;
    void* base =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) continue;
    ::mprotect(base, guardSize, PROT_NONE);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, base, size);
    pthread_t thread;
    low_ = reinterpret_cast<std::uintptr_t>(base) + guardSize;
    size_ = size - guardSize;
    bool started = pthread_create(&thread, &attributes, runJob, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (started) {
      pthread_join(thread, nullptr);
      ::munmap(base, size);
      return job.result;
    }
    ::munmap(base, size);
  }
  // No large stack to be had: work on this thread's own, within its limit.
  rlimit limit{};
  std::size_t available = 8 << 20;
  if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    available = limit.rlim_cur;
  }
  auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  size_ = available - (available / 8);
  low_ = here - size_;
  return work(argument);
}

}  // namespace velk
