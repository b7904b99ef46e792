/*
 * Stores and looks up an instance's fields, falling back to the class's methods on a read. Fields
 * start in the room behind the object and move to separate storage once they outgrow it. Each new
 * field may raise the class's fieldCapacity, which make() reads to size later instances.
 */
#include "Velk/VelkInstance.h"

#include <algorithm>

#include "Velk/Heap.h"
#include "Velk/Interpreter.h"
#include "Velk/RuntimeError.h"
#include "Velk/VelkClass.h"
#include "Velk/VelkFunction.h"

namespace velk {

VelkInstance::VelkInstance(VelkClass* klass, std::uint32_t capacity)
    : Obj(ObjKind::INSTANCE), klass(klass), capacity_(capacity), inlineCapacity_(capacity), fields_(inlineFields()) {}

VelkInstance* VelkInstance::make(Heap& heap, VelkClass* klass, const Token& blame) {
  std::uint32_t capacity = klass->fieldCapacity;
  return heap.makeSized<VelkInstance>(blame, sizeFor(capacity), klass, capacity);
}

Value VelkInstance::get(Interpreter& interpreter, const Expr::Get& expr) {
  // Fields are tried first, so a field hides a method of the same name.
  if (Value* value = field(expr.symbol, expr.fieldHint)) return *value;
  if (VelkFunction* method = klass->findMethod(expr.symbol, expr.methodCache)) {
    return Value::object(method->bind(interpreter, this, expr.name));
  }
  throw RuntimeError(expr.name, "Undefined property '" + std::string(expr.name.lexeme) + "'.");
}

void VelkInstance::set(Interpreter& interpreter, const Token& name, const Symbol* symbol, Value value,
                       std::uint32_t& hint) {
  if (Value* existing = field(symbol, hint)) {
    *existing = value;
    return;
  }
  if (count_ == capacity_) {
    Heap& heap = interpreter.heap;
    Rooted keepValue(heap, value);
    // Doubles the room, with 4 as the least: 0 becomes 4, 3 becomes 6.
    std::uint32_t capacity = std::max<std::uint32_t>(4, capacity_ * 2);
    // This may collect, so fields_, count_ and capacity_ keep describing the old storage until the
    // copy is done, and trace() can still walk it.
    auto* grown = static_cast<Field*>(heap.allocateBytes(capacity * sizeof(Field), name));
    std::copy(fields_, fields_ + count_, grown);
    // Inline fields are part of the instance's own allocation, so only separate storage is freed
    // here.
    if (fields_ != inlineFields()) heap.freeBytes(fields_, capacity_ * sizeof(Field));
    fields_ = grown;
    capacity_ = capacity;
  }
  fields_[count_] = Field{symbol, value};
  // Without this bit, field() would report the name as absent whenever the hint misses.
  names_ |= symbol->bit;
  hint = count_++;
  // Later instances of the class get room for this many fields at once.
  if (count_ > klass->fieldCapacity && count_ <= VelkClass::maxInlineFields) klass->fieldCapacity = count_;
}

std::string VelkInstance::toString() const { return std::string(klass->name) + " instance"; }

void VelkInstance::trace(Heap& heap) const {
  heap.mark(klass);
  for (std::uint32_t i = 0; i < count_; ++i) heap.mark(fields_[i].value);
}

void VelkInstance::release(Heap& heap) {
  if (fields_ != inlineFields()) heap.freeBytes(fields_, capacity_ * sizeof(Field));
}

}  // namespace velk
