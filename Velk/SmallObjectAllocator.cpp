#include "Velk/SmallObjectAllocator.h"

namespace velk {

namespace {
constexpr std::size_t blockSize = 256 * 1024;
}

SmallObjectAllocator::~SmallObjectAllocator() {
  for (void* block : blocks_) std::free(block);
}

// Takes storage for one object of the class from the current block, starting
// a new block when it is used up.
void* SmallObjectAllocator::carve(std::size_t sizeClass) {
  std::size_t bytes = sizeClass * granule;
  if (static_cast<std::size_t>(end_ - next_) < bytes) {
    void* block = std::malloc(blockSize);
    if (block == nullptr) return nullptr;
    try {
      blocks_.push_back(block);
    } catch (...) {
      std::free(block);
      return nullptr;
    }
    next_ = static_cast<char*>(block);
    end_ = next_ + blockSize;
  }
  void* storage = next_;
  next_ += bytes;
  return storage;
}

}  // namespace velk
