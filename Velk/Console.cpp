#include "Velk/Console.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

namespace velk {

namespace {

bool discarding = false;

// A non-blocking descriptor that is full is waited for until it drains, as a
// blocking one would be; an error or hang-up shows in the next write. Out of
// line, so that the common path of writeAll stays as small as it was.
[[gnu::noinline, gnu::cold]] int waitWritable(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
  return 0;
}

// Writes all of text; 0 when done, or the errno of the write that failed. A
// write that takes nothing would be tried for ever, so it counts as failed.
int writeAll(int fd, std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      int error = errno;
      if (error == EINTR) continue;
      if (error != EAGAIN && error != EWOULDBLOCK) return error;
      if ((error = waitWritable(fd)) != 0) return error;
      continue;
    }
    if (written == 0) [[unlikely]]
      return EIO;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Writes to standard error with SIGPIPE held back: a reader that has gone
// away loses the diagnostic, but must not end the run or change its status.
// A SIGPIPE this write raised is taken before the mask is put back; one that
// was already pending stays pending.
int writeHoldingSigpipe(int fd, std::string_view text) {
  sigset_t pipe, previous;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &previous);
  sigset_t pending;
  sigpending(&pending);
  bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  int error = writeAll(fd, text);
  if (error == EPIPE && !alreadyPending) {
    timespec now{};
    while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return error;
}

// Out of line and cold, so that checking a write costs print one test.
[[noreturn, gnu::noinline, gnu::cold]] void outputFailed(int error) { throw OutputFailure{error}; }

void writeOut(std::string_view text) {
  if (int error = writeAll(STDOUT_FILENO, text)) [[unlikely]]
    outputFailed(error);
}

}  // namespace

void Console::out(std::string_view text) {
  if (discarding) return;
  writeOut(text);
}

void Console::outLine(std::string_view text) {
  if (discarding) return;
  // Short lines are joined first; a long string is written as it stands,
  // then the line feed.
  if (text.size() < 4096) {
    char line[4097];
    std::memcpy(line, text.data(), text.size());
    line[text.size()] = '\n';
    writeOut(std::string_view(line, text.size() + 1));
    return;
  }
  writeOut(text);
  writeOut("\n");
}

void Console::err(std::string_view text) {
  if (discarding) return;
  (void)writeHoldingSigpipe(STDERR_FILENO, text);  // nowhere left to tell
}

void Console::discard(bool on) { discarding = on; }

Console::ErrorText& Console::ErrorText::operator<<(std::string_view text) {
  while (!text.empty()) {
    if (used_ == sizeof buffer_) write();
    std::size_t piece = std::min(text.size(), sizeof buffer_ - used_);
    std::memcpy(buffer_ + used_, text.data(), piece);
    used_ += piece;
    text.remove_prefix(piece);
  }
  return *this;
}

Console::ErrorText& Console::ErrorText::operator<<(std::int64_t number) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
}

void Console::ErrorText::write() {
  if (used_ > 0) err(std::string_view(buffer_, used_));
  used_ = 0;
}

}  // namespace velk
