#pragma once

#include <cstddef>
#include <cstdint>

namespace velk {

// Storage for the collector's small objects, up to `largest` bytes.
//
// Memory comes from the system in pages of `pageSize` bytes, aligned to
// their size, and each page in use serves one size class (a multiple of
// `granule` bytes). A page keeps its own free list and a count of the slots
// it has given out, so the page of any slot is found by masking its address.
// An allocation pops a slot from the current page of its class; a release
// pushes the slot back onto its page. A page whose slots are all free again
// leaves its class for a pool of empty pages that every class draws on, so
// memory freed by one kind of object serves any other, and the owner gives
// pool pages back to the system with trim().
//
// The classes of a page: the current page of its class (where allocation
// happens), a partial page (some slots free; on its class's partial list), a
// full page (no slot free; on no list) or an empty page (in the pool).
class SmallObjectAllocator {
 public:
  static constexpr std::size_t granule = 16;
  static constexpr std::size_t largest = 512;
  static constexpr std::size_t pageSize = std::size_t{64} << 10;

  SmallObjectAllocator();
  ~SmallObjectAllocator();
  SmallObjectAllocator(const SmallObjectAllocator&) = delete;
  SmallObjectAllocator& operator=(const SmallObjectAllocator&) = delete;

  // Storage for 1 to `largest` bytes; null when no page can be had.
  void* allocate(std::size_t bytes) {
    std::size_t sizeClass = (bytes + granule - 1) / granule;
    Page* page = current_[sizeClass];
    if (FreeSlot* slot = page->free) [[likely]] {
      page->free = slot->next;
      ++page->used;
      // The list runs through memory freed a while ago: start fetching the
      // next slot now, so the next allocation of this size finds it.
      __builtin_prefetch(slot->next, 1);
      return slot;
    }
    return allocateSlowly(sizeClass);
  }

  // Gives back storage from allocate().
  void release(void* storage) {
    Page* page = pageOf(storage);
    auto* slot = static_cast<FreeSlot*>(storage);
    FreeSlot* head = page->free;
    slot->next = head;
    page->free = slot;
    // Only a page that was full or is now empty changes lists.
    if (--page->used == 0 || head == nullptr) [[unlikely]]
      resettle(page);
  }

  // Gives empty pages back to the system until at most `keep` bytes of them
  // are left in the pool; the current page of a class counts as empty when
  // nothing is allocated from it. Returns the bytes given back.
  std::size_t trim(std::size_t keep);

  // Bytes of pages held from the system, and of those in the pool.
  std::size_t heldBytes() const { return heldPages_ * pageSize; }
  std::size_t pooledBytes() const { return pooledPages_ * pageSize; }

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
  static constexpr std::size_t slotsOffset = 64;
  static constexpr std::size_t classCount = largest / granule + 1;
  static_assert(sizeof(Page) <= slotsOffset);
  static_assert((pageSize & (pageSize - 1)) == 0);

  static Page* pageOf(void* storage) {
    return reinterpret_cast<Page*>(reinterpret_cast<std::uintptr_t>(storage) & ~(pageSize - 1));
  }

  void* allocateSlowly(std::size_t sizeClass);
  void resettle(Page* page);
  Page* emptyPage();
  bool mapPages();
  void format(Page* page, std::size_t sizeClass);
  void addPartial(Page* page);
  void removePartial(Page* page);
  void pool(Page* page);

  // Stands for "no current page" in every class: it has no free slot, so the
  // fast path needs no test of its own for it.
  Page none_;
  Page* current_[classCount];
  Page* partial_[classCount] = {};
  Page* pool_ = nullptr;
  std::size_t pooledPages_ = 0;
  std::size_t heldPages_ = 0;
};

}  // namespace velk
