#include "Velk/Heap.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Velk/AllocationFailure.h"
#include "Velk/Environment.h"
#include "Velk/RuntimeError.h"
#include "Velk/String.h"
#include "Velk/VelkClass.h"
#include "Velk/VelkFunction.h"
#include "Velk/VelkInstance.h"

namespace velk {

namespace {

// The first collection waits for this much; later ones for twice what
// survived the last, so the cost of collecting stays in proportion to the
// work of allocating. The floor is small enough that a program with little
// live data sweeps its garbage while it is still in the processor's cache:
// at 1 MB, a string-heavy program spent a fifth of its time on sweep misses.
constexpr std::size_t firstThreshold = std::size_t{1} << 18;
constexpr std::size_t growthFactor = 2;

#ifdef QUORX_FUZZ
constexpr std::size_t fuzzHeapBudget = std::size_t{64} << 20;
constexpr std::size_t fuzzAllocationBudget = std::size_t{512} << 20;
#endif

#ifdef QUORX_GC_STRESS
constexpr bool stress = true;
#else
constexpr bool stress = false;
#endif

// Empty pages always kept for reuse, whatever the heap's size: a program
// with little live data still spreads it over pages of many sizes.
constexpr std::size_t retainedPages = std::size_t{4} << 20;

[[noreturn]] void outOfMemory(const Token& blame) { throw RuntimeError(blame, "Out of memory."); }

}  // namespace

Heap::Heap() : threshold_(firstThreshold) {}

// Ends the object and gives back its storage; the caller does the counting.
// Inline, as the sweep runs it for every object it frees.
[[gnu::always_inline]] inline std::size_t Heap::release(Obj* object) {
  std::size_t bytes = 0;
  void* storage = object;
  switch (object->kind) {
    case ObjKind::STRING: bytes = String::sizeFor(static_cast<String*>(object)->length()); break;
    case ObjKind::ENVIRONMENT: bytes = Environment::sizeFor(static_cast<Environment*>(object)->slotCount); break;
    case ObjKind::FUNCTION: {
      auto* function = static_cast<VelkFunction*>(object);
      bytes = sizeof(VelkFunction);
      storage = function;
      function->~VelkFunction();
      break;
    }
    case ObjKind::CLASS: {
      auto* klass = static_cast<VelkClass*>(object);
      bytes = sizeof(VelkClass);
      klass->methods.release(*this);
      storage = klass;
      klass->~VelkClass();
      break;
    }
    case ObjKind::INSTANCE: {
      auto* instance = static_cast<VelkInstance*>(object);
      bytes = instance->size();
      instance->release(*this);
      instance->~VelkInstance();
      break;
    }
    case ObjKind::NATIVE: break;  // natives are never made on the heap
  }
  giveStorage(storage, bytes);
  return bytes;
}

Heap::~Heap() {
  while (objects_ != nullptr) {
    Obj* next = objects_->next;
    release(objects_);
    objects_ = next;
  }
}

void* Heap::tryStorage(std::size_t bytes) {
  if (AllocationFailure::injected()) return nullptr;
  return takeStorage(bytes);
}

void* Heap::allocate(std::size_t bytes, const Token& blame) {
#ifdef QUORX_FUZZ
  // A fuzzing build treats a large heap as exhausted memory, and stops an
  // input that has allocated a lot in all (joining ever longer strings).
  if (bytes > fuzzHeapBudget || allocated_ > fuzzHeapBudget - bytes) {
    collect();
    if (bytes > fuzzHeapBudget || allocated_ > fuzzHeapBudget - bytes) outOfMemory(blame);
  }
  fuzzAllocated_ += bytes;
  if (fuzzAllocated_ > fuzzAllocationBudget) throw RuntimeError(blame, "Work limit reached.");
#endif
  bool collected = stress || allocated_ + bytes > threshold_;
  if (collected) collect();
  void* storage = tryStorage(bytes);
  if (storage == nullptr && !collected) {
    // Garbage may be all that stands in the way: its pages serve any size.
    collect();
    storage = tryStorage(bytes);
  }
  if (storage == nullptr) {
    // A large object needs memory that pages of small ones may be holding.
    giveBack(false);
    storage = tryStorage(bytes);
    if (storage == nullptr) outOfMemory(blame);
  }
  allocated_ += bytes;
  return storage;
}

void* Heap::allocateBytes(std::size_t bytes, const Token& blame) { return allocate(bytes, blame); }

void* Heap::allocateUncounted(std::size_t bytes, const Token& blame) {
  if (stress) collect();
  void* storage = tryStorage(bytes);
  if (storage == nullptr) {
    reclaim();
    storage = tryStorage(bytes);
    if (storage == nullptr) outOfMemory(blame);
  }
  return storage;
}

void Heap::freeBytes(void* storage, std::size_t bytes) {
  giveStorage(storage, bytes);
  allocated_ -= bytes;
}

void Heap::collect() {
  assert(!unlinked_);
  ++collections_;
  markRoots();
  traceAll();
  sweep();
  threshold_ = std::max(firstThreshold, allocated_ * growthFactor);
  // Free memory enough for what may be allocated before the next collection
  // stays; after a large drop the rest goes back, so that memory follows what
  // is live. A pool only a little over that is left alone, or a program
  // allocating at a steady rate would map and unmap pages at every
  // collection.
  std::size_t keep = std::max(retainedPages, threshold_ - allocated_);
  if (pages_.pooledBytes() > keep + keep / 2) pages_.trim(keep);
}

void Heap::reclaim() {
  collect();
  giveBack(false);
}

bool Heap::giveBack(bool collectFirst) {
  std::size_t before = allocated_;
  if (collectFirst) collect();
  bool freed = allocated_ < before;
  if (pages_.trim(0) > 0) freed = true;
  // What memory outside the heap freed (syntax trees, token lists) may
  // serve what is asked for now.
  ::malloc_trim(0);
  return freed;
}

void Heap::markRoots() {
  for (RootNode* node = roots; node != nullptr; node = node->prev) {
    for (std::size_t i = 0; i < node->count; ++i) mark(node->values[i]);
  }
  if (rootMarker_ != nullptr) rootMarker_(*this, rootContext_);
}

// Every object on the work list was put there by mark() as it was marked,
// which happens once a collection, so each is traced once: the work is in
// proportion to what is live.
void Heap::traceAll() {
  std::size_t traced = 0;
  while (Obj* object = gray_) {
    gray_ = object->grayNext();
    trace(object);
    ++traced;
  }
  objectsTraced_ += traced;
}

void Heap::trace(Obj* object) {
  switch (object->kind) {
    case ObjKind::STRING:
    case ObjKind::NATIVE: break;
    case ObjKind::ENVIRONMENT: static_cast<Environment*>(object)->trace(*this); break;
    case ObjKind::FUNCTION: mark(static_cast<VelkFunction*>(object)->closure); break;
    case ObjKind::CLASS: {
      auto* klass = static_cast<VelkClass*>(object);
      if (klass->superclass != nullptr) mark(klass->superclass);
      klass->methods.trace(*this);
      break;
    }
    case ObjKind::INSTANCE: static_cast<VelkInstance*>(object)->trace(*this); break;
  }
}

void Heap::sweep() {
  Obj** link = &objects_;
  // What is freed is counted once at the end.
  std::size_t freedBytes = 0;
  std::size_t freed = 0;
  while (Obj* object = *link) {
    // Fetch the next object while this one is dealt with: the list runs
    // through memory touched long ago.
    __builtin_prefetch(object->next);
    if (object->marked) {
      object->marked = false;
      link = &object->next;
    } else {
      *link = object->next;
      freedBytes += release(object);
      ++freed;
    }
  }
  allocated_ -= freedBytes;
  objectCount_ -= freed;
  objectsSurvived_ += objectCount_;
}

void RootedValues::grow(Value pending, const Token& blame) {
  std::size_t capacity = capacity_ * 2;
  Value* grown;
  {
    Rooted keep(heap_, pending);
    grown = static_cast<Value*>(heap_.allocateBytes(capacity * sizeof(Value), blame));
  }
  std::memcpy(static_cast<void*>(grown), data_, count * sizeof(Value));
  release();
  data_ = grown;
  values = grown;
  capacity_ = capacity;
}

void RootedValues::release() {
  if (data_ != reinterpret_cast<Value*>(inline_)) heap_.freeBytes(data_, capacity_ * sizeof(Value));
}

}  // namespace velk
