#pragma once

#include <string>

namespace quorxtest {

// A run-time error report: the message (any, when `message` is empty) on a
// line of its own, then "[line N]".
inline bool isRuntimeErrorReport(const std::string& text, const std::string& message = "") {
  std::size_t end = text.find('\n');
  if (end == std::string::npos || end == 0 || (!message.empty() && text.compare(0, end, message) != 0)) return false;
  const std::string head = "[line ";
  std::size_t digits = end + 1 + head.size();
  if (text.compare(end + 1, head.size(), head) != 0 || text.size() < digits + 3) return false;
  return text.find_first_not_of("0123456789", digits) == text.size() - 2 &&
         text.compare(text.size() - 2, 2, "]\n") == 0;
}

// How the driver reports exhausted memory: at a token when the heap runs
// out, without one elsewhere.
inline bool isOutOfMemoryReport(const std::string& text) {
  return text == "Out of memory.\n" || isRuntimeErrorReport(text, "Out of memory.");
}

// A prefix of `whole`, then an ending that `accept` takes: output cut short
// by a report.
template <class Accept>
bool isPrefixThen(const std::string& text, const std::string& whole, Accept accept) {
  for (std::size_t cut = 0; cut <= text.size() && cut <= whole.size(); ++cut) {
    if (text.compare(0, cut, whole, 0, cut) != 0) return false;
    if (accept(text.substr(cut))) return true;
  }
  return false;
}

}  // namespace quorxtest
