#include "Velk/VelkInstance.h"

#include "Velk/Heap.h"
#include "Velk/Interpreter.h"
#include "Velk/RuntimeError.h"
#include "Velk/VelkClass.h"
#include "Velk/VelkFunction.h"

namespace velk {

Value VelkInstance::get(Interpreter& interpreter, const Token& name, const Symbol* symbol) {
  if (Value* field = fields.find(symbol)) return *field;
  if (VelkFunction* method = klass->findMethod(symbol)) {
    return Value::object(method->bind(interpreter, this, name));
  }
  throw RuntimeError(name, "Undefined property '" + std::string(name.lexeme) + "'.");
}

void VelkInstance::set(Interpreter& interpreter, const Token& name, const Symbol* symbol, Value value) {
  Rooted keepSelf(interpreter.heap, Value::object(this));
  fields.set(interpreter.heap, name, symbol, value);
}

std::string VelkInstance::toString() const { return std::string(klass->name) + " instance"; }

}  // namespace velk
