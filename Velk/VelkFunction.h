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
  Value call(Interpreter& interpreter, std::span<const Value> arguments, const Token& paren) override;

  // A copy whose closure is a new environment binding "this" to instance.
  // This is a method of the instance's class, so keeping the instance alive,
  // as bind() does, keeps the method too.
  VelkFunction* bind(Interpreter& interpreter, VelkInstance* instance, const Token& blame) const;

  // The same as bind(instance) followed by call(), without making the bound
  // copy, which nothing could see. The caller keeps the instance alive, and
  // through its class the method, and the arguments.
  Value callBound(Interpreter& interpreter, VelkInstance* instance, std::span<const Value> arguments,
                  const Token& paren) const;

  // Runs the body in `scope`, an environment of the body's layout enclosed
  // by `closure` whose parameters are bound, and gives the call's result.
  Value run(Interpreter& interpreter, Environment* scope, Environment* closure) const {
    return run(interpreter, declaration, isInitializer, scope, closure);
  }

  // The same for a function whose object need not be alive any more: all
  // a call needs of it is its declaration and whether it initializes.
  // Defined inline in Interpreter.h, whose operations it uses.
  static Value run(Interpreter& interpreter, const Stmt::Function& declaration, bool isInitializer,
                   Environment* scope, Environment* closure);

  // Whether a call with this many arguments can run in a frame environment
  // made before its arguments are evaluated, which then go straight into
  // their slots (or in its closure, when it has no variables).
  bool takesArgumentsInFrame(std::size_t count) const {
    return declaration.parameters.size() == count && !declaration.scope.captured;
  }

  const Stmt::Function& declaration;
  Environment* const closure;
  const bool isInitializer;

 private:
  // Runs the body in a new environment enclosed by `closure`. The caller
  // keeps the function, the closure and the arguments alive.
  Value invoke(Interpreter& interpreter, Environment* closure, std::span<const Value> arguments,
               const Token& paren) const;
};

}  // namespace velk
