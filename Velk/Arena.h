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
// token lists and syntax trees. Function values point at declarations and
// prompt lines call what earlier lines declared, so nothing here is freed
// one by one; the whole arena goes at once (only a fuzzing harness does that).
class Arena {
 public:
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

 private:
  struct Chunk {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t size;
  };
  std::vector<Chunk> chunks_;
  std::byte* cursor_ = nullptr;
  std::size_t remaining_ = 0;
  std::vector<std::unique_ptr<std::string>> texts_;
  std::vector<std::unique_ptr<std::vector<Token>>> tokenLists_;
  std::unordered_map<std::string_view, const Symbol*> symbols_;
};

}  // namespace velk
