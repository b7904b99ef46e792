#pragma once

#include <cstddef>
#include <cstdint>

namespace velk {

// The machine stack the interpreter runs on. A tree walker recurses once per
// Velk call and per level of nesting, so the process runs its work on a
// stack of its own, mapped and guarded, far larger than the usual 8 MB, and
// deep recursion is stopped by looking at how much of that stack is left.
class MachineStack {
 public:
  // The largest stack, and the smallest that is worth running on.
#ifdef QUORX_SANITIZE
  static constexpr std::size_t largest = std::size_t{1} << 30;
#else
  static constexpr std::size_t largest = std::size_t{256} << 20;
#endif
  static constexpr std::size_t smallest = std::size_t{256} << 10;

  // Runs work(argument) on a stack of the largest size, or under a limit on
  // address space of a quarter of it (so that the heap keeps the rest), but
  // not below the smallest; on the largest smaller one that can be mapped
  // when that cannot. Sets result to what the work returns. False when no
  // stack can be had: memory is exhausted.
  static bool run(int (*work)(void*), void* argument, int& result);

  // What a stage keeps in hand below each level of its recursion, so that
  // its report of going too deep, and the unwinding, have room: `most`, or a
  // quarter of a small stack.
  static std::size_t reserve(std::size_t most) { return most < size_ / 4 ? most : size_ / 4; }

  // True when less than `reserve` bytes of stack are left below the caller.
  static bool below(std::size_t reserve) {
    auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here < low_ + reserve;
  }

  // The bytes of stack the current work may use in all.
  static std::size_t size() { return size_; }

  // The bytes of stack in use above the caller.
  static std::size_t used() {
    auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return low_ + size_ - here;
  }

 private:
  static std::size_t sizeFor(std::size_t addressSpaceLimit);

  static inline std::uintptr_t low_ = 0;
  static inline std::size_t size_ = 0;
};

}  // namespace velk
