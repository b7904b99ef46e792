#pragma once

#include <cstddef>
#include <cstdint>

#include "Velk/Symbol.h"
#include "Velk/Token.h"
#include "Velk/Value.h"

namespace velk {

class Heap;

// A map from interned name to value (global variables, instance fields,
// class methods). Names are interned, so a key compares as a pointer; open
// addressing with linear probing keeps a lookup to a few loads. Entries are
// never removed. The owner traces and releases it.
class Table {
 public:
  // The value stored under key, or null.
  Value* find(const Symbol* key) const {
    if (count_ == 0) return nullptr;
    std::size_t mask = capacity_ - 1;
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      Entry& entry = entries_[i];
      if (entry.key == key) return &entry.value;
      if (entry.key == nullptr) return nullptr;
    }
  }

  // Stores value under key, replacing an earlier value. Growing the table
  // may collect; the value is kept alive meanwhile.
  void set(Heap& heap, const Token& blame, const Symbol* key, Value value);

  void trace(Heap& heap) const;
  void release(Heap& heap);

 private:
  struct Entry {
    const Symbol* key = nullptr;
    Value value;
  };

  static std::size_t hash(const Symbol* key) {
    auto bits = reinterpret_cast<std::uintptr_t>(key);
    return static_cast<std::size_t>((bits >> 4) * 0x9e3779b97f4a7c15ull >> 16);
  }
  void grow(Heap& heap, const Token& blame);

  Entry* entries_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t capacity_ = 0;
};

}  // namespace velk
