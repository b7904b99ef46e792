#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#ifdef QUORX_SANITIZE
#include <sanitizer/asan_interface.h>
#endif

#include "Velk/Environment.h"
#include "Velk/Token.h"

namespace velk {

class Heap;

// Environments that nothing can capture: those of blocks and calls whose
// code declares no function or class, so no closure can ever point at them.
// They are made on entry and dropped on exit, strictly last in, first out,
// which costs a pointer bump instead of a collected allocation. They are
// born marked, so the collector leaves them alone when other objects point
// at them, and traceAll() treats every live one as a root.
//
// The stack is a list of chunks. Sanitizer builds poison the memory of a
// frame once it is dropped, so that a stale pointer into it is reported,
// and assert that frames go in the order they came.
class FrameStack {
 public:
  explicit FrameStack(Heap& heap) : heap_(heap) {}
  ~FrameStack();
  FrameStack(const FrameStack&) = delete;
  FrameStack& operator=(const FrameStack&) = delete;

  // Makes a frame environment. Starting a new chunk may collect, so the
  // enclosing environment and `alsoKeep` are kept alive meanwhile; the
  // caller roots anything else it needs.
  Environment* push(Environment* enclosing, std::uint32_t slotCount, const Token& blame,
                    Value alsoKeep = Value::nil()) {
    std::size_t bytes = Environment::sizeFor(slotCount);
    if (static_cast<std::size_t>(end_ - top_) < bytes) nextChunk(bytes, blame, enclosing, alsoKeep);
    unpoison(top_, bytes);
    auto* environment = new (top_) Environment(enclosing, slotCount, true);
    environment->markAsFrame();
    top_ += bytes;
    return environment;
  }

  // Drops the environment made last.
  void pop(Environment* environment) {
    auto* begin = reinterpret_cast<std::byte*>(environment);
    assert(begin + Environment::sizeFor(environment->slotCount) == top_);
    poison(begin, static_cast<std::size_t>(top_ - begin));
    top_ = begin;
    if (top_ == chunks_[current_].begin && current_ > 0) previousChunk();
  }

  // Traces every live environment.
  void traceAll(Heap& heap);

 private:
  struct Chunk {
    std::byte* begin;
    std::byte* top;  // where the live part ended when the next chunk was started
    std::byte* end;
  };
  void nextChunk(std::size_t bytes, const Token& blame, Environment* enclosing, Value alsoKeep);
  void previousChunk();
  void freeChunk(const Chunk& chunk);
  static void poison([[maybe_unused]] std::byte* begin, [[maybe_unused]] std::size_t bytes) {
#ifdef QUORX_SANITIZE
    ASAN_POISON_MEMORY_REGION(begin, bytes);
#endif
  }
  static void unpoison([[maybe_unused]] std::byte* begin, [[maybe_unused]] std::size_t bytes) {
#ifdef QUORX_SANITIZE
    ASAN_UNPOISON_MEMORY_REGION(begin, bytes);
#endif
  }

  Heap& heap_;
  std::vector<Chunk> chunks_;
  std::size_t current_ = 0;
  std::byte* top_ = nullptr;
  std::byte* end_ = nullptr;
};

// One frame environment for as long as it lives.
class Frame {
 public:
  Frame(FrameStack& frames, Environment* enclosing, std::uint32_t slotCount, const Token& blame,
        Value alsoKeep = Value::nil())
      : frames_(frames), environment(frames.push(enclosing, slotCount, blame, alsoKeep)) {}
  ~Frame() { frames_.pop(environment); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  FrameStack& frames_;

 public:
  Environment* const environment;
};

}  // namespace velk
