#include "Velk/Heap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

[[noreturn]] void outOfMemory(const Token& blame) { throw RuntimeError(blame, "Out of memory."); }

}  // namespace

Heap::Heap() : threshold_(firstThreshold) {}

// Ends the object and gives back its storage; the caller does the counting.
// Inline, as the sweep runs it for every object it frees.
[[gnu::always_inline]] inline std::size_t Heap::release(Obj* object) {
  std::size_t bytes = 0;
  void* storage = object;
  switch (object->kind) {
    case ObjKind::STRING:
      bytes = String::sizeFor(static_cast<String*>(object)->length());
      break;
    case ObjKind::ENVIRONMENT:
      bytes = Environment::sizeFor(static_cast<Environment*>(object)->slotCount);
      break;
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
    case ObjKind::NATIVE:
      break;  // natives are never made on the heap
  }
  storage_.release(storage, bytes);
  return bytes;
}

Heap::~Heap() {
  while (objects_ != nullptr) {
    Obj* next = objects_->next;
    release(objects_);
    objects_ = next;
  }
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
  if (stress || allocated_ + bytes > threshold_) collect();
  void* storage = storage_.allocate(bytes);
  if (storage == nullptr) {
    // Garbage may be all that stands in the way.
    collect();
    storage = storage_.allocate(bytes);
    if (storage == nullptr) outOfMemory(blame);
  }
  allocated_ += bytes;
  return storage;
}

void* Heap::allocateObjectSlowly(std::size_t bytes, const Token& blame) {
  void* storage = allocate(bytes, blame);
  // Marking must never allocate, so the work list always has room for every
  // object there is.
  if (objectCount_ + 1 > gray_.capacity()) {
    try {
      gray_.reserve(std::max<std::size_t>(1024, (objectCount_ + 1) * 2));
    } catch (const std::bad_alloc&) {
      storage_.release(storage, bytes);
      allocated_ -= bytes;
      outOfMemory(blame);
    }
  }
  return storage;
}

void* Heap::allocateBytes(std::size_t bytes, const Token& blame) { return allocate(bytes, blame); }

void Heap::freeBytes(void* storage, std::size_t bytes) {
  storage_.release(storage, bytes);
  allocated_ -= bytes;
}

void Heap::collect() {
  ++collections_;
  markRoots();
  traceAll();
  sweep();
  threshold_ = std::max(firstThreshold, allocated_ * growthFactor);
}

void Heap::markRoots() {
  for (RootNode* node = roots; node != nullptr; node = node->prev) {
    for (std::size_t i = 0; i < node->count; ++i) mark(node->values[i]);
  }
  if (rootMarker_ != nullptr) rootMarker_(*this, rootContext_);
}

void Heap::traceAll() {
  while (!gray_.empty()) {
    Obj* object = gray_.back();
    gray_.pop_back();
    trace(object);
  }
}

void Heap::trace(Obj* object) {
  switch (object->kind) {
    case ObjKind::STRING:
    case ObjKind::NATIVE:
      break;
    case ObjKind::ENVIRONMENT:
      static_cast<Environment*>(object)->trace(*this);
      break;
    case ObjKind::FUNCTION:
      mark(static_cast<VelkFunction*>(object)->closure);
      break;
    case ObjKind::CLASS: {
      auto* klass = static_cast<VelkClass*>(object);
      if (klass->superclass != nullptr) mark(klass->superclass);
      klass->methods.trace(*this);
      break;
    }
    case ObjKind::INSTANCE:
      static_cast<VelkInstance*>(object)->trace(*this);
      break;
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
