/*
 * Runs a method against an instance in two ways: callBound() passes the instance straight to
 * Call::run, while bind() makes a function object that can be kept and called later.
 */
#include "Velk/VelkFunction.h"

#include <algorithm>

#include "Velk/Call.h"
#include "Velk/Heap.h"
#include "Velk/Interpreter.h"
#include "Velk/VelkInstance.h"

namespace velk {

std::string VelkFunction::toString() const { return "<fn " + std::string(declaration.name.lexeme) + ">"; }

Value VelkFunction::callBound(Interpreter& interpreter, VelkInstance* instance, std::span<const Value> arguments,
                              const Token& paren) const {
  return Call::run(interpreter, *this, paren, Call::ThisInstance{Value::object(instance)}, Call::FromValues{arguments});
}

VelkFunction* VelkFunction::bind(Interpreter& interpreter, VelkInstance* instance, const Token& blame) const {
  Heap& heap = interpreter.heap;
  Rooted keepInstance(heap, Value::object(instance));
  Environment* scope = Call::bindThis(heap, closure, Value::object(instance), blame);
  // The new scope has no other owner here until the function refers to it, and making that
  // function may collect.
  Rooted keepScope(heap, Value::object(scope));
  return heap.make<VelkFunction>(blame, declaration, scope, isInitializer);
}

}  // namespace velk
