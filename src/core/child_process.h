#pragma once
// Child processes started with an argv array (never through a shell), standard input from /dev/null, no other
// descriptor of ours, no signal blocked and the usual dispositions. Pipes are close-on-exec, so no other child
// inherits them.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace sayvo {

enum class ChildOutput { inherit, discard, pipe };

struct ChildOptions {
  ChildOutput standard_output = ChildOutput::inherit;
  ChildOutput standard_error = ChildOutput::inherit;  // pipe is not offered for standard error
  bool search_path = false;                           // look argv[0] up on PATH
  bool merge_stderr = false;                          // standard error into the standard-output pipe
  std::string standard_error_file;                    // when set: standard error appended to this file (0600)
};

// The way a child ended: exited with a code, or killed by a signal.
struct ChildStatus {
  int raw = 0;
  bool success() const;
  // "exit status: 1", "signal: 9"
  std::string display() const;
};

class ChildProcess {
 public:
  // The system's error text when it cannot be started.
  static std::expected<ChildProcess, std::string> start(const std::vector<std::string>& argv,
                                                        const ChildOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();  // closes the pipe and reaps the child if nobody waited

  // -1 once the child has been reaped or released.
  pid_t pid() const { return pid_; }

  // The read end of the standard-output pipe, or -1.
  int stdout_fd() const { return stdout_fd_; }
  void close_stdout();

  // Blocks until the child ends; the system's error text if waiting fails.
  std::expected<ChildStatus, std::string> wait();
  // Waits at most `limit`; a child still running then is stopped (SIGTERM, SIGKILL after half a second), reaped,
  // and "timed out after {limit} ms" returned.
  std::expected<ChildStatus, std::string> wait_for(std::chrono::milliseconds limit);
  // The status when the child has ended (it is then reaped), nothing while it runs. Never blocks.
  std::optional<ChildStatus> try_wait();
  // SIGTERM, or SIGKILL; nothing once the child has been reaped.
  void terminate();
  void kill();

  // Gives up ownership: the caller reaps the child. The pipe is closed.
  pid_t release();

 private:
  ChildProcess(pid_t pid, int stdout_fd) : pid_(pid), stdout_fd_(stdout_fd) {}
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
};

// Starts, discards the output, waits (at most ten seconds: a probe that hangs is stopped).
std::expected<ChildStatus, std::string> run_to_completion(const std::vector<std::string>& argv, bool search_path);

}  // namespace sayvo
