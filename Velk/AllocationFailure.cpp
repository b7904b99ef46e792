/*
 * Makes allocations fail on purpose from a chosen one on, and replaces the global operator new and
 * delete so that C++ allocations take part. The state moves one way: armed, then failing once the
 * count reaches the chosen number, then recovered, after which injected() answers false for good.
 * Both allocation loops ask injected() on every turn before they try for storage, so a retry after
 * the new-handler is counted or refused as well.
 */
#include "Velk/AllocationFailure.h"

#ifdef QUORX_FAILING_ALLOCATIONS

#include <cstddef>
#include <cstdlib>
#include <new>

namespace velk {

namespace {

// The number of the allocation that fails first; 0 for none.
long failingAllocation() {
  const char* text = std::getenv("QUORX_FAIL_ALLOCATION");
  if (text == nullptr) return 0;
  char* end = nullptr;
  long number = std::strtol(text, &end, 10);
  // The text must be a positive decimal number up to its end: "12" gives 12, while "12x", "-3" and
  // an empty text give 0.
  return *end == '\0' && number > 0 ? number : 0;
}

bool armed = false;
bool failing = false;
bool recovered = false;
long counted = 0;

}  // namespace

bool AllocationFailure::injected() {
  // Until arm() is called nothing is counted and the environment is not read, so allocations made
  // before that do not shift the numbering.
  if (!armed || recovered) return false;
  static const long first = failingAllocation();
  if (first == 0) return false;
  // With first at 3, two calls return false and the third sets failing; from then on the count
  // stands still and every call returns true until recover().
  if (!failing && ++counted == first) failing = true;
  return failing;
}

void AllocationFailure::arm() { armed = true; }

void AllocationFailure::recover() {
  // Without a failure so far this does nothing, so one still to come is not cancelled.
  if (!failing) return;
  failing = false;
  recovered = true;
}

}  // namespace velk

// operator new fails like the rest: as the standard one does when malloc
// comes back empty, it asks the new-handler to make room and tries again,
// until the handler gives up by throwing.
namespace {

void* allocate(std::size_t bytes) {
  for (;;) {
    if (!velk::AllocationFailure::injected()) {
      // malloc(0) may return null, which would look like exhausted memory here, so an empty
      // request takes one byte.
      if (void* storage = std::malloc(bytes == 0 ? 1 : bytes)) return storage;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocateAligned(std::size_t bytes, std::align_val_t alignment) {
  for (;;) {
    if (!velk::AllocationFailure::injected()) {
      void* storage = nullptr;
      std::size_t align = static_cast<std::size_t>(alignment);
      // posix_memalign refuses an alignment below the size of a pointer: where that is 8, a
      // request for 4 is raised to 8.
      if (align < sizeof(void*)) align = sizeof(void*);
      if (::posix_memalign(&storage, align, bytes == 0 ? 1 : bytes) == 0) return storage;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return allocate(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return allocate(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new(std::size_t bytes, std::align_val_t alignment) { return allocateAligned(bytes, alignment); }
void* operator new[](std::size_t bytes, std::align_val_t alignment) { return allocateAligned(bytes, alignment); }
// Storage from malloc and from posix_memalign both goes back through free, so every form of delete
// can ignore the size and alignment it is given.
void operator delete(void* storage) noexcept { std::free(storage); }
void operator delete[](void* storage) noexcept { std::free(storage); }
void operator delete(void* storage, std::size_t) noexcept { std::free(storage); }
void operator delete[](void* storage, std::size_t) noexcept { std::free(storage); }
void operator delete(void* storage, std::align_val_t) noexcept { std::free(storage); }
void operator delete[](void* storage, std::align_val_t) noexcept { std::free(storage); }
void operator delete(void* storage, std::size_t, std::align_val_t) noexcept { std::free(storage); }
void operator delete[](void* storage, std::size_t, std::align_val_t) noexcept { std::free(storage); }

#endif
