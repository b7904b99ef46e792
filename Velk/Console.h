#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velk {

// A write to standard output that failed for good; errno tells why. It is
// no run-time error of the program: it unwinds past the interpreter to the
// driver, which reports it and ends the run with status 1.
class OutputFailure {
 public:
  int error;
};

// The process's standard output and standard error. Every write goes out at
// once (no buffering of our own), so the two streams interleave in program
// order; a partial write is continued, an interrupted one retried, and a
// descriptor that is not ready (non-blocking) is waited for.
class Console {
 public:
  // Both throw OutputFailure when standard output cannot be written.
  static void out(std::string_view text);
  // The text and a line feed, written together without copying the text.
  static void outLine(std::string_view text);
  // A failure here is ignored: there is nowhere left to report it. A reader
  // of standard error that has gone away raises no SIGPIPE.
  static void err(std::string_view text);

  // Drops all output from now on (a fuzzing harness wants no output).
  static void discard(bool on);

  // A text for standard error made without allocating, as a report may be
  // the last thing to do once memory has run out: its pieces are joined in a
  // buffer of its own and go out in one write, or in several when long.
  class ErrorText {
   public:
    ErrorText() = default;
    ErrorText(const ErrorText&) = delete;
    ErrorText& operator=(const ErrorText&) = delete;

    ErrorText& operator<<(std::string_view text);
    ErrorText& operator<<(std::int64_t number);
    // Writes what is left.
    void write();

   private:
    char buffer_[1024];
    std::size_t used_ = 0;
  };
};

}  // namespace velk
