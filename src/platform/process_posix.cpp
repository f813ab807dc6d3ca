#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/process.h"

extern char** environ;

namespace konfex {

namespace {

// The program's output and error streams go into one pipe, read without blocking while it is awaited, so
// that its last line can be shown once it has ended.
class PosixProgram final : public RunningProgram {
 public:
  PosixProgram(pid_t pid, int output) : pid_(pid), output_(output) {}
  // The program may outlive the wait: keep reading its output (so it never blocks on a full pipe nor dies
  // writing to a closed one) and reap it when it ends, without blocking here.
  ~PosixProgram() override {
    if (exited_) {
      if (output_ >= 0) close(output_);
      return;
    }
    std::thread([pid = pid_, fd = output_] {
      if (fd >= 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        close(fd);
      }
      waitpid(pid, nullptr, 0);
    }).detach();
  }
  bool hasExited() override {
    if (exited_) return true;
    drain();
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) exitCode_ = 128 + WTERMSIG(status);
      drain();  // what it wrote last, before the pipe is left
    }
    exited_ = r == pid_ || (r < 0 && errno == ECHILD);
    return exited_;
  }
  std::optional<int> exitCode() const override { return exitCode_; }
  std::string lastOutputLine() const override {
    size_t end = tail_.size();
    while (end > 0) {
      const size_t start = tail_.find_last_of("\r\n", end - 1);
      const size_t from = start == std::string::npos ? 0 : start + 1;
      std::string_view line(tail_.data() + from, end - from);
      const size_t first = line.find_first_not_of(" \t");
      if (first != std::string_view::npos) {
        line.remove_prefix(first);
        return std::string(line.substr(0, line.find_last_not_of(" \t") + 1));
      }
      if (start == std::string::npos) break;
      end = start;
    }
    return {};
  }

 private:
  void drain() {
    if (output_ < 0) return;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(output_, buffer, sizeof buffer);
      if (n <= 0) break;
      tail_.append(buffer, static_cast<size_t>(n));
      // Only the end matters: keep a bounded tail however much the program writes.
      if (tail_.size() > kTailLimit) tail_.erase(0, tail_.size() - kTailLimit / 2);
    }
  }

  static constexpr size_t kTailLimit = 16384;
  pid_t pid_;
  int output_;
  bool exited_ = false;
  std::optional<int> exitCode_;
  std::string tail_;
};

}  // namespace

std::unique_ptr<RunningProgram> SystemProgramLauncher::start(const std::filesystem::path& program,
                                                             const std::string& parameters, bool /*hidden*/) {
  std::vector<std::string> args{program.string()};
  std::istringstream words(parameters);
  for (std::string word; words >> word;) args.push_back(word);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (failed != 0) {
    close(pipeEnds[0]);
    return nullptr;
  }
  fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
  return std::make_unique<PosixProgram>(pid, pipeEnds[0]);
}

std::chrono::milliseconds SteadyClock::now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyClock::sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

std::filesystem::path executableFolder(const char* argv0) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) return self.parent_path();
  return std::filesystem::absolute(argv0 != nullptr ? argv0 : ".", ec).parent_path();
}

}  // namespace konfex
