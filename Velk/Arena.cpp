/*
 * Hands out memory from chunks by moving a cursor forward, and takes ownership of source texts and
 * token lists so that views of them stay valid. Names are interned through a map, so equal names
 * share one symbol. Everything is held until reset() or destruction.
 */
#include "Velk/Arena.h"

#include <cstdint>

namespace velk {

namespace {
constexpr std::size_t chunkSize = 64 * 1024;
}

Arena::~Arena() = default;

Arena& Arena::syntax() {
  static Arena arena;
  return arena;
}

void* Arena::allocate(std::size_t bytes, std::size_t alignment) {
  // The alignment must be a power of two. At address 13 with alignment 8, the misalignment is 5
  // and the padding 3.
  auto misalignment = reinterpret_cast<std::uintptr_t>(cursor_) & (alignment - 1);
  std::size_t padding = misalignment ? alignment - misalignment : 0;
  if (cursor_ == nullptr || padding + bytes > remaining_) {
    // The extra alignment bytes leave room for whatever padding the new chunk needs.
    std::size_t size = bytes + alignment > chunkSize ? bytes + alignment : chunkSize;
    chunks_.push_back({std::make_unique_for_overwrite<std::byte[]>(size), size});
    cursor_ = chunks_.back().bytes.get();
    remaining_ = size;
    misalignment = reinterpret_cast<std::uintptr_t>(cursor_) & (alignment - 1);
    padding = misalignment ? alignment - misalignment : 0;
  }
  std::byte* result = cursor_ + padding;
  cursor_ = result + bytes;
  remaining_ -= padding + bytes;
  return result;
}

std::string_view Arena::keep(std::string&& text) {
  texts_.push_back(std::make_unique<std::string>(std::move(text)));
  return *texts_.back();
}

const std::vector<Token>& Arena::keep(std::vector<Token>&& tokens) {
  tokenLists_.push_back(std::make_unique<std::vector<Token>>(std::move(tokens)));
  return *tokenLists_.back();
}

const Symbol* Arena::intern(std::string_view name) {
  auto found = symbols_.find(name);
  if (found != symbols_.end()) return found->second;
  // Bits repeat after 32 symbols: the 33rd gets the first one's bit again.
  auto bit = std::uint32_t{1} << (symbols_.size() % 32);
  const Symbol* symbol = make<Symbol>(Symbol{name, bit});
  // The key views the caller's characters, so they must outlive the entry.
  symbols_.emplace(name, symbol);
  return symbol;
}

void Arena::reset() {
  symbols_.clear();
  tokenLists_.clear();
  texts_.clear();
  chunks_.clear();
  cursor_ = nullptr;
  remaining_ = 0;
}

}  // namespace velk
