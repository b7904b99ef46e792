// Runs every case of the .vt files in tests/scripts through the quorx binary
// and compares standard output, standard error and the exit status exactly.
//
// A .vt file holds many cases:
//
//   # a comment line (outside a case)
//   === name of the case [option ...]
//   source lines of the script
//   --- stdout
//   expected standard output lines
//   --- stderr
//   expected standard error lines
//   --- status 65
//
// Sections: `source` (implicit right after the === line), `stdin` (the case
// runs the prompt, no script), `args` (given on the command line instead of a
// script path, e.g. `--- args a b`), `stdout`, `stderr`, `status`. A missing
// stdout or stderr section means empty; a missing status means 0.
// Every line of a plain section, blank lines included, is content and ends
// with a line feed, so a case is best ended by its status line. A section whose header
// ends in `bytes` is escaped instead: its lines are joined without line feeds
// and \n \r \t \0 \\ and \xHH stand for their bytes, so a fixture can hold a
// byte-order mark, a lone carriage return, NUL or malformed UTF-8.
// Options: skip-stress (too heavy for the collect-at-every-allocation build),
// timeout=N (seconds), memory=N (address-space limit in megabytes).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/Subprocess.h"

namespace {

struct Case {
  std::string file;
  int line = 0;
  std::string name;
  std::string source;
  std::string input;
  bool prompt = false;
  bool hasArgs = false;
  std::vector<std::string> args;
  std::string out, err;
  int status = 0;
  bool skipStress = false;
  quorxtest::Limits limits;
};

// How a case is named in test listings.
void PrintTo(const Case& c, std::ostream* stream) { *stream << c.file << ":" << c.line; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::runtime_error("bad hex digit");
}

std::string unescape(const std::string& line) {
  std::string bytes;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (++i >= line.size()) throw std::runtime_error("dangling backslash");
    switch (line[i]) {
      case 'n': bytes += '\n'; break;
      case 'r': bytes += '\r'; break;
      case 't': bytes += '\t'; break;
      case '0': bytes += '\0'; break;
      case '\\': bytes += '\\'; break;
      case 'x': {
        if (i + 2 >= line.size()) throw std::runtime_error("short \\x escape");
        bytes += static_cast<char>(hexDigit(line[i + 1]) * 16 + hexDigit(line[i + 2]));
        i += 2;
        break;
      }
      default: throw std::runtime_error("unknown escape");
    }
  }
  return bytes;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> result;
  for (std::string word; stream >> word;) result.push_back(word);
  return result;
}

std::vector<Case> loadFile(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(stream, line);) lines.push_back(line);

  std::vector<Case> cases;
  Case* current = nullptr;
  std::string* sink = nullptr;
  bool escaped = false;
  auto fail = [&](std::size_t index, const std::string& why) {
    throw std::runtime_error(path.string() + ":" + std::to_string(index + 1) + ": " + why);
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("=== ", 0) == 0) {
      cases.emplace_back();
      current = &cases.back();
      current->file = path.filename().string();
      current->line = static_cast<int>(i + 1);
      std::string header = line.substr(4);
      while (!header.empty() && header.back() == ']') {
        auto open = header.rfind('[');
        if (open == std::string::npos) fail(i, "unbalanced option bracket");
        for (const std::string& option : words(header.substr(open + 1, header.size() - open - 2))) {
          if (option == "skip-stress") {
            current->skipStress = true;
          } else if (option.rfind("timeout=", 0) == 0) {
            current->limits.timeoutSeconds = std::stoi(option.substr(8));
          } else if (option.rfind("memory=", 0) == 0) {
            current->limits.memoryMegabytes = std::stol(option.substr(7));
          } else {
            fail(i, "unknown option " + option);
          }
        }
        header.erase(open);
        while (!header.empty() && header.back() == ' ') header.pop_back();
      }
      current->name = header;
      sink = &current->source;
      escaped = false;
      continue;
    }
    if (current == nullptr) {
      if (!line.empty() && line[0] != '#') fail(i, "text outside a case");
      continue;
    }
    if (line.rfind("--- ", 0) == 0) {
      std::vector<std::string> header = words(line.substr(4));
      if (header.empty()) fail(i, "empty section header");
      const std::string& section = header[0];
      escaped = header.size() > 1 && header.back() == "bytes";
      if (section == "source") {
        sink = &current->source;
      } else if (section == "stdin") {
        current->prompt = true;
        sink = &current->input;
      } else if (section == "stdout") {
        sink = &current->out;
      } else if (section == "stderr") {
        sink = &current->err;
      } else if (section == "status") {
        if (header.size() != 2) fail(i, "status needs one number");
        current->status = std::stoi(header[1]);
        sink = nullptr;
      } else if (section == "args") {
        current->hasArgs = true;
        current->args.assign(header.begin() + 1, header.end());
        sink = nullptr;
      } else {
        fail(i, "unknown section " + section);
      }
      continue;
    }
    if (sink == nullptr) {
      if (!line.empty()) fail(i, "text after a one-line section");
      continue;
    }
    if (escaped) {
      *sink += unescape(line);
    } else {
      *sink += line;
      *sink += '\n';
    }
  }
  return cases;
}

std::vector<Case> allCases() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(QUORX_SCRIPTS_DIR)) {
    if (entry.is_regular_file() && entry.path().extension() == ".vt") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<Case> cases;
  for (const auto& file : files) {
    for (Case& c : loadFile(file)) cases.push_back(std::move(c));
  }
  return cases;
}

std::string testName(const Case& c) {
  std::string name = std::filesystem::path(c.file).stem().string() + "_" + std::to_string(c.line) + "_" + c.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

// Shows bytes the way a reader can compare them: controls escaped.
std::string visible(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      text += "\\n\n";
    } else if (c < 0x20 || c == 0x7f || c >= 0x80) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      text += buffer;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

class Script : public testing::TestWithParam<Case> {};

TEST_P(Script, Runs) {
  const Case& c = GetParam();
#ifdef QUORX_GC_STRESS
  if (c.skipStress) GTEST_SKIP() << "too heavy for the stress collector";
#endif
  std::vector<std::string> args = c.args;
  if (!c.hasArgs && !c.prompt) args.push_back(quorxtest::writeTempFile(c.source));
  quorxtest::Outcome outcome = quorxtest::runQuorx(args, c.input, c.limits);
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + " " + c.name);
  ASSERT_FALSE(outcome.timedOut) << "timed out after " << c.limits.timeoutSeconds << " s";
  ASSERT_EQ(outcome.signal, 0) << "killed by signal " << outcome.signal << "\nstderr:\n" << outcome.err;
  EXPECT_EQ(visible(outcome.out), visible(c.out)) << "standard output differs";
  EXPECT_EQ(visible(outcome.err), visible(c.err)) << "standard error differs";
  EXPECT_EQ(outcome.status, c.status) << "exit status differs";
}

INSTANTIATE_TEST_SUITE_P(Cases, Script, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<Case>& info) { return testName(info.param); });

}  // namespace
