// The memory under the collector: slots never overlap, pages freed by one
// size serve another, large objects get mappings of their own, everything
// free goes back to the system, and checked builds catch misuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Velk/PageAllocator.h"

namespace velk {
namespace {

constexpr std::size_t page = PageAllocator::pageSize;

std::vector<void*> allocateMany(PageAllocator& allocator, std::size_t bytes, std::size_t count) {
  std::vector<void*> slots;
  for (std::size_t i = 0; i < count; ++i) {
    void* slot = allocator.allocate(bytes);
    EXPECT_NE(slot, nullptr);
    slots.push_back(slot);
  }
  return slots;
}

void releaseAll(PageAllocator& allocator, const std::vector<void*>& slots, std::size_t bytes) {
  for (void* slot : slots) allocator.release(slot, bytes);
}

struct Filled {
  unsigned char* slot;
  std::size_t bytes;
  unsigned char tag;
};

// Sizes from one byte to past the largest that lives in a page.
std::vector<std::size_t> sizesOfEveryKind() {
  std::vector<std::size_t> sizes;
  for (std::size_t bytes = 1; bytes <= PageAllocator::largestSmall; bytes += 7) sizes.push_back(bytes);
  for (std::size_t bytes = PageAllocator::largestSmall + 1; bytes <= PageAllocator::largestInPage; bytes += 397) {
    sizes.push_back(bytes);
  }
  for (std::size_t bytes : {PageAllocator::largestInPage, PageAllocator::largestInPage + 1, std::size_t{100000}}) {
    sizes.push_back(bytes);
  }
  return sizes;
}

// A slot that overlapped another, or a free list running through a slot in
// use, would change some slot's bytes.
TEST(PageAllocator, StorageOfEverySizeKeepsWhatIsWrittenInItWhileOthersComeAndGo) {
  PageAllocator allocator;
  std::vector<Filled> live;
  unsigned char tag = 0;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t bytes : sizesOfEveryKind()) {
      for (int i = 0; i < 6; ++i) {
        auto* slot = static_cast<unsigned char*>(allocator.allocate(bytes));
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slot) % 16, 0u);
        std::memset(slot, ++tag, bytes);
        live.push_back({slot, bytes, tag});
      }
    }
    // Every other one goes, so later rounds reuse slots inside used pages
    // and cached mappings.
    std::vector<Filled> kept;
    for (std::size_t i = 0; i < live.size(); ++i) {
      if (i % 2 == 0) {
        allocator.release(live[i].slot, live[i].bytes);
      } else {
        kept.push_back(live[i]);
      }
    }
    live = kept;
  }
  for (const Filled& filled : live) {
    for (std::size_t i = 0; i < filled.bytes; ++i) ASSERT_EQ(filled.slot[i], filled.tag);
    allocator.release(filled.slot, filled.bytes);
  }
  allocator.trim(0);
  EXPECT_EQ(allocator.heldBytes(), 0u);
}

TEST(PageAllocator, PagesEmptiedByOneSizeServeAnother) {
  for (std::size_t second : {std::size_t{400}, std::size_t{3000}, PageAllocator::largestInPage}) {
    PageAllocator allocator;
    // Enough 32-byte slots for many pages, then all of them freed.
    std::vector<void*> small = allocateMany(allocator, 32, 20 * page / 32);
    std::size_t held = allocator.heldBytes();
    releaseAll(allocator, small, 32);
    // The same memory holds nearly as many bytes of a larger size.
    std::vector<void*> larger = allocateMany(allocator, second, 16 * page / second);
    EXPECT_EQ(allocator.heldBytes(), held) << second;
    releaseAll(allocator, larger, second);
  }
}

TEST(PageAllocator, AFullPageTakesSlotsBackBeforeANewPageIsTaken) {
  PageAllocator allocator;
  std::vector<void*> slots = allocateMany(allocator, 64, 3 * page / 64);
  std::size_t held = allocator.heldBytes();
  // A slot in the first page, which is full by now, comes free; allocating
  // until more memory is taken from the system finds it again.
  void* freed = slots[5];
  allocator.release(freed, 64);
  slots.erase(slots.begin() + 5);
  bool found = false;
  while (allocator.heldBytes() == held) {
    slots.push_back(allocator.allocate(64));
    if (slots.back() == freed) found = true;
  }
  EXPECT_TRUE(found) << "the freed slot was not used again";
  releaseAll(allocator, slots, 64);
}

// A large object's mapping is its own: it counts while it lives, waits in
// the cache for an object about its size once freed, and goes back whole.
TEST(PageAllocator, ALargeObjectsMappingServesTheNextOfItsSizeAndGoesBack) {
  PageAllocator allocator;
  constexpr std::size_t bytes = 300000;
  void* first = allocator.allocate(bytes);
  ASSERT_NE(first, nullptr);
  EXPECT_GE(allocator.heldBytes(), bytes);
  EXPECT_LE(allocator.heldBytes(), bytes + 8192);
  allocator.release(first, bytes);
  EXPECT_EQ(allocator.pooledBytes(), allocator.heldBytes());
  // A little smaller fits the cached mapping; far smaller does not.
  void* second = allocator.allocate(bytes - 1000);
  EXPECT_EQ(second, first);
  void* third = allocator.allocate(bytes);
  EXPECT_NE(third, first);
  allocator.release(second, bytes - 1000);
  void* small = allocator.allocate(bytes / 2);
  EXPECT_NE(small, first);
  allocator.release(third, bytes);
  allocator.release(small, bytes / 2);
  EXPECT_GT(allocator.trim(0), 2 * bytes);
  EXPECT_EQ(allocator.heldBytes(), 0u);
}

TEST(PageAllocator, TrimGivesFreeMemoryBackAndKeepsWhatIsAskedFor) {
  PageAllocator allocator;
  std::vector<void*> slots = allocateMany(allocator, 48, 40 * page / 48);
  std::vector<void*> survivors(slots.begin(), slots.begin() + 10);  // all in the first page
  releaseAll(allocator, std::vector<void*>(slots.begin() + 10, slots.end()), 48);
  void* large = allocator.allocate(5 * page);
  allocator.release(large, 5 * page);
  allocator.trim(4 * page);
  EXPECT_LE(allocator.pooledBytes(), 4 * page);
  EXPECT_GE(allocator.heldBytes(), page);  // the page still in use stays
  allocator.trim(0);
  EXPECT_EQ(allocator.pooledBytes(), 0u);
  EXPECT_EQ(allocator.heldBytes(), page);
  releaseAll(allocator, survivors, 48);
  allocator.trim(0);
  EXPECT_EQ(allocator.heldBytes(), 0u);
  // It still works after giving everything back.
  void* slot = allocator.allocate(100);
  ASSERT_NE(slot, nullptr);
  allocator.release(slot, 100);
}

// What the checked builds catch: a release with the wrong size, a second
// release, and a use of storage that has been released.
#if defined(QUORX_SANITIZE) && !defined(NDEBUG)
struct Misuse {
  const char* what;
  std::size_t bytes;
  void (*misuse)(PageAllocator& allocator, void* storage, std::size_t bytes);
  const char* report;
};
void PrintTo(const Misuse& misuse, std::ostream* stream) { *stream << misuse.what; }

const Misuse misuses[] = {
    {"small, released with another size", 48, [](PageAllocator& a, void* p, std::size_t) { a.release(p, 100); },
     "another size"},
    {"medium, released with another size", 3000, [](PageAllocator& a, void* p, std::size_t) { a.release(p, 5000); },
     "another size"},
    {"large, released with another size", 100000, [](PageAllocator& a, void* p, std::size_t) { a.release(p, 90000); },
     "another size"},
    {"small, released twice", 48,
     [](PageAllocator& a, void* p, std::size_t n) {
       a.release(p, n);
       a.release(p, n);
     },
     "released twice"},
    {"large, released twice", 100000,
     [](PageAllocator& a, void* p, std::size_t n) {
       a.release(p, n);
       a.release(p, n);
     },
     "released twice"},
    {"small, used after release", 48,
     [](PageAllocator& a, void* p, std::size_t n) {
       a.release(p, n);
       static_cast<volatile char*>(p)[8] = 1;
     },
     "use-after-poison"},
    {"medium, used after release", 3000,
     [](PageAllocator& a, void* p, std::size_t n) {
       a.release(p, n);
       static_cast<volatile char*>(p)[2000] = 1;
     },
     "use-after-poison"},
    {"large, used after release", 100000,
     [](PageAllocator& a, void* p, std::size_t n) {
       a.release(p, n);
       static_cast<volatile char*>(p)[50000] = 1;
     },
     "use-after-poison"},
    {"a page in the pool, used", 48,
     [](PageAllocator& a, void* p, std::size_t n) {
       a.release(p, n);
       a.trim(SIZE_MAX);  // the emptied current page goes to the pool, and stays
       static_cast<volatile char*>(p)[16] = 1;
     },
     "use-after-poison"},
};

class PageAllocatorMisuse : public testing::TestWithParam<Misuse> {};

TEST_P(PageAllocatorMisuse, IsCaught) {
  const Misuse& c = GetParam();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        PageAllocator allocator;
        void* storage = allocator.allocate(c.bytes);
        c.misuse(allocator, storage, c.bytes);
      },
      c.report);
}

INSTANTIATE_TEST_SUITE_P(Checked, PageAllocatorMisuse, testing::ValuesIn(misuses));
#endif

}  // namespace
}  // namespace velk
