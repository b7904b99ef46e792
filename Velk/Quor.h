#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Velk/RuntimeError.h"
#include "Velk/Token.h"

namespace velk {

class Interpreter;

// The driver: checks the arguments, runs a script file or the prompt, passes
// each source text through the stages, reports errors and decides the exit
// status. It has no instances; its state is the one interpreter and two flags.
class Quor {
 public:
  // Takes the arguments after the command name; returns the exit status.
  static int main(const std::vector<std::string>& args);

  // Runs the script at path once; returns 0, 65, 70 (also when memory runs
  // out), or 1 when it is unreadable or standard output fails.
  static int runFile(const std::string& path);

  // Runs standard input line by line; returns 0 at its end, 1 when reading
  // standard input or writing standard output fails. A line that runs out
  // of memory is reported, and the next one runs.
  static int runPrompt();

  // Scans, parses, resolves and interprets one source text. The text must
  // live as long as the process (see Arena::keep). Memory that runs out is
  // reported as "Out of memory."; a failed write to standard output leaves
  // it as an OutputFailure.
  static void run(std::string_view source);

  static void error(std::int32_t line, std::string_view message);
  static void error(const Token& token, std::string_view message);
  static void report(std::int32_t line, std::string_view where, std::string_view message);
  static void runtimeError(const RuntimeError& error);

  static Interpreter& sharedInterpreter();

  // Forgets everything: the interpreter with its globals and heap, all
  // program text, and both flags (a fuzzing harness starts each input
  // afresh).
  static void reset();

  static inline bool staticErrorReported = false;
  static inline bool runtimeErrorReported = false;

 private:
  // run(), telling whether the statements reached the interpreter, after
  // which what the text declared may be in use.
  static bool runStages(std::string_view source);
};

}  // namespace velk
