#pragma once

namespace velk {

// Allocations made to fail on purpose, to test that running out of memory
// at any allocation ends in order. Only a test build has them (the CMake
// option QUORX_FAILING_ALLOCATIONS); elsewhere nothing here costs anything.
//
// In such a build, QUORX_FAIL_ALLOCATION=N in the environment makes the Nth
// allocation fail, counted from the start of Quor::main over every kind the
// process makes (heap objects and their storage, pages and mappings, the
// syntax arena, operator new, the machine stack), and every one after it,
// as when memory is exhausted, until the driver has reported it and calls
// recover(). Allocations then succeed for the rest of the process.
class AllocationFailure {
 public:
#ifdef QUORX_FAILING_ALLOCATIONS
  // Counts an allocation about to be made; true when it must fail.
  static bool injected();
  // Starts counting.
  static void arm();
  // The failure has been reported: allocations succeed from now on.
  static void recover();
#else
  static constexpr bool injected() { return false; }
  static void arm() {}
  static void recover() {}
#endif
};

}  // namespace velk
