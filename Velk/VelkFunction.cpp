#include "Velk/VelkFunction.h"

#include "Velk/Heap.h"
#include "Velk/Interpreter.h"
#include "Velk/VelkInstance.h"

namespace velk {

std::string VelkFunction::toString() const { return "<fn " + std::string(declaration.name.lexeme) + ">"; }

Value VelkFunction::call(Interpreter& interpreter, std::span<const Value> arguments, const Token& paren) {
  // Parameters and the body's own declarations share one environment; a
  // function that has neither runs in its closure directly.
  Environment* scope = closure;
  std::uint32_t slotCount = static_cast<std::uint32_t>(declaration.scope.slotCount);
  if (slotCount > 0) {
    scope = interpreter.heap.makeSized<Environment>(paren, Environment::sizeFor(slotCount), closure, slotCount);
    Value* slots = scope->slots();
    for (std::size_t i = 0; i < arguments.size(); ++i) slots[i] = arguments[i];
  }
  interpreter.executeBlock(declaration.body, scope);

  Value result;
  if (interpreter.returning.active) {
    result = interpreter.returning.value;
    interpreter.returning = Return{};
  }
  // An initializer yields its instance, whatever its body returned.
  if (isInitializer) return closure->getAt(0, 0);
  return result;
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
