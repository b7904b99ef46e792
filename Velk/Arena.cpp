/*
 * Hands out memory by moving a cursor through chunks mapped from the system, and owns the texts,
 * token lists and symbols kept beside them. Only the newest chunk is allocated from; when its rest
 * is too small, another is mapped and that rest stays unused. The lists and chunks grow only at
 * their ends, which lets mark() record mere sizes and rollBack() cut back to them.
 */
#include "Velk/Arena.h"

#include <sys/mman.h>

#include <cstdint>

#include "Velk/AllocationFailure.h"

namespace velk {

namespace {

constexpr std::size_t chunkSize = 64 * 1024;
constexpr std::size_t systemPage = 4096;

}  // namespace

Arena::~Arena() { freeChunks(0); }

Arena& Arena::syntax() {
  static Arena arena;
  return arena;
}

void* Arena::allocate(std::size_t bytes, std::size_t alignment) {
  if (AllocationFailure::injected()) throw std::bad_alloc();
  // The mask needs an alignment that is a power of two. A cursor ending in 5 with alignment 8
  // gives a misalignment of 5 and a padding of 3.
  auto misalignment = reinterpret_cast<std::uintptr_t>(cursor_) & (alignment - 1);
  std::size_t padding = misalignment ? alignment - misalignment : 0;
  if (cursor_ == nullptr || padding + bytes > remaining_) {
    // Refused before the size is worked out, as rounding up a huge request could wrap round to a
    // small mapping.
    if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
    // A large request gets a chunk of its own size in whole pages: 70000 bytes aligned to 8 make
    // 70008, rounded up to 73728.
    std::size_t size =
        bytes + alignment > chunkSize ? (bytes + alignment + systemPage - 1) & ~(systemPage - 1) : chunkSize;
    // Room for the entry comes before the mapping, so push_back cannot throw and lose a chunk just
    // mapped.
    if (chunks_.size() == chunks_.capacity()) chunks_.reserve(2 * chunks_.size() + 16);
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    chunks_.push_back({static_cast<std::byte*>(mapped), size});
    cursor_ = chunks_.back().bytes;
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
  // The string sits behind a pointer because a growing vector moves its elements, and moving a
  // short string would move its characters from under the view.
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
  // Room for the name's place in the order first, so that nothing is left
  // half made if memory runs out.
  if (symbolOrder_.size() == symbolOrder_.capacity()) symbolOrder_.reserve(2 * symbolOrder_.size() + 16);
  // Bits repeat after 32 symbols: the first and the 33rd both get bit 0, so a bit alone does not
  // identify a symbol.
  auto bit = std::uint32_t{1} << (symbols_.size() % 32);
  // The symbol and the map key hold a view of the name, not a copy, so its characters must outlive
  // them.
  const Symbol* symbol = make<Symbol>(Symbol{name, bit});
  symbols_.emplace(name, symbol);
  symbolOrder_.push_back(name);
  return symbol;
}

Arena::Mark Arena::mark() const {
  return {chunks_.size(), cursor_, remaining_, texts_.size(), tokenLists_.size(), symbolOrder_.size()};
}

void Arena::rollBack(const Mark& mark) {
  // Erasing hashes and compares names, so it comes before the texts they may point into are freed.
  for (std::size_t i = mark.symbols; i < symbolOrder_.size(); ++i) symbols_.erase(symbolOrder_[i]);
  symbolOrder_.resize(mark.symbols);
  tokenLists_.resize(mark.tokenLists);
  texts_.resize(mark.texts);
  freeChunks(mark.chunks);
  cursor_ = mark.cursor;
  remaining_ = mark.remaining;
}

void Arena::freeChunks(std::size_t from) {
  for (std::size_t i = from; i < chunks_.size(); ++i) ::munmap(chunks_[i].bytes, chunks_[i].size);
  chunks_.resize(from);
}

void Arena::reset() {
  symbols_.clear();
  symbolOrder_.clear();
  tokenLists_.clear();
  texts_.clear();
  freeChunks(0);
  // A null cursor makes the next allocate() map a new chunk.
  cursor_ = nullptr;
  remaining_ = 0;
}

}  // namespace velk
