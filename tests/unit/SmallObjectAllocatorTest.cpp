// The page allocator under the collector: slots never overlap, pages freed
// by one size serve another, and empty pages go back to the system.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Velk/SmallObjectAllocator.h"

namespace velk {
namespace {

constexpr std::size_t page = SmallObjectAllocator::pageSize;

std::vector<void*> allocateMany(SmallObjectAllocator& allocator, std::size_t bytes, std::size_t count) {
  std::vector<void*> slots;
  for (std::size_t i = 0; i < count; ++i) {
    void* slot = allocator.allocate(bytes);
    EXPECT_NE(slot, nullptr);
    slots.push_back(slot);
  }
  return slots;
}

void releaseAll(SmallObjectAllocator& allocator, const std::vector<void*>& slots) {
  for (void* slot : slots) allocator.release(slot);
}

struct Filled {
  unsigned char* slot;
  std::size_t bytes;
  unsigned char tag;
};

// A slot that overlapped another, or a free list running through a slot in
// use, would change some slot's bytes.
TEST(SmallObjectAllocator, SlotsOfEverySizeKeepWhatIsWrittenInThemWhileOthersComeAndGo) {
  SmallObjectAllocator allocator;
  std::vector<Filled> live;
  unsigned char tag = 0;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t bytes = 1; bytes <= SmallObjectAllocator::largest; bytes += 7) {
      for (int i = 0; i < 40; ++i) {
        auto* slot = static_cast<unsigned char*>(allocator.allocate(bytes));
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slot) % 16, 0u);
        std::memset(slot, ++tag, bytes);
        live.push_back({slot, bytes, tag});
      }
    }
    // Every other slot goes, so later rounds reuse slots inside used pages.
    std::vector<Filled> kept;
    for (std::size_t i = 0; i < live.size(); ++i) {
      if (i % 2 == 0) {
        allocator.release(live[i].slot);
      } else {
        kept.push_back(live[i]);
      }
    }
    live = kept;
  }
  for (const Filled& filled : live) {
    for (std::size_t i = 0; i < filled.bytes; ++i) ASSERT_EQ(filled.slot[i], filled.tag);
    allocator.release(filled.slot);
  }
}

TEST(SmallObjectAllocator, PagesEmptiedByOneSizeServeAnother) {
  SmallObjectAllocator allocator;
  // Enough 32-byte slots for many pages, then all of them freed.
  std::vector<void*> small = allocateMany(allocator, 32, 20 * page / 32);
  std::size_t held = allocator.heldBytes();
  releaseAll(allocator, small);
  // The same memory holds as many bytes of 400-byte slots.
  std::vector<void*> large = allocateMany(allocator, 400, 18 * page / 400);
  EXPECT_EQ(allocator.heldBytes(), held);
  releaseAll(allocator, large);
}

TEST(SmallObjectAllocator, AFullPageTakesSlotsBackBeforeANewPageIsTaken) {
  SmallObjectAllocator allocator;
  std::vector<void*> slots = allocateMany(allocator, 64, 3 * page / 64);
  std::size_t held = allocator.heldBytes();
  // A slot in the first page, which is full by now, comes free; allocating
  // until more memory is taken from the system finds it again.
  void* freed = slots[5];
  allocator.release(freed);
  slots.erase(slots.begin() + 5);
  bool found = false;
  while (allocator.heldBytes() == held) {
    slots.push_back(allocator.allocate(64));
    if (slots.back() == freed) found = true;
  }
  EXPECT_TRUE(found) << "the freed slot was not used again";
  releaseAll(allocator, slots);
}

TEST(SmallObjectAllocator, TrimGivesEmptyPagesBackAndKeepsWhatIsAskedFor) {
  SmallObjectAllocator allocator;
  std::vector<void*> slots = allocateMany(allocator, 48, 40 * page / 48);
  std::vector<void*> survivors(slots.begin(), slots.begin() + 10);  // all in the first page
  releaseAll(allocator, std::vector<void*>(slots.begin() + 10, slots.end()));
  allocator.trim(4 * page);
  EXPECT_LE(allocator.pooledBytes(), 4 * page);
  EXPECT_GE(allocator.heldBytes(), page);  // the page still in use stays
  allocator.trim(0);
  EXPECT_EQ(allocator.pooledBytes(), 0u);
  EXPECT_EQ(allocator.heldBytes(), page);
  releaseAll(allocator, survivors);
  allocator.trim(0);
  EXPECT_EQ(allocator.heldBytes(), 0u);
  // It still works after giving everything back.
  void* slot = allocator.allocate(100);
  ASSERT_NE(slot, nullptr);
  allocator.release(slot);
}

}  // namespace
}  // namespace velk
