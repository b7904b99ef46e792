#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "Velk/Environment.h"
#include "Velk/Expr.h"
#include "Velk/FrameStack.h"
#include "Velk/Heap.h"
#include "Velk/Interpreter.h"
#include "Velk/MachineStack.h"
#include "Velk/RuntimeError.h"
#include "Velk/Stmt.h"
#include "Velk/VelkFunction.h"
#include "Velk/VelkInstance.h"

namespace velk {

class VelkClass;

// The call protocol: how the body of a function, a method or an initializer
// runs once it is called. Every such call goes through Call::run, which does
// these steps:
//   - binds `this`, for a method: the one slot (thisSlot) of an environment
//     of its own, between the method's closure and its body's environment;
//   - makes the body's environment, a slot for each parameter and local
//     (none at all when there are neither), enclosed by the closure or by
//     the environment of `this`;
//   - places the arguments in the first slots;
//   - checks the depth of calls and of the machine stack;
//   - runs the body and takes its value (an initializer's is its instance).
// Both environments are frames when nothing in the body can capture them
// (ScopeLayout::fitsInFrame), and are made on the heap otherwise.
//
// Callers say where the arguments and `this` come from, and that sets the
// order of the steps:
//   - arguments evaluated already (FromValues): the depth is checked first,
//     then `this` is bound, the body's environment made and the arguments
//     placed;
//   - arguments still to evaluate (FromExpressions, only into frames): the
//     frames are made first, the arguments evaluated straight into their
//     slots, and then the depth is checked; a constructor's new instance
//     (ThisNew) is made only after that, and put in the slot of `this`.
// The fast paths inline run() with what they say.
class Call {
 public:
  static constexpr std::int32_t thisSlot = 0;

  // The arguments, evaluated from the call's expressions straight into the
  // slots once the environment is made: for a callee whose environment is a
  // frame, which needs no root, and whose arity the call is known to match.
  struct FromExpressions {
    const Expr::Call& call;
  };
  // The arguments, evaluated already; the caller keeps them alive.
  struct FromValues {
    std::span<const Value> values;
  };

  // A function: no `this`.
  struct NoThis {};
  // A method called on an instance, which is kept alive from the moment the
  // environment of `this` is being made; the caller keeps it until then.
  struct ThisInstance {
    Value instance;
  };
  // An initializer called for a new instance of the class, made once the
  // arguments are in place and the depth is checked; the caller keeps the
  // class alive.
  struct ThisNew {
    VelkClass* klass;
  };

  // Runs the function's body for a call closed by `paren`, which is blamed
  // for a failure of the call. The caller has checked the arity.
  template <class This, class Arguments>
  static Value run(Interpreter& interpreter, const VelkFunction& function, const Token& paren, This self,
                   Arguments arguments);

  // The instance bound to `this` in the environment that encloses a
  // method's body.
  static Value thisIn(Environment* self) { return self->getAt(0, thisSlot); }

  // A heap environment binding `this` to the instance, enclosed by closure:
  // for a method whose body can capture it, or that is bound to outlive the
  // call. The caller keeps the instance alive.
  static Environment* bindThis(Heap& heap, Environment* closure, Value instance, const Token& blame) {
    auto* self = heap.makeSized<Environment>(blame, Environment::sizeFor(1), closure, 1u);
    self->define(thisSlot, instance);
    return self;
  }

  // Raises "Stack overflow." when calls nest too deeply, or when the stack
  // left would not do for the next call.
  [[gnu::always_inline]] static void checkDepth(Interpreter& interpreter, const Token& paren) {
    if (interpreter.callDepth_ >= Interpreter::maxCallDepth || MachineStack::below(interpreter.stackReserve_) ||
        MachineStack::used() > stackAllowance + static_cast<std::size_t>(interpreter.callDepth_) * stackPerCall)
        [[unlikely]] {
      throw RuntimeError(paren, "Stack overflow.");
    }
  }

 private:
  // The stack a run may fill grows with the calls in progress: each may use
  // this much on average, plus the allowance. Deep recursion of ordinary
  // functions (a few hundred bytes a call) gets all the depth it may have,
  // while a recursion that nests thousands of levels inside every call ends
  // much sooner, which keeps unwinding its error to a few seconds.
#ifdef QUORX_SANITIZE
  static constexpr std::size_t stackPerCall = 4096;
  static constexpr std::size_t stackAllowance = std::size_t{64} << 20;
#else
  static constexpr std::size_t stackPerCall = 1024;
  static constexpr std::size_t stackAllowance = std::size_t{32} << 20;
#endif

  // One level of call depth for as long as it lives.
  struct Level {
    [[gnu::always_inline]] explicit Level(int& depth) : depth(depth) { ++depth; }
    [[gnu::always_inline]] ~Level() { --depth; }
    int& depth;
  };

  template <class Arguments>
  static constexpr bool evaluatedAlready = std::is_same_v<Arguments, FromValues>;

  [[gnu::always_inline]] static void place(Interpreter& interpreter, FromExpressions arguments, Value* slots) {
    const auto& expressions = arguments.call.arguments;
    for (std::size_t i = 0; i < expressions.size(); ++i) slots[i] = interpreter.evaluate(*expressions[i]);
  }
  [[gnu::always_inline]] static void place(Interpreter&, FromValues arguments, Value* slots) {
    for (std::size_t i = 0; i < arguments.values.size(); ++i) slots[i] = arguments.values[i];
  }

  // What the frame of `this` keeps alive while it is made.
  static Value kept(ThisInstance self) { return self.instance; }
  static Value kept(ThisNew) { return Value::nil(); }

  template <class Arguments, class BeforeRun>
  static Value runInFrame(Interpreter& interpreter, const Stmt::Function& declaration, bool isInitializer,
                          Environment* enclosing, const Token& paren, Arguments arguments, BeforeRun beforeRun);
  template <class Arguments>
  static Value runOnHeap(Interpreter& interpreter, const Stmt::Function& declaration, bool isInitializer,
                         Environment* enclosing, const Token& paren, Arguments arguments);
  static Value runBody(Interpreter& interpreter, const Stmt::Function& declaration, bool isInitializer,
                       Environment* scope, Environment* enclosing);
};

template <class This, class Arguments>
[[gnu::always_inline]] inline Value Call::run(Interpreter& interpreter, const VelkFunction& function,
                                              const Token& paren, This self, Arguments arguments) {
  // All the call needs of the function object, read at once: the object
  // need not stay alive, as the environments made keep its closure.
  const Stmt::Function& declaration = function.declaration;
  const bool isInitializer = function.isInitializer;
  Environment* closure = function.closure;
  if constexpr (evaluatedAlready<Arguments>) checkDepth(interpreter, paren);
  // Arguments still to evaluate, and an instance still to make, need frames.
  constexpr bool onlyInFrame = !evaluatedAlready<Arguments> || std::is_same_v<This, ThisNew>;
  assert(!onlyInFrame || declaration.scope.fitsInFrame());

  if (onlyInFrame || declaration.scope.fitsInFrame()) {
    if constexpr (std::is_same_v<This, NoThis>) {
      return runInFrame(interpreter, declaration, isInitializer, closure, paren, arguments, [] {});
    } else {
      Frame selfFrame(interpreter.frames, closure, 1, paren, kept(self));
      Environment* selfEnvironment = selfFrame.environment;
      if constexpr (std::is_same_v<This, ThisInstance>) selfEnvironment->define(thisSlot, self.instance);
      return runInFrame(interpreter, declaration, isInitializer, selfEnvironment, paren, arguments, [&] {
        if constexpr (std::is_same_v<This, ThisNew>) {
          selfEnvironment->define(thisSlot, Value::object(VelkInstance::make(interpreter.heap, self.klass, paren)));
        }
      });
    }
  }
  if constexpr (!onlyInFrame) {
    if constexpr (std::is_same_v<This, NoThis>) {
      return runOnHeap(interpreter, declaration, isInitializer, closure, paren, arguments);
    } else {
      Environment* selfEnvironment = bindThis(interpreter.heap, closure, self.instance, paren);
      Rooted keepSelf(interpreter.heap, Value::object(selfEnvironment));
      return runOnHeap(interpreter, declaration, isInitializer, selfEnvironment, paren, arguments);
    }
  }
  __builtin_unreachable();
}

template <class Arguments, class BeforeRun>
[[gnu::always_inline]] inline Value Call::runInFrame(Interpreter& interpreter, const Stmt::Function& declaration,
                                                     bool isInitializer, Environment* enclosing, const Token& paren,
                                                     Arguments arguments, BeforeRun beforeRun) {
  auto slotCount = static_cast<std::uint32_t>(declaration.scope.slotCount);
  if (slotCount == 0) {
    if constexpr (!evaluatedAlready<Arguments>) checkDepth(interpreter, paren);
    beforeRun();
    Level level(interpreter.callDepth_);
    return runBody(interpreter, declaration, isInitializer, enclosing, enclosing);
  }
  Frame frame(interpreter.frames, enclosing, slotCount, paren);
  place(interpreter, arguments, frame.environment->slots());
  if constexpr (!evaluatedAlready<Arguments>) checkDepth(interpreter, paren);
  beforeRun();
  Level level(interpreter.callDepth_);
  return runBody(interpreter, declaration, isInitializer, frame.environment, enclosing);
}

template <class Arguments>
inline Value Call::runOnHeap(Interpreter& interpreter, const Stmt::Function& declaration, bool isInitializer,
                             Environment* enclosing, const Token& paren, Arguments arguments) {
  auto slotCount = static_cast<std::uint32_t>(declaration.scope.slotCount);
  Environment* scope = enclosing;
  if (slotCount > 0) {
    scope = interpreter.heap.makeSized<Environment>(paren, Environment::sizeFor(slotCount), enclosing, slotCount);
    place(interpreter, arguments, scope->slots());
  }
  Level level(interpreter.callDepth_);
  return runBody(interpreter, declaration, isInitializer, scope, enclosing);
}

// Inline: it is the heart of every call.
[[gnu::always_inline]] inline Value Call::runBody(Interpreter& interpreter, const Stmt::Function& declaration,
                                                  bool isInitializer, Environment* scope, Environment* enclosing) {
  interpreter.executeBlock(declaration.body, scope);
  Value result;
  if (interpreter.returning.active) {
    result = interpreter.returning.value;
    interpreter.returning = Return{};
  }
  // An initializer yields its instance, whatever its body returned.
  if (isInitializer) return thisIn(enclosing);
  return result;
}

[[gnu::always_inline]] inline Value VelkFunction::call(Interpreter& interpreter, std::span<const Value> arguments,
                                                       const Token& paren) {
  return Call::run(interpreter, *this, paren, Call::NoThis{}, Call::FromValues{arguments});
}

}  // namespace velk
