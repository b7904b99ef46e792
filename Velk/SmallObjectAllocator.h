#pragma once

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace velk {

// Storage for the collector's objects. Most objects are small and short
// lived, so sizes up to `largest` come from free lists, one per multiple of
// 16 bytes, refilled from large blocks; a free is a push and an allocation a
// pop. Larger sizes go to malloc. Sanitizer builds use malloc for everything,
// so that the sanitizer sees every use after free.
class SmallObjectAllocator {
 public:
  static constexpr std::size_t granule = 16;
  static constexpr std::size_t largest = 512;

  SmallObjectAllocator() = default;
  ~SmallObjectAllocator();
  SmallObjectAllocator(const SmallObjectAllocator&) = delete;
  SmallObjectAllocator& operator=(const SmallObjectAllocator&) = delete;

  // Null when memory is exhausted.
  void* allocate(std::size_t bytes) {
#ifndef QUORX_SANITIZE
    if (bytes <= largest) {
      std::size_t sizeClass = (bytes + granule - 1) / granule;
      if (FreeNode* node = free_[sizeClass]) {
        free_[sizeClass] = node->next;
        // The list runs through memory freed a while ago: start fetching
        // the next node now, so the next allocation of this size finds it.
        __builtin_prefetch(node->next, 1);
        return node;
      }
      return carve(sizeClass);
    }
#endif
    return std::malloc(bytes);
  }

  // Gives back storage of this many bytes, from allocate().
  void release(void* storage, [[maybe_unused]] std::size_t bytes) {
#ifndef QUORX_SANITIZE
    if (bytes <= largest) {
      std::size_t sizeClass = (bytes + granule - 1) / granule;
      auto* node = static_cast<FreeNode*>(storage);
      node->next = free_[sizeClass];
      free_[sizeClass] = node;
      return;
    }
#endif
    std::free(storage);
  }

 private:
  struct FreeNode {
    FreeNode* next;
  };
  void* carve(std::size_t sizeClass);

  [[maybe_unused]] FreeNode* free_[largest / granule + 1] = {};  // unused in sanitizer builds
  std::vector<void*> blocks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace velk
