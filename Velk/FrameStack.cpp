#include "Velk/FrameStack.h"

#include <algorithm>
#include <cstdlib>

#include "Velk/Heap.h"
#include "Velk/RuntimeError.h"

namespace velk {

namespace {
constexpr std::size_t chunkSize = 256 * 1024;
}

FrameStack::~FrameStack() {
  for (Chunk& chunk : chunks_) freeChunk(chunk);
}

void FrameStack::nextChunk(std::size_t bytes, const Token& blame, Environment* enclosing, Value alsoKeep) {
  std::size_t next = chunks_.empty() ? 0 : current_ + 1;
  // A chunk left over from deeper nesting is reused when it is big enough.
  if (next < chunks_.size() && static_cast<std::size_t>(chunks_[next].end - chunks_[next].begin) < bytes) {
    for (std::size_t i = next; i < chunks_.size(); ++i) freeChunk(chunks_[i]);
    chunks_.resize(next);
  }
  if (next == chunks_.size()) {
    std::size_t size = std::max(chunkSize, bytes);
    std::byte* begin;
    {
      // The frames stay as they are if this collects.
      Rooted keepEnclosing(heap_, Value::object(enclosing));
      Rooted keep(heap_, alsoKeep);
      begin = static_cast<std::byte*>(heap_.allocateUncounted(size, blame));
    }
    poison(begin, size);
    try {
      chunks_.push_back({begin, begin, begin + size});
    } catch (...) {
      heap_.freeUncounted(begin, size);
      throw RuntimeError(blame, "Out of memory.");
    }
  }
  if (next > 0) chunks_[current_].top = top_;
  current_ = next;
  top_ = chunks_[current_].begin;
  end_ = chunks_[current_].end;
}

// Back to the chunk below. One chunk above the current one is kept, so that
// calls going to and fro across a boundary do not allocate each time; any
// further ones, left by deeper nesting, go.
void FrameStack::previousChunk() {
  chunks_[current_].top = top_;
  --current_;
  top_ = chunks_[current_].top;
  end_ = chunks_[current_].end;
  for (std::size_t i = current_ + 2; i < chunks_.size(); ++i) freeChunk(chunks_[i]);
  if (chunks_.size() > current_ + 2) chunks_.resize(current_ + 2);
}

void FrameStack::freeChunk(const Chunk& chunk) {
  unpoison(chunk.begin, static_cast<std::size_t>(chunk.end - chunk.begin));
  heap_.freeUncounted(chunk.begin, static_cast<std::size_t>(chunk.end - chunk.begin));
}

void FrameStack::traceAll(Heap& heap) {
  for (std::size_t i = 0; i < chunks_.size() && i <= current_; ++i) {
    std::byte* p = chunks_[i].begin;
    std::byte* live = i == current_ ? top_ : chunks_[i].top;
    while (p < live) {
      auto* environment = reinterpret_cast<Environment*>(p);
      environment->trace(heap);
      // Environments lie back to back, so this must advance by the same size push() used.
      p += Environment::sizeFor(environment->slotCount);
    }
  }
}

}  // namespace velk
