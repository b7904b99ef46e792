#include "Velk/Environment.h"

#include <new>
#include <string>

#include "Velk/Heap.h"
#include "Velk/RuntimeError.h"

namespace velk {

namespace {

[[noreturn]] void undefinedVariable(const Token& name) {
  throw RuntimeError(name, "Undefined variable '" + std::string(name.lexeme) + "'.");
}

}  // namespace

void Environment::trace(Heap& heap) {
  if (enclosing != nullptr) heap.mark(enclosing);
  Value* values = slots();
  for (std::uint32_t i = 0; i < slotCount; ++i) heap.mark(values[i]);
  if (enclosing == nullptr) static_cast<GlobalEnvironment*>(this)->traceValues(heap);
}

void GlobalEnvironment::define(Heap& heap, const Token& blame, const Symbol* name, Value value) {
  if (Value* index = index_.find(name)) {
    cells_[static_cast<std::size_t>(index->asNumber())] = value;
    return;
  }
  Rooted keep(heap, value);
  try {
    cells_.push_back(value);
  } catch (const std::bad_alloc&) {
    // Garbage may be holding the memory.
    heap.reclaim();
    try {
      cells_.push_back(value);
    } catch (const std::bad_alloc&) {
      throw RuntimeError(blame, "Out of memory.");
    }
  }
  index_.set(heap, blame, name, Value::number(static_cast<double>(cells_.size() - 1)));
}

Value* GlobalEnvironment::cell(const Token& name, const Symbol* symbol) const {
  Value* index = index_.find(symbol);
  if (index == nullptr) undefinedVariable(name);
  return const_cast<Value*>(&cells_[static_cast<std::size_t>(index->asNumber())]);
}

void GlobalEnvironment::traceValues(Heap& heap) const {
  for (Value value : cells_) heap.mark(value);
}

}  // namespace velk
