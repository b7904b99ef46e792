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
  VelkFunction* initializer = findMethod(initName_);
  return initializer != nullptr ? initializer->arity() : 0;
}

Value VelkClass::call(Interpreter& interpreter, std::span<const Value> arguments, const Token& paren) {
  Heap& heap = interpreter.heap;
  VelkFunction* initializer = findMethod(initName_);
  auto* instance = heap.make<VelkInstance>(paren, this);
  Rooted keepInstance(heap, Value::object(instance));
  if (initializer != nullptr) initializer->callBound(interpreter, instance, arguments, paren);
  return Value::object(instance);
}

}  // namespace velk
