#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "Velk/Symbol.h"
#include "Velk/Token.h"

namespace velk {

// Home of everything that lives as long as the program text: source texts,
// token lists, syntax trees and interned names. Function values point at
// declarations and prompt lines call what earlier lines declared, so nothing
// here is freed one by one. What was added since a mark can go at once, as
// the prompt does for a line that never ran; and the whole arena can go (a
// fuzzing harness does that). Its memory is mapped from the system and
// given back to it, so that the heap can have it.
//
// Every operation that adds may throw std::bad_alloc; the arena is then as
// it was, but for what allocate() handed out before.
class Arena {
 public:
  // Where the arena stood, to go back to.
  struct Mark {
    std::size_t chunks;
    std::byte* cursor;
    std::size_t remaining;
    std::size_t texts;
    std::size_t tokenLists;
    std::size_t symbols;
  };

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // The arena of the process.
  static Arena& syntax();

  void* allocate(std::size_t bytes, std::size_t alignment);

  // Makes an object that is never destroyed, so it must not own anything.
  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // A copy of the list whose storage lives as long as the arena.
  template <class T>
  std::span<const T> copy(const std::vector<T>& items) {
    static_assert(std::is_trivially_destructible_v<T>);
    if (items.empty()) return {};
    T* storage = static_cast<T*>(allocate(sizeof(T) * items.size(), alignof(T)));
    std::uninitialized_copy(items.begin(), items.end(), storage);
    return {storage, items.size()};
  }

  // Takes over a source text; the returned view stays valid.
  std::string_view keep(std::string&& text);

  // Takes over a token list; its tokens keep their addresses.
  const std::vector<Token>& keep(std::vector<Token>&& tokens);

  // The one symbol for this name.
  const Symbol* intern(std::string_view name);

  // Frees everything the arena holds.
  void reset();

  Mark mark() const;
  // Frees what was added after the mark, which must be newer than every
  // mark still to be gone back to.
  void rollBack(const Mark& mark);

 private:
  struct Chunk {
    std::byte* bytes;
    std::size_t size;
  };
  void freeChunks(std::size_t from);

  std::vector<Chunk> chunks_;
  std::byte* cursor_ = nullptr;
  std::size_t remaining_ = 0;
  std::vector<std::unique_ptr<std::string>> texts_;
  std::vector<std::unique_ptr<std::vector<Token>>> tokenLists_;
  std::unordered_map<std::string_view, const Symbol*> symbols_;
  std::vector<std::string_view> symbolOrder_;  // the names in the order they were interned
};

}  // namespace velk
