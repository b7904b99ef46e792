/*
 * Runs the binary under test as a child process with pipes on its three standard streams and
 * gathers what it writes and how it ends. The child side of the fork applies the redirections and
 * limits asked for, then execs; the parent side runs one poll loop that feeds input and drains
 * both outputs, then reaps the child. Feeding and draining share a loop because a child blocked on
 * a full output pipe would stop reading its input. One deadline covers both the loop and the
 * reaping. Script files live in a temporary directory shared by the whole test process.
 */
#include "tests/support/Subprocess.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace quorxtest {

namespace {

// A private directory for the test's files, removed with everything in it
// when the test binary exits.
class TempDirectory {
 public:
  // mkdtemp overwrites the six X characters in place, so `path` holds the real name afterwards. An
  // empty TMPDIR counts as unset.
  TempDirectory() {
    const char* base = std::getenv("TMPDIR");
    path = std::string(base && *base ? base : "/tmp") + "/quorx-test-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  }
  // Runs at normal exit of the test process. A child forked by runQuorx leaves through execv or
  // _exit, which skip static destructors, so it can't delete the directory under its parent.
  ~TempDirectory() { std::filesystem::remove_all(path); }
  std::string path;
};

std::string tempDirectory() {
  static TempDirectory directory;
  return directory.path;
}

// Makes every write(2) to standard output return 0 without writing, as a
// device that takes nothing would: a filter the process keeps across exec.
void makeStdoutWritesReturnZero() {
  // The two numbers ending each jump are how many instructions to skip when the test holds and
  // when it fails. A wrong architecture at index 1 skips 5 and lands on index 7, the allowing
  // return; only a write whose first argument is descriptor 1 falls through to index 6. The
  // architecture comes first because system call numbers depend on it.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),  // "error 0" is a return value of 0
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // Without the no-new-privileges flag the kernel refuses a filter from an unprivileged process,
  // so it must be set first.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    ::_exit(125);
  }
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  // write may take only part of the bytes, so the loop resumes at `done` until all are out.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write failed");
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string quorxPath() {
  const char* path = std::getenv("QUORX");
  return path && *path ? path : QUORX_BINARY;
}

std::string writeTempFile(const std::string& bytes) {
  // The counter gives each call its own name, case0.velk, case1.velk and so on, even from several
  // threads.
  static std::atomic<int> counter{0};
  std::string path = tempDirectory() + "/case" + std::to_string(counter++) + ".velk";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  writeAll(fd, bytes);
  ::close(fd);
  return path;
}

Outcome runQuorx(const std::vector<std::string>& args, const std::string& input, const Limits& limits) {
  int inPipe[2], outPipe[2], errPipe[2];
  // Close-on-exec keeps the original pipe ends out of the binary; the copies dup2 makes lack the
  // flag and survive. Otherwise the child would hold the write end of its own input and never see
  // end of file.
  if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  std::string binary = quorxPath();
  std::vector<char*> argv;
  argv.push_back(binary.data());
  // argv points into these strings, so `copies` must stay unchanged until execv.
  std::vector<std::string> copies = args;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  if (limits.stderrReaderGone) ::close(errPipe[0]);  // before the child can inherit it

  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int in = inPipe[0];
    if (!limits.stdinPath.empty()) {
      in = ::open(limits.stdinPath.c_str(), O_RDONLY);
      if (in < 0) ::_exit(126);
    }
    ::dup2(in, STDIN_FILENO);
    auto redirect = [](const std::string& path, int pipeEnd, int target) {
      int fd = pipeEnd;
      if (!path.empty()) {
        fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0) ::_exit(126);
      }
      ::dup2(fd, target);
    };
    redirect(limits.stdoutPath, outPipe[1], STDOUT_FILENO);
    redirect(limits.stderrPath, errPipe[1], STDERR_FILENO);
    // Copies whatever standard output is by now, so it has to follow the redirections and precede
    // the closing of standard output.
    if (limits.mergeStderr) ::dup2(STDOUT_FILENO, STDERR_FILENO);
    if (limits.closeStdout) ::close(STDOUT_FILENO);
    if (limits.slowNonBlockingStdout) ::fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
    if (limits.nonBlockingStdinLineDelayMs > 0) ::fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK);
    // putenv keeps the pointer rather than a copy; the strings in `limits` last until execv.
    for (const std::string& variable : limits.environment) ::putenv(const_cast<char*>(variable.c_str()));
    if (limits.memoryMegabytes > 0) {
#ifdef QUORX_SANITIZE
      // The sanitizer warns of each allocation it refuses; its reports go to
      // a file, and a real error still shows in the exit status.
      std::string options =
          "allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(limits.memoryMegabytes) +
          ":log_path=" + tempDirectory() + "/sanitizer";
      ::setenv("ASAN_OPTIONS", options.c_str(), 1);
#else
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(limits.memoryMegabytes) << 20;
      ::setrlimit(RLIMIT_AS, &limit);
#endif
    }
    ::signal(SIGPIPE, limits.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    if (limits.stdoutWritesNothing) makeStdoutWritesReturnZero();
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::signal(SIGPIPE, SIG_IGN);

  Outcome outcome;
  std::size_t written = 0;
  int inFd = inPipe[1];
  // With no input, closing the write end at once gives the child end of file. Otherwise the end is
  // made non-blocking, so a full pipe can't stall the loop.
  if (input.empty()) {
    ::close(inFd);
    inFd = -1;
  } else {
    ::fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.timeoutSeconds);
  // Input given line by line is fed one line after each delay.
  const auto lineDelay = std::chrono::milliseconds(limits.nonBlockingStdinLineDelayMs);
  auto nextLineAt = std::chrono::steady_clock::now() + lineDelay;
  // Only what went to the pipes is collected.
  bool outOpen = limits.stdoutPath.empty() && !limits.closeStdout;
  bool errOpen = limits.stderrPath.empty() && !limits.stderrReaderGone;
  int outFd = outPipe[0];
  if (limits.slowNonBlockingStdout) ::usleep(300 * 1000);
  char buffer[1 << 16];
  while (outOpen || errOpen || inFd >= 0) {
    pollfd fds[3];
    int count = 0;
    int outIndex = -1, errIndex = -1, inIndex = -1;
    // Only streams still in use get a slot, and an index of -1 means not polled this round.
    if (outOpen) fds[outIndex = count++] = {outFd, POLLIN, 0};
    if (errOpen) fds[errIndex = count++] = {errPipe[0], POLLIN, 0};
    auto now = std::chrono::steady_clock::now();
    bool lineDue = lineDelay.count() == 0 || now >= nextLineAt;
    if (inFd >= 0 && lineDue) fds[inIndex = count++] = {inFd, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0) {
      outcome.timedOut = true;
      ::kill(child, SIGKILL);
      break;
    }
    auto wait = left;
    if (inFd >= 0 && !lineDue) {
      // The cast drops fractions, so 0.4 ms would become a wait of 0 and the loop would spin; the
      // extra millisecond prevents that.
      wait = std::min(
          wait, std::chrono::duration_cast<std::chrono::milliseconds>(nextLineAt - now) + std::chrono::milliseconds(1));
    }
    int ready = ::poll(fds, static_cast<nfds_t>(count), static_cast<int>(wait.count()));
    if (ready < 0 && errno == EINTR) continue;
    // Reads at most one buffer per round. A hang-up counts as readable because the last writer's
    // exit may be reported without POLLIN, and only the read returning 0 marks the stream as
    // ended.
    auto drain = [&](int index, int fd, bool& open, std::string& sink) {
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        sink.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        open = false;
      }
    };
    drain(outIndex, outFd, outOpen, outcome.out);
    // Tested after a whole read, so more bytes than the limit may have been collected.
    if (outOpen && limits.closeStdoutAfter >= 0 &&
        outcome.out.size() >= static_cast<std::size_t>(limits.closeStdoutAfter)) {
      ::close(outFd);
      outFd = -1;
      outOpen = false;
    }
    drain(errIndex, errPipe[0], errOpen, outcome.err);
    if (inIndex >= 0 && (fds[inIndex].revents & (POLLOUT | POLLERR | POLLHUP))) {
      std::size_t piece = input.size() - written;
      if (lineDelay.count() > 0) {
        // For "ab\ncd" the first piece is 3 bytes, through the line feed; the last, unterminated
        // line goes whole.
        std::size_t end = input.find('\n', written);
        if (end != std::string::npos) piece = end + 1 - written;
      }
      ssize_t n = ::write(inFd, input.data() + written, piece);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A partly written line doesn't restart the delay, so its rest follows in the next round.
      if (n > 0 && lineDelay.count() > 0 && input[written - 1] == '\n') {
        nextLineAt = std::chrono::steady_clock::now() + lineDelay;
      }
      // A full pipe or an interruption leaves the input open for another try. Other errors, such
      // as EPIPE from a child that has stopped reading, end the feeding.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) ::close(inFd);
  if (outFd >= 0) ::close(outFd);
  // With `stderrReaderGone` this end was closed before the fork, and its number may since belong
  // to another descriptor.
  if (!limits.stderrReaderGone) ::close(errPipe[0]);
  // The process may outlive its pipes (none were collected, or it closed
  // them), so the deadline holds for its end as well.
  int status = 0;
  for (;;) {
    // Polls without blocking until the deadline; once the child has been killed, a blocking wait
    // is enough.
    pid_t ended = ::waitpid(child, &status, outcome.timedOut ? 0 : WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) break;
    if (ended == 0 && std::chrono::steady_clock::now() >= deadline) {
      outcome.timedOut = true;
      ::kill(child, SIGKILL);
    } else if (ended == 0) {
      ::usleep(1000);
    }
  }
  if (WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace quorxtest
