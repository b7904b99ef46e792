#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#ifdef QUORX_SANITIZE
#include <sanitizer/asan_interface.h>
#endif

namespace velk {

// All the memory of the collector's heap, mapped from the system and given
// back to it here, so that what one size frees serves every other.
//
// Objects up to `largestInPage` bytes live in pages of `pageSize` bytes,
// aligned to their size, and each page in use serves one size class: the
// multiples of `granule` up to 512 bytes, then classes about a fifth apart,
// each as large as the number of its slots in a page allows. A page keeps
// its own free list and a count of the slots it has given out, so the page
// of any slot is found by masking its address. An allocation pops a slot
// from the current page of its class; a release pushes the slot back onto
// its page. A page whose slots are all free again leaves its class for a
// pool of empty pages that every class draws on.
//
// A larger object gets a mapping of its own. Freed, the mapping waits in a
// cache for an object that fits it, as a mapping made anew would cost page
// faults; trim() gives back cached mappings and pooled pages alike.
//
// The classes of a page: the current page of its class (where allocation
// happens), a partial page (some slots free; on its class's partial list), a
// full page (no slot free; on no list) or an empty page (in the pool).
//
// Sanitizer builds poison free slots, pooled pages and cached mappings, so
// that any use of them is reported, and assert that each release names the
// size it was allocated with and is not a second release.
class PageAllocator {
 public:
  static constexpr std::size_t granule = 16;
  static constexpr std::size_t pageSize = std::size_t{64} << 10;
  static constexpr std::size_t largestSmall = 512;
  static constexpr std::size_t largestInPage = 32736;

  PageAllocator();
  ~PageAllocator();
  PageAllocator(const PageAllocator&) = delete;
  PageAllocator& operator=(const PageAllocator&) = delete;

  // Storage for at least one byte; null when the system gives no memory.
  // Inline for small sizes, which are most of what a program makes.
  void* allocate(std::size_t bytes) {
    if (bytes > largestSmall) return allocateLarger(bytes);
    return allocateIn((bytes + granule - 1) / granule);
  }

  // Gives back storage from allocate(bytes), with the same `bytes`.
  void release(void* storage, std::size_t bytes) {
    if (bytes > largestInPage) {
      releaseLarge(storage, bytes);
      return;
    }
    Page* page = pageOf(storage);
    assert(page->sizeClass == classOf(bytes) && "released with another size than it was allocated with");
    assert(!poisoned(storage) && "released twice");
    auto* slot = static_cast<FreeSlot*>(storage);
    FreeSlot* head = page->free;
    slot->next = head;
    page->free = slot;
    poison(slot, slotSize(page->sizeClass));
    // Only a page that was full or is now empty changes lists.
    if (--page->used == 0 || head == nullptr) [[unlikely]]
      resettle(page);
  }

  // Gives empty pages and cached mappings back to the system until at most
  // `keep` bytes of them are left; the current page of a class counts as
  // empty when nothing is allocated from it. Returns the bytes given back.
  std::size_t trim(std::size_t keep);

  // Bytes held from the system, and of those the bytes that are free (in
  // empty pages of the pool and in cached mappings).
  std::size_t heldBytes() const { return heldPages_ * pageSize + largeBytes_; }
  std::size_t pooledBytes() const { return pooledPages_ * pageSize + cachedBytes_; }

 private:
  struct FreeSlot {
    FreeSlot* next;
  };
  // The head of every page; its slots follow from `slotsOffset` on.
  struct Page {
    FreeSlot* free = nullptr;
    std::uint32_t used = 0;
    std::uint32_t sizeClass = 0;
    Page* previous = nullptr;  // neighbours on a partial list, or in the pool
    Page* next = nullptr;
  };
  // The head of a mapping of its own; the object follows from `largeOffset`.
  struct Mapping {
    std::size_t mapped;  // bytes mapped, a multiple of the system's page
    std::size_t bytes;   // bytes given out, 0 while it waits in the cache
    Mapping* next;       // in the cache
  };
  static constexpr std::size_t slotsOffset = 64;
  static constexpr std::size_t largeOffset = 32;
  static_assert(sizeof(Page) <= slotsOffset);
  static_assert(sizeof(Mapping) <= largeOffset && largeOffset % granule == 0);
  static_assert((pageSize & (pageSize - 1)) == 0);

  // The sizes of the classes, smallest first; class 0 is none.
  static constexpr std::size_t smallClasses = largestSmall / granule;
  static constexpr std::array<std::uint16_t, 21> largerSizes = {640,  768,  896,   1024,  1280,  1552,  1808,
                                                                2112, 2608, 3104,  3632,  4352,  5456,  6544,
                                                                7264, 9344, 10912, 13088, 16368, 21824, 32736};
  static constexpr std::size_t classCount = 1 + smallClasses + largerSizes.size();
  static_assert(largerSizes.back() == largestInPage);

  static constexpr std::size_t slotSize(std::size_t sizeClass) {
    return sizeClass <= smallClasses ? sizeClass * granule : largerSizes[sizeClass - smallClasses - 1];
  }
  // The class of an object of 1 to largestInPage bytes.
  static std::size_t classOf(std::size_t bytes) {
    if (bytes <= largestSmall) return (bytes + granule - 1) / granule;
    return largerClasses_[(bytes - largestSmall - 1) / granule];
  }
  static const std::array<std::uint8_t, (largestInPage - largestSmall) / granule> largerClasses_;

  static Page* pageOf(void* storage) {
    return reinterpret_cast<Page*>(reinterpret_cast<std::uintptr_t>(storage) & ~(pageSize - 1));
  }

  // A slot of the class from its current page, or the slow way.
  [[gnu::always_inline]] void* allocateIn(std::size_t sizeClass) {
    Page* page = current_[sizeClass];
    if (FreeSlot* slot = page->free) [[likely]] {
      unpoison(slot, slotSize(sizeClass));
      page->free = slot->next;
      ++page->used;
      // The list runs through memory freed a while ago: start fetching the
      // next slot now, so the next allocation of this size finds it.
      __builtin_prefetch(slot->next, 1);
      return slot;
    }
    return allocateSlowly(sizeClass);
  }

  void* allocateLarger(std::size_t bytes);
  void* allocateSlowly(std::size_t sizeClass);
  void* allocateLarge(std::size_t bytes);
  void releaseLarge(void* storage, std::size_t bytes);
  void resettle(Page* page);
  Page* emptyPage();
  bool mapPages();
  void format(Page* page, std::size_t sizeClass);
  void addPartial(Page* page);
  void removePartial(Page* page);
  void pool(Page* page);
  void unmap(Mapping* mapping);

  static void poison([[maybe_unused]] void* storage, [[maybe_unused]] std::size_t bytes) {
#ifdef QUORX_SANITIZE
    ASAN_POISON_MEMORY_REGION(storage, bytes);
#endif
  }
  static void unpoison([[maybe_unused]] void* storage, [[maybe_unused]] std::size_t bytes) {
#ifdef QUORX_SANITIZE
    ASAN_UNPOISON_MEMORY_REGION(storage, bytes);
#endif
  }
  static bool poisoned([[maybe_unused]] void* storage) {
#ifdef QUORX_SANITIZE
    return __asan_address_is_poisoned(storage) != 0;
#else
    return false;
#endif
  }

  // Stands for "no current page" in every class: it has no free slot, so the
  // fast path needs no test of its own for it.
  Page none_;
  Page* current_[classCount];
  Page* partial_[classCount] = {};
  Page* pool_ = nullptr;
  std::size_t pooledPages_ = 0;
  std::size_t heldPages_ = 0;
  Mapping* cache_ = nullptr;
  std::size_t cachedBytes_ = 0;
  std::size_t largeBytes_ = 0;  // mapped for large objects, cached ones included
};

}  // namespace velk
