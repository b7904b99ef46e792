/*
 * Marks what an environment keeps alive for the collector, and stores the global variables. A
 * global's name leads through index_ to a cell number, which selects a block and a place in it.
 * Growth replaces only the array of block pointers, never the blocks, so a cell's address holds
 * until release().
 */
#include "Velk/Environment.h"

#include <algorithm>
#include <memory>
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
  // Having no enclosing scope is what identifies the global environment, so the cast relies on no
  // other environment being made without one.
  if (enclosing == nullptr) static_cast<GlobalEnvironment*>(this)->traceValues(heap);
}

void GlobalEnvironment::define(Heap& heap, const Token& blame, const Symbol* name, Value value) {
  // A name already bound is overwritten in its cell without allocating, so whoever kept the cell's
  // address sees the new value.
  if (Value* number = index_.find(name)) {
    cellAt(static_cast<std::size_t>(number->asNumber())) = value;
    return;
  }
  // The room for the cell and its name is made first, so that a failure
  // leaves no half-made binding; both may collect.
  Rooted keep(heap, value);
  // With 64 cells a block, cell 130 belongs to block 2, at place 2.
  std::size_t block = cellCount_ / cellsPerBlock;
  if (block == blockCapacity_) {
    std::size_t capacity = blockCapacity_ == 0 ? 4 : blockCapacity_ * 2;
    auto* blocks = static_cast<Value**>(heap.allocateBytes(capacity * sizeof(Value*), blame));
    // The unused entries must be null, as that is how define() and release() recognise a block not
    // made yet.
    std::fill(std::copy(blocks_, blocks_ + blockCapacity_, blocks), blocks + capacity, nullptr);
    if (blocks_ != nullptr) heap.freeBytes(blocks_, blockCapacity_ * sizeof(Value*));
    blocks_ = blocks;
    blockCapacity_ = capacity;
  }
  if (blocks_[block] == nullptr) {
    auto* cells = static_cast<Value*>(heap.allocateBytes(cellsPerBlock * sizeof(Value), blame));
    std::uninitialized_fill_n(cells, cellsPerBlock, Value());
    blocks_[block] = cells;
  }
  // The count goes up only after this succeeds: if it throws, the new block stays for the next
  // define() to use, and a collection meanwhile traces only the cells already counted.
  index_.set(heap, blame, name, Value::number(static_cast<double>(cellCount_)));
  cellAt(cellCount_++) = value;
}

Value* GlobalEnvironment::cell(const Token& name, const Symbol* symbol) const {
  Value* number = index_.find(symbol);
  if (number == nullptr) undefinedVariable(name);
  return &cellAt(static_cast<std::size_t>(number->asNumber()));
}

void GlobalEnvironment::traceValues(Heap& heap) const {
  for (std::size_t i = 0; i < cellCount_; ++i) heap.mark(cellAt(i));
}

void GlobalEnvironment::release(Heap& heap) {
  // Goes by capacity, not by the cell count, to reach a block that was made before its first cell
  // was counted.
  for (std::size_t i = 0; i < blockCapacity_; ++i) {
    if (blocks_[i] != nullptr) heap.freeBytes(blocks_[i], cellsPerBlock * sizeof(Value));
  }
  if (blocks_ != nullptr) heap.freeBytes(blocks_, blockCapacity_ * sizeof(Value*));
  blocks_ = nullptr;
  blockCapacity_ = cellCount_ = 0;
  index_.release(heap);
}

}  // namespace velk
