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

// A path as it may be shown on one line: control bytes are escaped, so a
// name cannot break the diagnostic or send commands to a terminal.
std::string printable(std::string_view path) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) {
      text += "\\x";
      text += hex[c >> 4];
      text += hex[c & 15];
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// Reads a whole file; nothing on failure, with errno telling why.
std::optional<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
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
      int saved = errno;
      ::close(fd);
      errno = saved;
      return std::nullopt;
    }
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return bytes;
}

// Splits standard input into lines that end at LF, CR or CRLF. Input read
// ahead serves the following lines; a CR at the end of what has arrived so
// far ends its line at once, and a LF that follows it later is skipped.
class LineReader {
 public:
  // The next line without its terminator; nothing at end of input. Throws
  // the errno of a failed read.
  std::optional<std::string> next() {
    for (;;) {
      for (std::size_t i = start_; i < buffer_.size(); ++i) {
        char c = buffer_[i];
        if (c != '\n' && c != '\r') continue;
        std::string line = buffer_.substr(start_, i - start_);
        start_ = i + 1;
        if (c == '\r') {
          if (start_ < buffer_.size()) {
            if (buffer_[start_] == '\n') ++start_;
          } else {
            skipLineFeed_ = true;
          }
        }
        return line;
      }
      if (ended_) {
        if (start_ == buffer_.size()) return std::nullopt;
        std::string line = buffer_.substr(start_);
        start_ = buffer_.size();
        return line;
      }
      fill();
    }
  }

 private:
  void fill() {
    buffer_.erase(0, start_);
    start_ = 0;
    char chunk[1 << 16];
    ssize_t count;
    for (;;) {
      count = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (count >= 0) break;
      if (errno == EINTR) continue;
      // Standard input left non-blocking (a terminal shares its description
      // with standard output) is waited for, as a blocking one would be.
      if (errno != EAGAIN && errno != EWOULDBLOCK) throw errno;
      pollfd ready{STDIN_FILENO, POLLIN, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) throw errno;
    }
    if (count == 0) {
      ended_ = true;
      return;
    }
    std::size_t from = 0;
    if (skipLineFeed_ && chunk[0] == '\n') from = 1;
    skipLineFeed_ = false;
    buffer_.append(chunk + from, static_cast<std::size_t>(count) - from);
  }

  std::string buffer_;
  std::size_t start_ = 0;
  bool ended_ = false;
  bool skipLineFeed_ = false;
};

// Standard output cannot be written: the one line that says why, and the
// status of every failed input or output.
int outputFailed(const OutputFailure& failure) {
  Console::err(std::string("Could not write standard output: ") + std::strerror(failure.error) + ".\n");
  return 1;
}

struct MainJob {
  const std::vector<std::string>* args;
};

int mainOnLargeStack(void* argument) {
  const auto& args = *static_cast<MainJob*>(argument)->args;
  if (args.size() == 1) return Quor::runFile(args[0]);
  return Quor::runPrompt();
}

}  // namespace

int Quor::main(const std::vector<std::string>& args) {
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
  return MachineStack::run(mainOnLargeStack, &job);
}

int Quor::runFile(const std::string& path) {
  std::string_view text;
  int failure = 0;
  try {
    std::optional<std::string> bytes = readFile(path);
    if (bytes) {
      text = Arena::syntax().keep(decodeUtf8(std::move(*bytes)));
    } else {
      failure = errno;
    }
  } catch (const std::bad_alloc&) {
    failure = ENOMEM;  // a file too big for memory
  }
  if (failure != 0) {
    Console::err("Could not read file '" + printable(path) + "': " + std::strerror(failure) + ".\n");
    return 1;
  }
  try {
    run(text);
  } catch (const OutputFailure& failure) {
    return outputFailed(failure);  // nothing more of the script runs
  }
  if (staticErrorReported) return 65;
  if (runtimeErrorReported) return 70;
  return 0;
}

int Quor::runPrompt() {
  LineReader reader;
  // A failed write, of the prompt or of a line's output, ends the prompt.
  try {
    for (;;) {
      Console::out("-> ");
      std::string_view text;
      int failure = 0;
      try {
        std::optional<std::string> line = reader.next();
        if (!line) return 0;
        text = Arena::syntax().keep(decodeUtf8(std::move(*line)));
      } catch (int error) {
        failure = error;
      } catch (const std::bad_alloc&) {
        failure = ENOMEM;  // a line too long for memory
      }
      if (failure != 0) {
        Console::err(std::string("Could not read standard input: ") + std::strerror(failure) + ".\n");
        return 1;
      }
      run(text);
      staticErrorReported = false;
    }
  } catch (const OutputFailure& failure) {
    return outputFailed(failure);
  }
}

void Quor::run(std::string_view source) {
  try {
    Scanner scanner(source);
    const std::vector<Token>& tokens = Arena::syntax().keep(std::move(scanner.scanTokens()));
    Parser parser(tokens);
    std::vector<const Stmt*> statements = parser.parse();
    if (staticErrorReported) return;
    Interpreter& interpreter = sharedInterpreter();
    Resolver resolver(interpreter);
    resolver.resolve(statements);
    if (staticErrorReported) return;
    interpreter.interpret(statements);
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the interpreter's heap (a huge token list or
    // tree); the interpreter reports its own exhaustion at a token.
    Console::err("Out of memory.\n");
    runtimeErrorReported = true;
  }
}

namespace {

std::unique_ptr<Interpreter> interpreter;

// Memory ran out outside the heap (a token list, a syntax tree, a message):
// the heap gives back what it holds free, collecting first when no program
// is running, and the allocation is tried again; with nothing to give, it
// fails.
void onMemoryExhausted() {
  if (interpreter != nullptr && interpreter->heap.giveBack(!interpreter->running())) return;
  throw std::bad_alloc();
}

}  // namespace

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
}

void Quor::error(std::int32_t line, std::string_view message) { report(line, "", message); }

void Quor::error(const Token& token, std::string_view message) {
  if (token.type == TokenType::EOF_) {
    report(token.line, " at end", message);
  } else {
    std::string where = " at '";
    where += token.lexeme;
    where += "'";
    report(token.line, where, message);
  }
}

void Quor::report(std::int32_t line, std::string_view where, std::string_view message) {
  std::string text = "[line " + std::to_string(line) + "] Error";
  text += where;
  text += ": ";
  text += message;
  text += '\n';
  Console::err(text);
  staticErrorReported = true;
}

void Quor::runtimeError(const RuntimeError& error) {
  std::string text = error.message;
  text += "\n[line " + std::to_string(error.token.line) + "]\n";
  Console::err(text);
  runtimeErrorReported = true;
}

}  // namespace velk
