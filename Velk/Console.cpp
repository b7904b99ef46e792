#include "Velk/Console.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace velk {

namespace {

bool discarding = false;

void writeAll(int fd, std::string_view text) {
  if (discarding) return;
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to tell: the stream is gone
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void Console::out(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void Console::outLine(std::string_view text) {
  if (discarding) return;
  // Short lines are joined first; a long string is written as it stands,
  // then the line feed.
  if (text.size() < 4096) {
    char line[4097];
    std::memcpy(line, text.data(), text.size());
    line[text.size()] = '\n';
    writeAll(STDOUT_FILENO, std::string_view(line, text.size() + 1));
    return;
  }
  writeAll(STDOUT_FILENO, text);
  writeAll(STDOUT_FILENO, "\n");
}

void Console::err(std::string_view text) { writeAll(STDERR_FILENO, text); }

void Console::discard(bool on) { discarding = on; }

}  // namespace velk
