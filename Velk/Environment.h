#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>

#include "Velk/Symbol.h"
#include "Velk/Table.h"
#include "Velk/Token.h"
#include "Velk/Value.h"

namespace velk {

class Heap;

// One scope of variables at run time, linked to the scope that encloses it.
// A local scope keeps its variables in slots whose positions the resolver
// assigned, so a resolved variable is reached by following `enclosing` a
// known number of times and indexing, without looking at names. Only the
// global environment (no enclosing scope) binds its variables by name.
class Environment : public Obj {
 public:
  Environment(Environment* enclosing, std::uint32_t slotCount, bool immortal = false)
      : Obj(ObjKind::ENVIRONMENT, immortal), enclosing(enclosing), slotCount(slotCount) {
    // A collected environment outlives any frame, so it never encloses one.
    assert(immortal || enclosing == nullptr || !enclosing->isFrame());
    Value* values = slots();
    for (std::uint32_t i = 0; i < slotCount; ++i) new (&values[i]) Value();
  }

  static std::size_t sizeFor(std::uint32_t slotCount) { return sizeof(Environment) + slotCount * sizeof(Value); }

  Value* slots() { return reinterpret_cast<Value*>(this + 1); }

  // The environment that many enclosing links out; 0 gives this one.
  Environment* ancestor(std::int32_t distance) {
    Environment* environment = this;
    while (distance-- > 0) environment = environment->enclosing;
    return environment;
  }

  // The variable at a slot of an ancestor. Slots start out nil, so reading
  // one that nothing has bound yet gives nil, and writing one binds it.
  Value getAt(std::int32_t distance, std::int32_t slot) { return ancestor(distance)->slots()[slot]; }
  void assignAt(std::int32_t distance, std::int32_t slot, Value value) { ancestor(distance)->slots()[slot] = value; }

  // Binds a slot of this environment, replacing what it held.
  void define(std::int32_t slot, Value value) { slots()[slot] = value; }

  void trace(Heap& heap);

  // Whether it lives on the frame stack, which builds with assertions note
  // (see FrameStack), so that they can check that no heap object points at
  // one: a frame goes when its block or call ends. Elsewhere always false.
  bool isFrame() const {
#ifndef NDEBUG
    return frame_;
#else
    return false;
#endif
  }
  void markAsFrame() {
#ifndef NDEBUG
    frame_ = true;
#endif
  }

  Environment* const enclosing;
  const std::uint32_t slotCount;

 private:
#ifndef NDEBUG
  bool frame_ = false;
#endif
};

// The outermost environment: variables by name, for the whole process.
// Each variable lives in a cell of its own that never moves (cells come in
// blocks from the heap), and bindings are never removed, so a use may keep
// the cell it found (GlobalCache).
class GlobalEnvironment final : public Environment {
 public:
  // It lives as long as its interpreter, outside the collected heap.
  GlobalEnvironment() : Environment(nullptr, 0, true) {}

  // Binds the name here, replacing an earlier binding. May collect; the
  // value is kept alive meanwhile.
  void define(Heap& heap, const Token& blame, const Symbol* name, Value value);

  // The value bound to the token's name; raises "Undefined variable" when
  // the name is not bound.
  Value get(const Token& name, const Symbol* symbol) const { return *cell(name, symbol); }

  // Replaces the value bound to the name; raises when it is not bound, and
  // never creates a binding.
  void assign(const Token& name, const Symbol* symbol, Value value) { *cell(name, symbol) = value; }

  // The cell bound to the name; raises "Undefined variable" when there is none.
  Value* cell(const Token& name, const Symbol* symbol) const;

  void traceValues(Heap& heap) const;
  void release(Heap& heap);

 private:
  static constexpr std::size_t cellsPerBlock = 64;
  Value& cellAt(std::size_t number) const { return blocks_[number / cellsPerBlock][number % cellsPerBlock]; }

  Table index_;  // name to the number of its cell
  Value** blocks_ = nullptr;
  std::size_t blockCapacity_ = 0;
  std::size_t cellCount_ = 0;
};

}  // namespace velk
