#include "Velk/SmallObjectAllocator.h"

#include <sys/mman.h>

#include <initializer_list>

namespace velk {

namespace {

// Pages are mapped this many at a time, which keeps the system calls and the
// system's count of mappings low while the heap grows.
constexpr std::size_t pagesPerMapping = 16;

}  // namespace

SmallObjectAllocator::SmallObjectAllocator() {
  for (Page*& page : current_) page = &none_;
}

SmallObjectAllocator::~SmallObjectAllocator() {
  // The owner has released every slot by now, so every page is empty.
  trim(0);
}

void* SmallObjectAllocator::allocateSlowly(std::size_t sizeClass) {
  // The current page is used up and becomes a full page, on no list.
  Page* page = partial_[sizeClass];
  if (page != nullptr) {
    removePartial(page);
  } else {
    page = emptyPage();
    if (page == nullptr) return nullptr;
    format(page, sizeClass);
  }
  current_[sizeClass] = page;
  FreeSlot* slot = page->free;
  page->free = slot->next;
  ++page->used;
  return slot;
}

// A release left the page empty, or found it full: it changes lists, unless
// it is the current page of its class, which stays where it is.
void SmallObjectAllocator::resettle(Page* page) {
  if (current_[page->sizeClass] == page) return;
  if (page->used == 0) {
    removePartial(page);
    pool(page);
  } else {
    addPartial(page);
  }
}

SmallObjectAllocator::Page* SmallObjectAllocator::emptyPage() {
  if (pool_ == nullptr && !mapPages()) return nullptr;
  Page* page = pool_;
  pool_ = page->next;
  --pooledPages_;
  return page;
}

// Maps a run of pages aligned to their size into the pool: more than the
// run is mapped, and the ends that fall outside the alignment are unmapped.
// Under a tight limit on address space a single page is tried as well.
bool SmallObjectAllocator::mapPages() {
  for (std::size_t count : {pagesPerMapping, std::size_t{1}}) {
    std::size_t size = count * pageSize;
    void* mapped = ::mmap(nullptr, size + pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) continue;
    auto start = reinterpret_cast<std::uintptr_t>(mapped);
    std::uintptr_t aligned = (start + pageSize - 1) & ~(pageSize - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    std::uintptr_t end = start + size + pageSize;
    if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    heldPages_ += count;
    for (std::size_t i = count; i-- > 0;) pool(reinterpret_cast<Page*>(aligned + i * pageSize));
    return true;
  }
  return false;
}

// Makes an empty page serve one size class: every slot on its free list, in
// address order, so that consecutive allocations lie side by side.
void SmallObjectAllocator::format(Page* page, std::size_t sizeClass) {
  std::size_t slotSize = sizeClass * granule;
  std::size_t count = (pageSize - slotsOffset) / slotSize;
  auto* first = reinterpret_cast<std::byte*>(page) + slotsOffset;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    reinterpret_cast<FreeSlot*>(first + i * slotSize)->next = reinterpret_cast<FreeSlot*>(first + (i + 1) * slotSize);
  }
  reinterpret_cast<FreeSlot*>(first + (count - 1) * slotSize)->next = nullptr;
  *page = Page{reinterpret_cast<FreeSlot*>(first), 0, static_cast<std::uint32_t>(sizeClass), nullptr, nullptr};
}

void SmallObjectAllocator::addPartial(Page* page) {
  Page*& head = partial_[page->sizeClass];
  page->previous = nullptr;
  page->next = head;
  if (head != nullptr) head->previous = page;
  head = page;
}

void SmallObjectAllocator::removePartial(Page* page) {
  if (page->previous != nullptr) {
    page->previous->next = page->next;
  } else {
    partial_[page->sizeClass] = page->next;
  }
  if (page->next != nullptr) page->next->previous = page->previous;
}

void SmallObjectAllocator::pool(Page* page) {
  page->next = pool_;
  pool_ = page;
  ++pooledPages_;
}

std::size_t SmallObjectAllocator::trim(std::size_t keep) {
  for (Page*& page : current_) {
    if (page != &none_ && page->used == 0) {
      pool(page);
      page = &none_;
    }
  }
  std::size_t released = 0;
  while (pooledPages_ * pageSize > keep) {
    Page* page = pool_;
    Page* next = page->next;
    // Unmapping a page inside a mapping splits it, and the system limits
    // the number of mappings; a page it will not take back stays pooled.
    if (::munmap(page, pageSize) != 0) break;
    pool_ = next;
    --pooledPages_;
    --heldPages_;
    released += pageSize;
  }
  return released;
}

}  // namespace velk
