#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <utility>

#include "Velk/PageAllocator.h"
#include "Velk/Token.h"
#include "Velk/Value.h"

namespace velk {

// How values stay alive: the rooting contract.
//
// A collection can start at any allocation: making an object (make,
// makeSized, allocateObject), storage an object owns (allocateBytes: table
// entries, outgrown fields, spilled argument lists, global cells) and the
// frame stack's chunks (allocateUncounted). It frees every object that no
// root reaches. The roots are:
//
// - Rooted and RootedValues: C++ locals that hold values while evaluation
//   goes on. Each links itself into the heap's chain of RootNodes when it is
//   made and unlinks itself when it goes, also while an error unwinds.
// - What the owner's root marker marks (Interpreter::markRoots): the
//   global environment with its cells, every live frame environment, and
//   the current environment.
// - Frame environments (FrameStack) are not collected: they are born marked,
//   live until their block or call ends, and are traced as roots. No
//   collected object ever points at one (builds with assertions check it
//   where closures and environments are made).
// - Objects that live for the whole process are born marked and never
//   traced or freed: string literals, the native clock, the global
//   environment (whose cells the root marker traces).
//
// Who roots what across a call that may allocate:
// - A value read from a variable, a field or a slot is reachable through it
//   for as long as nothing can store over it. Anything else (what an
//   evaluation or a call returns, an object just made) is reachable from
//   nothing, and whoever holds it roots it before the next allocation that
//   it must survive.
// - The caller keeps alive what it passes: a callee may rely on its
//   callable, its arguments and the object it works on staying alive for
//   the whole call. Where a function relies on this, it says so.
// - A callee roots what it makes while it still needs it, and a value it
//   was given to store (a field's value, a table entry, a global) until it
//   is stored.
// - Nothing collects between allocateObject() and link(): a new object is
//   on no list yet (builds with assertions check it).

// A run of values that the collector must treat as live: C++ locals that
// hold values while evaluation goes on. Nodes form a chain through the C++
// stack, innermost first (see Rooted and RootedValues).
struct RootNode {
  RootNode* prev;
  const Value* values;
  std::size_t count;
};

// The collector's heap: a precise mark-and-sweep collector. Every object it
// makes is linked into one list; a collection marks what the roots reach
// (see above), using a work list rather than recursion, and frees the rest.
// The work list runs through the marked objects themselves (Obj::grayNext),
// so marking needs no memory and traces each object once, however little
// memory is left.
//
// Memory: every object and all the storage objects own come from the
// PageAllocator, which maps it from the system, so that what one size frees
// serves any other. After each collection the free memory the program may
// need before the next one is kept, and the rest goes back to the system.
// The stress build takes everything from malloc instead, so that the
// sanitizer's quarantine sees each use after free.
class Heap {
 public:
  using RootMarker = void (*)(Heap& heap, void* context);

  Heap();
  ~Heap();
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // Makes an object of class T in `bytes` bytes (at least sizeof(T), for
  // objects with trailing storage); may collect first. Failing memory raises
  // "Out of memory." at `blame`.
  template <class T, class... Args>
  T* makeSized(const Token& blame, std::size_t bytes, Args&&... args) {
    void* storage = allocateObject(bytes, blame);
    T* object = new (storage) T(std::forward<Args>(args)...);
    link(object);
    return object;
  }
  template <class T, class... Args>
  T* make(const Token& blame, Args&&... args) {
    return makeSized<T>(blame, sizeof(T), std::forward<Args>(args)...);
  }

  // Raw storage for a new object; no collection may happen until link(),
  // as nothing would trace the object yet. Inline for the common case: no
  // collection due and a free slot of the size at hand.
  void* allocateObject(std::size_t bytes, const Token& blame) {
#if !defined(QUORX_GC_STRESS) && !defined(QUORX_FUZZ) && !defined(QUORX_FAILING_ALLOCATIONS)
    if (allocated_ + bytes <= threshold_) [[likely]] {
      if (void* storage = takeStorage(bytes)) [[likely]] {
        allocated_ += bytes;
        noteUnlinked(true);
        return storage;
      }
    }
#endif
    void* storage = allocate(bytes, blame);
    noteUnlinked(true);
    return storage;
  }
  void link(Obj* object) {
    noteUnlinked(false);
    object->next = objects_;
    objects_ = object;
    ++objectCount_;
  }

  // Storage that an object owns besides itself (a table's entries), counted
  // towards the next collection; may collect first.
  void* allocateBytes(std::size_t bytes, const Token& blame);
  void freeBytes(void* storage, std::size_t bytes);

  // Storage that no collection could ever free (the frame stack), and so
  // not counted towards the next collection; taken like any other: it may
  // collect (in the stress build always), and "Out of memory." comes only
  // after a collection and every free byte given back did not make room.
  void* allocateUncounted(std::size_t bytes, const Token& blame);
  void freeUncounted(void* storage, std::size_t bytes) { giveStorage(storage, bytes); }

  void collect();

  // Collects, then gives every free page back to the system, and malloc's
  // free memory too: what memory outside the heap asks for once it has run
  // out. The caller roots what it still needs, as for any allocation.
  void reclaim();

  // Gives free memory back to the system without collecting (safe anywhere,
  // as nothing live moves or goes), after a collection when `collectFirst`
  // says that nothing unrooted is in use. True when anything was freed.
  bool giveBack(bool collectFirst);

  void mark(Value value) {
    if (value.isObject()) mark(value.asObject());
  }
  void mark(Obj* object) {
    if (!object->marked) {
      object->marked = true;
      // A string refers to nothing, so it needs no tracing.
      if (object->kind != ObjKind::STRING) {
        object->setGrayNext(gray_);
        gray_ = object;
      }
    }
  }

  void setRootMarker(RootMarker marker, void* context) {
    rootMarker_ = marker;
    rootContext_ = context;
  }

  RootNode* roots = nullptr;

  std::size_t bytesInUse() const { return allocated_; }
  std::size_t objectCount() const { return objectCount_; }
  std::size_t collections() const { return collections_; }
  // Bytes held from the system for objects and their storage.
  std::size_t heldBytes() const { return pages_.heldBytes(); }
  // The work of marking, summed over every collection: the objects traced
  // from the work list, and the objects that survived.
  std::size_t objectsTraced() const { return objectsTraced_; }
  std::size_t objectsSurvived() const { return objectsSurvived_; }

 private:
  // Where storage comes from: the pages, but for the stress build, and for
  // large objects in the other sanitizer builds: the sanitizer's address
  // space is too vast for a limit of the system's, and a test's limit on
  // one allocation holds only for what its malloc gives.
#if defined(QUORX_GC_STRESS)
  static constexpr std::size_t largestFromPages = 0;
#elif defined(QUORX_SANITIZE)
  static constexpr std::size_t largestFromPages = PageAllocator::largestInPage;
#else
  static constexpr std::size_t largestFromPages = SIZE_MAX;
#endif

  // Storage of any size without collecting; null when memory is exhausted.
  void* takeStorage(std::size_t bytes) {
    if (bytes <= largestFromPages) [[likely]]
      return pages_.allocate(bytes);
    return std::malloc(bytes);
  }
  void giveStorage(void* storage, std::size_t bytes) {
    if (bytes <= largestFromPages) [[likely]] {
      pages_.release(storage, bytes);
      return;
    }
    std::free(storage);
  }
  // takeStorage(), unless a test build makes this allocation fail.
  void* tryStorage(std::size_t bytes);

  void* allocate(std::size_t bytes, const Token& blame);
  void markRoots();
  void traceAll();
  void trace(Obj* object);
  void sweep();
  std::size_t release(Obj* object);

  PageAllocator pages_;
  Obj* objects_ = nullptr;
  std::size_t objectCount_ = 0;
  std::size_t allocated_ = 0;
  std::size_t threshold_;
  std::size_t collections_ = 0;
#ifdef QUORX_FUZZ
  std::size_t fuzzAllocated_ = 0;  // every byte allocated for the current input
#endif
  // The objects marked and not yet traced, linked through their headers.
  Obj* gray_ = nullptr;
  std::size_t objectsTraced_ = 0;
  std::size_t objectsSurvived_ = 0;
  RootMarker rootMarker_ = nullptr;
  void* rootContext_ = nullptr;

  // Builds with assertions check that an object is linked before anything
  // else is made or collected.
  void noteUnlinked([[maybe_unused]] bool made) {
#ifndef NDEBUG
    assert(unlinked_ != made);
    unlinked_ = made;
#endif
  }
#ifndef NDEBUG
  bool unlinked_ = false;
#endif
};

// The root chain links objects on the C++ stack into the heap; each one
// unlinks itself when it goes, which the compiler cannot see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

// Keeps one value alive while a C++ local holds it:
//   Rooted left(heap, evaluate(expr.left));
// Lives on the C++ stack; construction links it into the heap's roots and
// destruction (also during unwinding) unlinks it.
class Rooted : private RootNode {
 public:
  Rooted(Heap& heap, Value value) : RootNode{heap.roots, &value_, 1}, heap_(heap), value_(value) { heap.roots = this; }
  ~Rooted() { heap_.roots = prev; }
  Rooted(const Rooted&) = delete;
  Rooted& operator=(const Rooted&) = delete;

  Value get() const { return value_; }
  void set(Value value) { value_ = value; }

 private:
  Heap& heap_;
  Value value_;
};

// Keeps a growing list of values alive (a call's arguments). Short lists sit
// in the object itself; longer ones move to the heap.
class RootedValues : private RootNode {
 public:
  explicit RootedValues(Heap& heap)
      : RootNode{heap.roots, reinterpret_cast<Value*>(inline_), 0},
        heap_(heap),
        data_(reinterpret_cast<Value*>(inline_)) {
    heap.roots = this;
  }
  ~RootedValues() {
    heap_.roots = prev;
    if (data_ != reinterpret_cast<Value*>(inline_)) release();
  }
  RootedValues(const RootedValues&) = delete;
  RootedValues& operator=(const RootedValues&) = delete;

  void push(Value value, const Token& blame) {
    if (count == capacity_) grow(value, blame);
    data_[count++] = value;
  }
  std::span<const Value> span() const { return {values, count}; }
  std::size_t size() const { return count; }

 private:
  static constexpr std::size_t inlineCapacity = 8;
  void grow(Value pending, const Token& blame);
  void release();

  Heap& heap_;
  // Only the first `count` values are ever read, so the storage starts raw.
  alignas(Value) unsigned char inline_[inlineCapacity * sizeof(Value)];
  Value* data_;
  std::size_t capacity_ = inlineCapacity;
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace velk
