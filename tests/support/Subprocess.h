#pragma once

#include <string>
#include <vector>

namespace quorxtest {

// What a finished quorx process left behind.
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that ended it, if any
  bool timedOut = false;
};

struct Limits {
  int timeoutSeconds = 120;
  // A memory limit; 0 for none. It limits the address space; sanitizer
  // builds, which reserve vast address space, instead fail any single
  // allocation above the limit.
  long memoryMegabytes = 0;
  // Standard input comes from this file instead of `input`, when given.
  std::string stdinPath;
  // Standard output or standard error goes to this file (e.g. /dev/full)
  // instead of being collected, when given.
  std::string stdoutPath;
  std::string stderrPath;
  // Standard output is not open at all.
  bool closeStdout = false;
  // The reader of standard output goes away once it has this many bytes.
  long closeStdoutAfter = -1;
  // The process starts with SIGPIPE ignored (it inherits this), so that a
  // write to a pipe without a reader fails instead of killing it.
  bool ignoreSigpipe = false;
  // Standard output is a non-blocking pipe, which the reader leaves full for
  // a while at first.
  bool slowNonBlockingStdout = false;
  // Standard input is a non-blocking pipe, and each line of the input
  // arrives this many milliseconds after the one before (0: a blocking pipe
  // written as fast as it is read).
  int nonBlockingStdinLineDelayMs = 0;
  // Standard error is a pipe whose reader has gone before the process starts.
  bool stderrReaderGone = false;
  // Every write to standard output returns 0, taking nothing.
  bool stdoutWritesNothing = false;
  // Variables added to the environment of the process, as NAME=value.
  std::vector<std::string> environment;
  // Standard error goes where standard output goes, so that `out` holds
  // both in the order they were written.
  bool mergeStderr = false;
};

// Runs the quorx binary with these arguments, feeding `input` on standard
// input, and collects both output streams.
Outcome runQuorx(const std::vector<std::string>& args, const std::string& input, const Limits& limits = {});

// A fresh file holding exactly these bytes; removed when the test binary exits.
std::string writeTempFile(const std::string& bytes);

// The path of the quorx binary under test.
std::string quorxPath();

}  // namespace quorxtest
