#include "Velk/Quor.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "Velk/AllocationFailure.h"
#include "Velk/Arena.h"
#include "Velk/Console.h"
#include "Velk/Interpreter.h"
#include "Velk/MachineStack.h"
#include "Velk/Parser.h"
#include "Velk/Resolver.h"
#include "Velk/Scanner.h"
#include "Velk/Utf8.h"

namespace velk {

namespace {

// Writes a path as it may be shown on one line: control bytes are escaped,
// so a name cannot break the diagnostic or send commands to a terminal.
void writePrintable(Console::ErrorText& out, std::string_view path) {
  static constexpr char hex[] = "0123456789abcdef";
  while (!path.empty()) {
    std::size_t plain = 0;
    while (plain < path.size() && static_cast<unsigned char>(path[plain]) >= 0x20 && path[plain] != 0x7f) ++plain;
    out << path.substr(0, plain);
    if (plain == path.size()) break;
    auto c = static_cast<unsigned char>(path[plain]);
    char escape[] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
    out << std::string_view(escape, sizeof escape);
    path.remove_prefix(plain + 1);
  }
}

// Reads a whole file; nothing on failure, with errno telling why. Throws
// std::bad_alloc when the file does not fit in memory.
std::optional<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() {
      int saved = errno;
      ::close(fd);
      errno = saved;
    }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return std::nullopt;
  }
  std::string bytes;
  if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

// Splits standard input into lines that end at LF, CR or CRLF. Input read
// ahead serves the following lines; a CR at the end of what has arrived so
// far ends its line at once, and a LF that follows it later is skipped.
class LineReader {
 public:
  // The next line without its terminator; nothing at end of input. Throws
  // the errno of a failed read, and std::bad_alloc when the line does not
  // fit in memory: the rest of that line is then skipped as it comes, and
  // the next call gives the line after it.
  std::optional<std::string> next() {
    for (;;) {
      const char* begin = chunk_ + start_;
      std::size_t left = end_ - start_;
      const char* stop = findTerminator(begin, left);
      if (stop != nullptr) {
        auto length = static_cast<std::size_t>(stop - begin);
        start_ += length + 1;
        skipLineFeed_ = *stop == '\r';
        skipFollowingLineFeed();
        if (skipping_) {
          skipping_ = false;
          continue;
        }
        std::string line = std::move(partial_);
        partial_ = std::string();
        line.append(begin, length);
        return line;
      }
      // The line goes on past what has arrived.
      if (!skipping_) {
        try {
          partial_.append(begin, left);
        } catch (const std::bad_alloc&) {
          partial_ = std::string();
          skipping_ = true;
          start_ = end_;
          throw;
        }
      }
      start_ = end_;
      if (ended_) {
        // A last line without a terminator is still a line.
        if (partial_.empty()) return std::nullopt;
        std::string line = std::move(partial_);
        partial_ = std::string();
        return line;
      }
      fill();
    }
  }

 private:
  static const char* findTerminator(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
      if (text[i] == '\n' || text[i] == '\r') return text + i;
    }
    return nullptr;
  }

  // A LF right after a CR belongs to the CR's line ending.
  void skipFollowingLineFeed() {
    if (skipLineFeed_ && start_ < end_) {
      if (chunk_[start_] == '\n') ++start_;
      skipLineFeed_ = false;
    }
  }

  void fill() {
    ssize_t count;
    for (;;) {
      count = ::read(STDIN_FILENO, chunk_, sizeof chunk_);
      if (count >= 0) break;
      if (errno == EINTR) continue;
      // Standard input left non-blocking (a terminal shares its description
      // with standard output) is waited for, as a blocking one would be.
      if (errno != EAGAIN && errno != EWOULDBLOCK) throw errno;
      pollfd ready{STDIN_FILENO, POLLIN, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) throw errno;
    }
    start_ = 0;
    end_ = static_cast<std::size_t>(count);
    if (count == 0) {
      ended_ = true;
      return;
    }
    skipFollowingLineFeed();
  }

  // What the last read brought and the lines have not taken yet: the reader
  // needs no memory but for a line longer than one read.
  char chunk_[1 << 15];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::string partial_;    // the start of a line that goes on past the chunk
  bool skipping_ = false;  // the rest of a line that did not fit is dropped
  bool ended_ = false;
  bool skipLineFeed_ = false;
};

// Set once memory has run out in a script, which then ends with status 70
// whatever else was reported.
bool memoryRanOut = false;

// Memory ran out outside the interpreter's heap (a token list, a syntax
// tree, a message), which reports its own exhaustion at a token. The run
// ends as at a run-time error.
void outOfMemory() {
  Console::err("Out of memory.\n");
  Quor::runtimeErrorReported = true;
  memoryRanOut = true;
}

// Standard output cannot be written: the one line that says why, and the
// status of every failed input or output.
int outputFailed(const OutputFailure& failure) {
  Console::ErrorText out;
  out << "Could not write standard output: " << std::strerror(failure.error) << ".\n";
  out.write();
  return 1;
}

std::unique_ptr<Interpreter> interpreter;

// Memory ran out outside the heap (a token list, a syntax tree, a message):
// the heap gives back what it holds free, collecting first when no program
// is running, and the allocation is tried again; with nothing to give, it
// fails.
void onMemoryExhausted() {
  if (interpreter != nullptr && interpreter->heap.giveBack(!interpreter->running())) return;
  throw std::bad_alloc();
}

// Makes the interpreter before anything runs; false when memory does not
// allow even that.
bool startInterpreter() {
  try {
    Quor::sharedInterpreter();
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const RuntimeError&) {
  }
  return false;
}

struct MainJob {
  const std::vector<std::string>* args;
};

int mainOnLargeStack(void* argument) {
  const auto& args = *static_cast<MainJob*>(argument)->args;
  if (!startInterpreter()) {
    Console::err("Out of memory.\n");
    return 70;
  }
  if (args.size() == 1) return Quor::runFile(args[0]);
  return Quor::runPrompt();
}

}  // namespace

int Quor::main(const std::vector<std::string>& args) {
  AllocationFailure::arm();
  if (args.size() >= 2) {
    try {
      Console::out("Usage : quorx [script]\n");
    } catch (const OutputFailure& failure) {
      return outputFailed(failure);
    }
    return 64;
  }
  // The work runs on a thread of its own, and malloc would give that thread
  // an arena of its own, reserving 64 MB of address space for nothing: one
  // thread allocates, so one arena serves.
  ::mallopt(M_ARENA_MAX, 1);
  MainJob job{&args};
  int status = 0;
  if (!MachineStack::run(mainOnLargeStack, &job, status)) {
    Console::err("Out of memory.\n");  // not even a stack to run on
    return 70;
  }
  return status;
}

int Quor::runFile(const std::string& path) {
  try {
    std::optional<std::string> bytes = readFile(path);
    if (!bytes) {
      int failure = errno;
      Console::ErrorText out;
      out << "Could not read file '";
      writePrintable(out, path);
      out << "': " << std::strerror(failure) << ".\n";
      out.write();
      return 1;
    }
    run(Arena::syntax().keep(decodeUtf8(std::move(*bytes))));
  } catch (const std::bad_alloc&) {
    outOfMemory();  // a file too big for memory
  } catch (const OutputFailure& failure) {
    return outputFailed(failure);  // nothing more of the script runs
  }
  if (memoryRanOut) return 70;
  if (staticErrorReported) return 65;
  if (runtimeErrorReported) return 70;
  return 0;
}

int Quor::runPrompt() {
  LineReader reader;
  Arena& arena = Arena::syntax();
  // A failed write, of the prompt or of a line's output, ends the prompt.
  try {
    for (;;) {
      Console::out("-> ");
      // What a line adds to the arena stays only once it has run: nothing
      // else can refer to it before.
      Arena::Mark mark = arena.mark();
      bool ran = false;
      try {
        std::optional<std::string> line = reader.next();
        if (!line) return 0;
        ran = runStages(arena.keep(decodeUtf8(std::move(*line))));
      } catch (int error) {
        Console::ErrorText out;
        out << "Could not read standard input: " << std::strerror(error) << ".\n";
        out.write();
        return 1;
      } catch (const std::bad_alloc&) {
        outOfMemory();  // a line too long for memory
      }
      if (!ran) arena.rollBack(mark);
      staticErrorReported = false;
      AllocationFailure::recover();
    }
  } catch (const OutputFailure& failure) {
    return outputFailed(failure);
  }
}

void Quor::run(std::string_view source) { runStages(source); }

bool Quor::runStages(std::string_view source) {
  bool interpreting = false;
  try {
    Scanner scanner(source);
    const std::vector<Token>& tokens = Arena::syntax().keep(std::move(scanner.scanTokens()));
    Parser parser(tokens);
    std::vector<const Stmt*> statements = parser.parse();
    if (staticErrorReported) return false;
    Interpreter& interpreter = sharedInterpreter();
    Resolver resolver(interpreter);
    resolver.resolve(statements);
    if (staticErrorReported) return false;
    interpreting = true;
    interpreter.interpret(statements);
    return true;
  } catch (const std::bad_alloc&) {
    // Before the interpreter, or while it made a message; either way what
    // ran of the statements, if any, may be referred to from now on.
    outOfMemory();
  } catch (const RuntimeError&) {
    outOfMemory();  // the interpreter could not be made
  }
  return interpreting;
}

Interpreter& Quor::sharedInterpreter() {
  if (interpreter == nullptr) {
    interpreter = std::make_unique<Interpreter>();
    std::set_new_handler(onMemoryExhausted);
  }
  return *interpreter;
}

void Quor::reset() {
  interpreter.reset();
  Arena::syntax().reset();
  staticErrorReported = false;
  runtimeErrorReported = false;
  memoryRanOut = false;
}

void Quor::error(std::int32_t line, std::string_view message) { report(line, "", message); }

void Quor::error(const Token& token, std::string_view message) {
  if (token.type == TokenType::EOF_) {
    report(token.line, " at end", message);
  } else {
    // Written in its pieces: a lexeme may be long, and joining would
    // allocate, where a report must be possible with memory exhausted.
    Console::ErrorText out;
    out << "[line " << token.line << "] Error at '" << token.lexeme << "': " << message << "\n";
    out.write();
    staticErrorReported = true;
  }
}

void Quor::report(std::int32_t line, std::string_view where, std::string_view message) {
  Console::ErrorText out;
  out << "[line " << line << "] Error" << where << ": " << message << "\n";
  out.write();
  staticErrorReported = true;
}

void Quor::runtimeError(const RuntimeError& error) {
  Console::ErrorText out;
  out << error.message << "\n[line " << error.token.line << "]\n";
  out.write();
  runtimeErrorReported = true;
}

}  // namespace velk
