#include "Velk/PageAllocator.h"

#include <sys/mman.h>

#include <initializer_list>

#include "Velk/AllocationFailure.h"

namespace velk {

namespace {

// Pages are mapped this many at a time, which keeps the system calls and the
// system's count of mappings low while the heap grows.
constexpr std::size_t pagesPerMapping = 16;

// The system's page, the unit of a mapping of its own.
constexpr std::size_t systemPage = 4096;

// A cached mapping serves an object that leaves at most this part of it
// unused, and only so many of them are looked at for one allocation.
constexpr std::size_t cacheWasteDivisor = 4;
constexpr int cacheSearch = 32;

void* map(std::size_t bytes) {
  if (AllocationFailure::injected()) return nullptr;
  void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
}

}  // namespace

// For each size above largestSmall, in granules, the smallest class it fits.
const std::array<std::uint8_t, (PageAllocator::largestInPage - PageAllocator::largestSmall) / PageAllocator::granule>
    PageAllocator::largerClasses_ = [] {
      std::array<std::uint8_t, (largestInPage - largestSmall) / granule> classes{};
      std::size_t sizeClass = smallClasses + 1;
      for (std::size_t i = 0; i < classes.size(); ++i) {
        std::size_t bytes = largestSmall + (i + 1) * granule;
        while (slotSize(sizeClass) < bytes) ++sizeClass;
        classes[i] = static_cast<std::uint8_t>(sizeClass);
      }
      return classes;
    }();

PageAllocator::PageAllocator() {
  for (Page*& page : current_) page = &none_;
}

PageAllocator::~PageAllocator() {
  // The owner has released everything by now, so every page is empty and
  // every mapping cached.
  trim(0);
  assert(heldBytes() == 0 && "storage was never released");
}

void* PageAllocator::allocateLarger(std::size_t bytes) {
  if (bytes > largestInPage) return allocateLarge(bytes);
  return allocateIn(classOf(bytes));
}

void* PageAllocator::allocateSlowly(std::size_t sizeClass) {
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
  return allocateIn(sizeClass);  // which finds a free slot now
}

// A release left the page empty, or found it full: it changes lists, unless
// it is the current page of its class, which stays where it is.
void PageAllocator::resettle(Page* page) {
  if (current_[page->sizeClass] == page) return;
  if (page->used == 0) {
    removePartial(page);
    pool(page);
  } else {
    addPartial(page);
  }
}

PageAllocator::Page* PageAllocator::emptyPage() {
  if (pool_ == nullptr && !mapPages()) return nullptr;
  Page* page = pool_;
  pool_ = page->next;
  --pooledPages_;
  return page;
}

// Maps a run of pages aligned to their size into the pool: more than the
// run is mapped, and the ends that fall outside the alignment are unmapped.
// Under a tight limit on address space a single page is tried as well.
bool PageAllocator::mapPages() {
  for (std::size_t count : {pagesPerMapping, std::size_t{1}}) {
    std::size_t size = count * pageSize;
    void* mapped = map(size + pageSize);
    if (mapped == nullptr) continue;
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
void PageAllocator::format(Page* page, std::size_t sizeClass) {
  std::size_t size = slotSize(sizeClass);
  std::size_t count = (pageSize - slotsOffset) / size;
  auto* first = reinterpret_cast<std::byte*>(page) + slotsOffset;
  unpoison(first, pageSize - slotsOffset);
  for (std::size_t i = 0; i + 1 < count; ++i) {
    reinterpret_cast<FreeSlot*>(first + i * size)->next = reinterpret_cast<FreeSlot*>(first + (i + 1) * size);
  }
  reinterpret_cast<FreeSlot*>(first + (count - 1) * size)->next = nullptr;
  poison(first, pageSize - slotsOffset);
  *page = Page{reinterpret_cast<FreeSlot*>(first), 0, static_cast<std::uint32_t>(sizeClass), nullptr, nullptr};
}

void PageAllocator::addPartial(Page* page) {
  Page*& head = partial_[page->sizeClass];
  page->previous = nullptr;
  page->next = head;
  if (head != nullptr) head->previous = page;
  head = page;
}

void PageAllocator::removePartial(Page* page) {
  if (page->previous != nullptr) {
    page->previous->next = page->next;
  } else {
    partial_[page->sizeClass] = page->next;
  }
  if (page->next != nullptr) page->next->previous = page->previous;
}

void PageAllocator::pool(Page* page) {
  poison(reinterpret_cast<std::byte*>(page) + slotsOffset, pageSize - slotsOffset);
  page->next = pool_;
  pool_ = page;
  ++pooledPages_;
}

// A mapping of its own: one from the cache that fits without wasting much of
// it, or a new one.
void* PageAllocator::allocateLarge(std::size_t bytes) {
  if (bytes > SIZE_MAX - largeOffset - systemPage) return nullptr;
  std::size_t needed = (bytes + largeOffset + systemPage - 1) & ~(systemPage - 1);
  Mapping** link = &cache_;
  for (int looked = 0; *link != nullptr && looked < cacheSearch; ++looked, link = &(*link)->next) {
    Mapping* mapping = *link;
    if (mapping->mapped < needed || mapping->mapped - needed > mapping->mapped / cacheWasteDivisor) continue;
    *link = mapping->next;
    cachedBytes_ -= mapping->mapped;
    mapping->bytes = bytes;
    auto* storage = reinterpret_cast<std::byte*>(mapping) + largeOffset;
    unpoison(storage, mapping->mapped - largeOffset);
    return storage;
  }
  auto* mapping = static_cast<Mapping*>(map(needed));
  if (mapping == nullptr) return nullptr;
  *mapping = Mapping{needed, bytes, nullptr};
  largeBytes_ += needed;
  return reinterpret_cast<std::byte*>(mapping) + largeOffset;
}

void PageAllocator::releaseLarge(void* storage, std::size_t bytes) {
  auto* mapping = reinterpret_cast<Mapping*>(static_cast<std::byte*>(storage) - largeOffset);
  assert(mapping->bytes != 0 && "released twice");
  assert(mapping->bytes == bytes && "released with another size than it was allocated with");
  (void)bytes;
  mapping->bytes = 0;
  poison(storage, mapping->mapped - largeOffset);
  mapping->next = cache_;
  cache_ = mapping;
  cachedBytes_ += mapping->mapped;
}

void PageAllocator::unmap(Mapping* mapping) {
  std::size_t mapped = mapping->mapped;
  unpoison(mapping, mapped);
  ::munmap(mapping, mapped);
  largeBytes_ -= mapped;
}

std::size_t PageAllocator::trim(std::size_t keep) {
  for (Page*& page : current_) {
    if (page != &none_ && page->used == 0) {
      pool(page);
      page = &none_;
    }
  }
  std::size_t released = 0;
  // Cached mappings go first: a page serves every small size, a mapping
  // only objects about its size.
  while (cache_ != nullptr && pooledBytes() > keep) {
    Mapping* mapping = cache_;
    cache_ = mapping->next;
    cachedBytes_ -= mapping->mapped;
    released += mapping->mapped;
    unmap(mapping);
  }
  while (pooledPages_ > 0 && pooledBytes() > keep) {
    Page* page = pool_;
    Page* next = page->next;
    // Unmapping a page inside a mapping splits it, and the system limits
    // the number of mappings; a page it will not take back stays pooled.
    unpoison(page, pageSize);
    if (::munmap(page, pageSize) != 0) {
      poison(reinterpret_cast<std::byte*>(page) + slotsOffset, pageSize - slotsOffset);
      break;
    }
    pool_ = next;
    --pooledPages_;
    --heldPages_;
    released += pageSize;
  }
  return released;
}

}  // namespace velk
