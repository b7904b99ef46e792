/*
 * Insertion, growth, marking and release for an open-addressing map whose capacity is zero or a
 * power of two, so that masking a hash yields a slot. set() grows before it probes, which leaves a
 * free slot for its own loop and for find() to stop at.
 */
#include "Velk/Table.h"

#include <new>

#include "Velk/Heap.h"

namespace velk {

void Table::set(Heap& heap, const Token& blame, const Symbol* key, Value value) {
  if (Value* existing = find(key)) {
    *existing = value;
    return;
  }
  // Keeps the table at most three quarters full: at capacity 4 a third key fits, since 12 > 12 is
  // false, and a fourth grows it to 8.
  if ((count_ + 1) * 4 > capacity_ * 3) {
    Rooted keep(heap, value);
    grow(heap, blame);
  }
  std::size_t mask = capacity_ - 1;
  std::size_t i = hash(key) & mask;
  while (entries_[i].key != nullptr) i = (i + 1) & mask;
  entries_[i].key = key;
  entries_[i].value = value;
  ++count_;
}

void Table::grow(Heap& heap, const Token& blame) {
  std::uint32_t capacity = capacity_ == 0 ? 4 : capacity_ * 2;
  auto* entries = static_cast<Entry*>(heap.allocateBytes(sizeof(Entry) * capacity, blame));
  for (std::uint32_t i = 0; i < capacity; ++i) new (&entries[i]) Entry();
  std::size_t mask = capacity - 1;
  for (std::uint32_t i = 0; i < capacity_; ++i) {
    if (entries_[i].key == nullptr) continue;
    // The mask is wider now, so each key is probed afresh instead of keeping its old index.
    std::size_t j = hash(entries_[i].key) & mask;
    while (entries[j].key != nullptr) j = (j + 1) & mask;
    entries[j] = entries_[i];
  }
  if (entries_ != nullptr) heap.freeBytes(entries_, sizeof(Entry) * capacity_);
  entries_ = entries;
  capacity_ = capacity;
}

void Table::trace(Heap& heap) const {
  for (std::uint32_t i = 0; i < capacity_; ++i) {
    if (entries_[i].key != nullptr) heap.mark(entries_[i].value);
  }
}

void Table::release(Heap& heap) {
  if (entries_ != nullptr) heap.freeBytes(entries_, sizeof(Entry) * capacity_);
  entries_ = nullptr;
  count_ = capacity_ = 0;
}

}  // namespace velk
