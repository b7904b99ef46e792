#include "Velk/Environment.h"

#include <string>

#include "Velk/Heap.h"
#include "Velk/RuntimeError.h"

namespace velk {

namespace {

[[noreturn]] void undefinedVariable(const Token& name) {
  throw RuntimeError(name, "Undefined variable '" + std::string(name.lexeme) + "'.");
}

}  // namespace

Environment::Environment(Environment* enclosing, std::uint32_t slotCount, bool immortal)
    : Obj(ObjKind::ENVIRONMENT, immortal), enclosing(enclosing), slotCount(slotCount) {
  Value* values = slots();
  for (std::uint32_t i = 0; i < slotCount; ++i) new (&values[i]) Value();
}

void Environment::trace(Heap& heap) {
  if (enclosing != nullptr) heap.mark(enclosing);
  Value* values = slots();
  for (std::uint32_t i = 0; i < slotCount; ++i) heap.mark(values[i]);
  if (enclosing == nullptr) static_cast<GlobalEnvironment*>(this)->values.trace(heap);
}

Value GlobalEnvironment::get(const Token& name, const Symbol* symbol) const {
  if (Value* value = values.find(symbol)) return *value;
  undefinedVariable(name);
}

void GlobalEnvironment::assign(const Token& name, const Symbol* symbol, Value value) {
  Value* slot = values.find(symbol);
  if (slot == nullptr) undefinedVariable(name);
  *slot = value;
}

}  // namespace velk
