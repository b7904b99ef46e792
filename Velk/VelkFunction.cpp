#include "Velk/VelkFunction.h"

#include <algorithm>

#include "Velk/FrameStack.h"
#include "Velk/Heap.h"
#include "Velk/Interpreter.h"
#include "Velk/VelkInstance.h"

namespace velk {

std::string VelkFunction::toString() const { return "<fn " + std::string(declaration.name.lexeme) + ">"; }

Value VelkFunction::call(Interpreter& interpreter, std::span<const Value> arguments, const Token& paren) {
  return invoke(interpreter, closure, arguments, paren);
}

// Runs the body with the given closure. Parameters and the body's own
// declarations share one environment; a function that has neither runs in
// its closure directly, and one whose environment nothing can capture gets
// a frame environment.
Value VelkFunction::invoke(Interpreter& interpreter, Environment* closure, std::span<const Value> arguments,
                           const Token& paren) const {
  const ScopeLayout& layout = declaration.scope;
  auto slotCount = static_cast<std::uint32_t>(layout.slotCount);
  if (slotCount == 0) return run(interpreter, closure, closure);
  if (!layout.captured) {
    Frame frame(interpreter.frames, closure, slotCount, paren);
    Value* slots = frame.environment->slots();
    for (std::size_t i = 0; i < arguments.size(); ++i) slots[i] = arguments[i];
    return run(interpreter, frame.environment, closure);
  }
  auto* scope = interpreter.heap.makeSized<Environment>(paren, Environment::sizeFor(slotCount), closure, slotCount);
  Value* slots = scope->slots();
  for (std::size_t i = 0; i < arguments.size(); ++i) slots[i] = arguments[i];
  return run(interpreter, scope, closure);
}

Value VelkFunction::callBound(Interpreter& interpreter, VelkInstance* instance, std::span<const Value> arguments,
                              const Token& paren) const {
  if (!declaration.scope.captured) {
    Frame self(interpreter.frames, closure, 1, paren);
    self.environment->define(0, Value::object(instance));
    return invoke(interpreter, self.environment, arguments, paren);
  }
  Heap& heap = interpreter.heap;
  auto* self = heap.makeSized<Environment>(paren, Environment::sizeFor(1), closure, 1u);
  self->define(0, Value::object(instance));
  Rooted keepSelf(heap, Value::object(self));
  return invoke(interpreter, self, arguments, paren);
}

VelkFunction* VelkFunction::bind(Interpreter& interpreter, VelkInstance* instance, const Token& blame) const {
  Heap& heap = interpreter.heap;
  Rooted keepInstance(heap, Value::object(instance));
  auto* scope = heap.makeSized<Environment>(blame, Environment::sizeFor(1), closure, 1u);
  scope->define(0, Value::object(instance));
  Rooted keepScope(heap, Value::object(scope));
  return heap.make<VelkFunction>(blame, declaration, scope, isInitializer);
}

}  // namespace velk
