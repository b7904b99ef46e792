#pragma once

#include <cstdint>

#include "Velk/Token.h"
#include "Velk/Value.h"

namespace velk {

// What is noted in syntax-tree nodes after parsing: what the resolver tells
// the interpreter (where a name lives, where a declaration binds, how a
// scope's environment is laid out) and what the interpreter caches (a
// global's cell, a method found). Each lives in the node it concerns, so
// finding it costs no lookup; the parser makes the nodes with them empty.

// Where a variable use, assignment or `this` finds its variable: its entry
// in the table of resolved distances, which the nodes hold themselves.
struct LocalsEntry {
  // Scopes between the use and the scope that declares the name; -1 when the
  // node has no entry, so the name is global.
  std::int32_t distance = -1;
  // Environments followed at run time. A scope that declares nothing gets no
  // environment of its own, so this can be less than the distance.
  std::int32_t hops = 0;
  // The variable's position in the environment that holds it.
  std::int32_t slot = 0;

  bool found() const { return distance >= 0; }
};

// The cell of a global variable, once a use has found it; it is valid only
// for the global environment that owns the cell.
struct GlobalCache {
  const void* owner = nullptr;
  Value* cell = nullptr;
};

class VelkFunction;

// The method a property read last found, and the class it was found for.
// Classes never change, so the answer holds for as long as the class lives;
// classes are told apart by an id that is never reused, not by address.
struct MethodCache {
  std::uint64_t classId = 0;
  VelkFunction* method = nullptr;
};

// Where a declaration (variable, function, class) binds its name: a position
// in the current environment, or -1 for the global environment, by name.
struct DeclarationSlot {
  std::int32_t slot = -1;
};

// The environment a block or function body runs in: how many variables its
// scope declares (none: no environment is made), whether a closure can
// capture it (its code declares a function or class), and a token to blame
// should making it run out of memory.
struct ScopeLayout {
  std::int32_t slotCount = 0;
  bool captured = false;
  const Token* blame = nullptr;

  // Whether the environment can live in a frame (see FrameStack): nothing
  // declared in the scope can capture it.
  bool fitsInFrame() const { return !captured; }
};

}  // namespace velk
