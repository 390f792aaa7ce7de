#pragma once
// The built-in service on loopback, made sure of: when the service address is the built-in one and nothing
// answers there, sayvo-service is started (beside our executable, else from the install prefix) and waited for;
// the one this process started is ended when the launcher goes. A service already running there (started by
// hand, or by another Sayvo process) is used as it is: binding the port is exclusive, so two processes never run
// two services on it.
//
// ensure_running blocks (up to the start time-out); call it off the UI thread. Thread-safe.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/child_process.h"

namespace sayvo::service {

// The port when `url` is an address of the built-in service on loopback ("http://127.0.0.1:PORT/..."), which only
// a build whose service base is the built-in one has.
std::optional<int> builtin_service_port(std::string_view url);

struct BuiltinServiceSettings {
  std::filesystem::path executable_dir;  // where our own executable lives
  std::filesystem::path log_file;        // the service's request log (standard error)
  std::chrono::milliseconds start_timeout{8000};
};

// Beside this process's executable, logging next to the event log.
BuiltinServiceSettings default_builtin_service_settings();

class BuiltinService {
 public:
  explicit BuiltinService(BuiltinServiceSettings settings) : settings_(std::move(settings)) {}
  ~BuiltinService();  // ends the service this process started, waiting for it
  BuiltinService(const BuiltinService&) = delete;
  BuiltinService& operator=(const BuiltinService&) = delete;

  // Nothing to do when `address` (the one the caller is about to use) is not the built-in service, or when the
  // service answers. Otherwise starts it and waits until it answers; the reason when it cannot
  // ("sayvo-service not found …", "sayvo-service exited: …", "sayvo-service did not answer within 8 s").
  std::expected<void, std::string> ensure_running(std::string_view address);
  // The same for the account address, on a thread of its own, for callers that must not wait (start-up, after
  // a failed dictation).
  void ensure_running_in_background();

  // The executable that would be started: beside ours, else in the install prefix; empty when neither exists.
  std::filesystem::path locate_executable() const;

 private:
  void stop_owned_service();

  BuiltinServiceSettings settings_;
  std::mutex mutex_;  // one start at a time; held while starting and waiting
  std::optional<ChildProcess> owned_;
  std::mutex background_mutex_;
  std::atomic<bool> background_busy_{false};
  std::thread background_;
};

}  // namespace sayvo::service
