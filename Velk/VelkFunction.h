#pragma once

#include <cassert>

#include "Velk/Environment.h"
#include "Velk/QuorCallable.h"
#include "Velk/Stmt.h"

namespace velk {

class VelkInstance;

// A declared function, or a method (bound to an instance or not).
class VelkFunction final : public QuorCallable {
 public:
  VelkFunction(const Stmt::Function& declaration, Environment* closure, bool isInitializer)
      : QuorCallable(ObjKind::FUNCTION), declaration(declaration), closure(closure), isInitializer(isInitializer) {
    // A function may outlive any frame, so it never closes over one.
    assert(!closure->isFrame());
  }

  std::string toString() const override;
  int arity() const override { return static_cast<int>(declaration.parameters.size()); }
  // Runs the body through Call::run; defined in Call.h, so that the
  // interpreter's own calls of a function inline it.
  inline Value call(Interpreter& interpreter, std::span<const Value> arguments, const Token& paren) override;

  // A copy whose closure is a new environment binding `this` to instance.
  // This is a method of the instance's class, so keeping the instance alive,
  // as bind() does, keeps the method too.
  VelkFunction* bind(Interpreter& interpreter, VelkInstance* instance, const Token& blame) const;

  // The same as bind(instance) followed by call(), without making the bound
  // copy, which nothing could see. The caller keeps the instance alive, and
  // through its class the method, and the arguments.
  Value callBound(Interpreter& interpreter, VelkInstance* instance, std::span<const Value> arguments,
                  const Token& paren) const;

  // Whether a call with this many arguments can have its environment, and
  // that of `this`, made before its arguments are evaluated, which then go
  // straight into their slots (see Call).
  bool takesArgumentsInFrame(std::size_t count) const {
    return declaration.parameters.size() == count && declaration.scope.fitsInFrame();
  }

  const Stmt::Function& declaration;
  Environment* const closure;
  const bool isInitializer;
};

}  // namespace velk
