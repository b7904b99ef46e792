#pragma once

#include <cstddef>
#include <cstdint>

namespace velk {

// The machine stack the interpreter runs on. A tree walker recurses once per
// Velk call and per level of nesting, so the process runs its work on a
// stack far larger than the usual 8 MB, and deep recursion is stopped by
// looking at how much of that stack is left.
class MachineStack {
 public:
  // Runs work(argument) on a large stack and returns its result.
  static int run(int (*work)(void*), void* argument);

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
  static inline std::uintptr_t low_ = 0;
  static inline std::size_t size_ = 0;
};

}  // namespace velk
