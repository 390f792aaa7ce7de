/*
 * Starts a program from an argv array with posix_spawn and owns it until it is reaped or released.
 * start builds the file actions (standard input from /dev/null, optional output pipe or /dev/null,
 * optional standard-error file, every descriptor above standard error closed) and resets the
 * signal mask and dispositions. It hands back a ChildProcess holding the pid and the pipe's read
 * end. wait, try_wait and wait_for reap the child and set the pid to -1, so the destructor only
 * waits for a child nobody reaped. wait_for adds escalation from SIGTERM to SIGKILL, and
 * run_to_completion wraps it with a ten-second limit.
 */
#include "core/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

// The child receives this process's whole environment.
extern char** environ;

namespace sayvo {

// A child ended by a signal never counts as success, whatever the signal.
bool ChildStatus::success() const { return WIFEXITED(raw) && WEXITSTATUS(raw) == 0; }

// Example: a child that called exit(1) gives "exit status: 1"; one killed by SIGKILL gives
// "signal: 9".
std::string ChildStatus::display() const {
  if (WIFEXITED(raw)) return "exit status: " + std::to_string(WEXITSTATUS(raw));
  if (WIFSIGNALED(raw)) return "signal: " + std::to_string(WTERMSIG(raw));
  return "status: " + std::to_string(raw);
}

std::expected<ChildProcess, std::string> ChildProcess::start(const std::vector<std::string>& argv,
                                                             const ChildOptions& options) {
  // posix_spawn wants mutable char pointers, so the arguments are copied and their data() taken;
  // the null pointer ends the array.
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  pointers.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  // Both stay -1 unless a pipe is asked for, so the -1 checks below and the -1 handed to the
  // constructor mean "no pipe".
  int pipe_fds[2] = {-1, -1};
  if (options.standard_output == ChildOutput::pipe && ::pipe2(pipe_fds, O_CLOEXEC) != 0)
    return std::unexpected(std::string(std::strerror(errno)));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // No child reads ours: a background job reading the terminal would be stopped by SIGTTIN.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.standard_output == ChildOutput::pipe)
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  if (options.standard_output == ChildOutput::pipe && options.merge_stderr)
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  else if (options.standard_output == ChildOutput::discard)
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // File actions run in order, so a standard-error file replaces an earlier dup of standard error
  // into the pipe.
  if (!options.standard_error_file.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.standard_error_file.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  else if (options.standard_error == ChildOutput::discard)
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  // Nothing else of ours reaches the child (a browser started by xdg-open would keep every socket and file this
  // process had open without close-on-exec).
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  // A child starts with no signal blocked and the usual dispositions, whatever its parent set for itself (the
  // service blocks its stop signals in every thread; an ignored SIGPIPE would keep a child writing to a closed pipe).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal_number : {SIGPIPE, SIGTERM, SIGINT}) sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without these flags the mask and default set above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // posix_spawn returns its error code instead of setting errno.
  int error = options.search_path ? ::posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ)
                                  : ::posix_spawn(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's copy of the write end is closed so that reading the pipe reaches end of file once
  // the child exits.
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  if (error != 0) {
    if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
    return std::unexpected(std::string(std::strerror(error)));
  }
  return ChildProcess(pid, pipe_fds[0]);
}

// The moved-from object holds -1 for both, so its destructor neither closes nor waits.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), stdout_fd_(std::exchange(other.stdout_fd_, -1)) {}

// The pipe is closed before waiting: a child blocked writing to a full pipe then gets SIGPIPE
// instead of waiting forever.
ChildProcess::~ChildProcess() {
  close_stdout();
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

void ChildProcess::close_stdout() {
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  stdout_fd_ = -1;
}

// Retries on EINTR; on any other failure the pid is kept, so the destructor still waits.
std::expected<ChildStatus, std::string> ChildProcess::wait() {
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid_, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return std::unexpected(std::string(std::strerror(errno)));
  pid_ = -1;
  return ChildStatus{status};
}

// Polls every 10 ms. Example: a limit of 200 ms gives about 20 polls, then SIGTERM, up to 500 ms
// more, then SIGKILL.
std::expected<ChildStatus, std::string> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0) {
    if (std::optional<ChildStatus> status = try_wait()) return *status;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (pid_ <= 0) return std::unexpected(std::string("no child to wait for"));
  // Asked to end, then made to.
  terminate();
  const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (!try_wait() && std::chrono::steady_clock::now() < grace)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Whether the child ends within the grace period or is killed, the result is the timeout text.
  if (pid_ > 0) {
    kill();
    (void)wait();
  }
  return std::unexpected("timed out after " + std::to_string(limit.count()) + " ms");
}

std::optional<ChildStatus> ChildProcess::try_wait() {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid_, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  // A result of 0 (still running) or an error leaves the pid in place.
  if (result != pid_) return std::nullopt;
  pid_ = -1;
  return ChildStatus{status};
}

void ChildProcess::terminate() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

void ChildProcess::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

// Returns -1 when the child was already reaped.
pid_t ChildProcess::release() {
  close_stdout();
  return std::exchange(pid_, -1);
}

std::expected<ChildStatus, std::string> run_to_completion(const std::vector<std::string>& argv, bool search_path) {
  // Output and standard error both go to /dev/null.
  auto child = ChildProcess::start(argv, {ChildOutput::discard, ChildOutput::discard, search_path});
  if (!child) return std::unexpected(child.error());
  return child->wait_for(std::chrono::seconds(10));
}

}  // namespace sayvo
