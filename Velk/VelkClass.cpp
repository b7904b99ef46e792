/*
 * Looks methods up along the superclass chain, nearest first, and makes an instance when a class
 * is called. Arity and call share the cached initializer, so a class takes the arguments of its
 * own or inherited init, or none.
 */
#include "Velk/VelkClass.h"

#include "Velk/Heap.h"
#include "Velk/Interpreter.h"
#include "Velk/VelkFunction.h"
#include "Velk/VelkInstance.h"

namespace velk {

VelkFunction* VelkClass::findMethod(const Symbol* name) const {
  for (const VelkClass* klass = this; klass != nullptr; klass = klass->superclass) {
    if (Value* method = klass->methods.find(name)) {
      return static_cast<VelkFunction*>(static_cast<QuorCallable*>(method->asObject()));
    }
  }
  return nullptr;
}

int VelkClass::arity() const {
  VelkFunction* init = initializer();
  return init != nullptr ? init->arity() : 0;
}

Value VelkClass::call(Interpreter& interpreter, std::span<const Value> arguments, const Token& paren) {
  Heap& heap = interpreter.heap;
  VelkFunction* init = initializer();
  auto* instance = VelkInstance::make(heap, this, paren);
  // Roots the new instance while the initializer runs, which may collect; the initializer's result
  // is dropped.
  Rooted keepInstance(heap, Value::object(instance));
  if (init != nullptr) init->callBound(interpreter, instance, arguments, paren);
  return Value::object(instance);
}

}  // namespace velk
