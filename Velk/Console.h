#pragma once

#include <string_view>

namespace velk {

// The process's standard output and standard error. Every write goes out at
// once (no buffering of our own), so the two streams interleave in program
// order; a partial write is continued and an interrupted one retried.
class Console {
 public:
  static void out(std::string_view text);
  // The text and a line feed, written together without copying the text.
  static void outLine(std::string_view text);
  static void err(std::string_view text);

  // Drops all output from now on (a fuzzing harness wants no output).
  static void discard(bool on);
};

}  // namespace velk
