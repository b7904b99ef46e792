#pragma once

#include <span>
#include <string>

#include "Velk/Token.h"
#include "Velk/Value.h"

namespace velk {

class Interpreter;

// Every value that can be called: functions and methods (VelkFunction), the
// native clock (Interpreter::NativeClock) and classes (VelkClass).
class QuorCallable : public Obj {
 public:
  virtual std::string toString() const = 0;
  // The number of arguments a call must pass.
  virtual int arity() const = 0;
  // Runs the callable with exactly arity() arguments. `paren` closes the
  // call's argument list; memory that runs out while calling is blamed on it.
  // The caller keeps the callable and the arguments alive for the whole
  // call: they may be reachable from nothing else.
  virtual Value call(Interpreter& interpreter, std::span<const Value> arguments, const Token& paren) = 0;

  // The callable a value refers to, or null when it refers to none.
  static QuorCallable* from(Value value) {
    if (!value.isObject()) return nullptr;
    Obj* object = value.asObject();
    switch (object->kind) {
      case ObjKind::FUNCTION:
      case ObjKind::NATIVE:
      case ObjKind::CLASS: return static_cast<QuorCallable*>(object);
      default: return nullptr;
    }
  }

 protected:
  explicit QuorCallable(ObjKind kind, bool immortal = false) : Obj(kind, immortal) {}
  ~QuorCallable() = default;
};

}  // namespace velk
