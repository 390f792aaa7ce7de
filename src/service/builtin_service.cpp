/*
 * Starts and supervises the loopback service process. builtin_service_port decides from the
 * configured base URL whether an address belongs to it. ensure_running probes health, launches
 * sayvo-service as a child when no child of ours is alive, and polls every 100 ms until it
 * answers, the child ends, or the start time-out passes. mutex_ serialises starts and guards
 * owned_, the child this object started. ensure_running_in_background runs the same work on one
 * worker thread at a time, and the destructor joins that thread before stopping the child.
 */
#include "service/builtin_service.h"

#include <unistd.h>

#include <charconv>

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/event_log.h"
#include "service/service_client.h"

namespace sayvo::service {
namespace {

constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";
constexpr std::chrono::milliseconds kProbeTimeout{1500};
constexpr std::chrono::milliseconds kProbeInterval{100};
constexpr std::chrono::milliseconds kStopGrace{3000};

std::optional<int> port_of(std::string_view base) {
  if (!base.starts_with(kLoopbackPrefix)) return std::nullopt;
  std::string_view rest = base.substr(kLoopbackPrefix.size());
  int port = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
  if (error != std::errc() || end != rest.data() + rest.size() || port <= 0 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::optional<int> builtin_service_port(std::string_view url) {
  const std::string base = service_base_url();
  auto port = port_of(base);
  if (!port || !url.starts_with(base)) return std::nullopt;
  std::string_view rest = url.substr(base.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?') return std::nullopt;
  return port;
}

BuiltinServiceSettings default_builtin_service_settings() {
  BuiltinServiceSettings settings;
  std::error_code error;
  // On Linux /proc/self/exe links to the running executable; failures are reported through error
  // rather than thrown.
  settings.executable_dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  std::filesystem::path event_log = event_log_path();
  // Without an event log path, log_file stays empty and the child's standard error is discarded.
  if (!event_log.empty()) settings.log_file = event_log.parent_path() / "sayvo-service.log";
  return settings;
}

BuiltinService::~BuiltinService() {
  {
    // The background thread is joined first, so it no longer uses this object or holds mutex_ when
    // the child is stopped.
    std::lock_guard lock(background_mutex_);
    if (background_.joinable()) background_.join();
  }
  std::lock_guard lock(mutex_);
  stop_owned_service();
}

std::filesystem::path BuiltinService::locate_executable() const {
  std::error_code error;
  for (const std::filesystem::path& candidate :
       {settings_.executable_dir / "sayvo-service", std::filesystem::path(SAYVO_INSTALL_BINDIR) / "sayvo-service"}) {
    // The first candidate that is a regular file this process may execute is chosen.
    if (!candidate.empty() && std::filesystem::is_regular_file(candidate, error) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

std::expected<void, std::string> BuiltinService::ensure_running(std::string_view address) {
  auto port = builtin_service_port(address);
  // An address that is not the built-in one succeeds with nothing done.
  if (!port) return {};
  const std::string base = service_base_url();
  std::lock_guard lock(mutex_);
  // The probe runs while mutex_ is held, so concurrent callers wait for the one start instead of
  // launching a second child.
  if (server_health(base, kProbeTimeout)) return {};

  // A child that has already ended is dropped here, so a new one is started below.
  if (owned_ && owned_->try_wait()) owned_.reset();  // ours, but it has ended since
  if (!owned_) {
    std::filesystem::path executable = locate_executable();
    if (executable.empty())
      return std::unexpected("sayvo-service not found beside " + settings_.executable_dir.string() + " or in " +
                             SAYVO_INSTALL_BINDIR);
    std::error_code error;
    if (!settings_.log_file.empty()) std::filesystem::create_directories(settings_.log_file.parent_path(), error);
    ChildOptions options{.standard_output = ChildOutput::discard,
                         .standard_error = settings_.log_file.empty() ? ChildOutput::discard : ChildOutput::inherit,
                         .standard_error_file = settings_.log_file.string()};
    auto child = ChildProcess::start({executable.string(), "--listen", "127.0.0.1:" + std::to_string(*port),
                                      "--exit-with", std::to_string(::getpid())},
                                     options);
    if (!child) return std::unexpected("sayvo-service could not start: " + child.error());
    log_event("starting sayvo-service on port " + std::to_string(*port));
    owned_.emplace(std::move(*child));
  }

  // Reached with owned_ set, either a new child or ours still alive but not yet answering.
  auto deadline = MonotonicClock::now() + settings_.start_timeout;
  while (MonotonicClock::now() < deadline) {
    if (server_health(base, kProbeTimeout)) return {};
    if (auto ended = owned_->try_wait()) {
      owned_.reset();
      // Another Sayvo process may have won the port a moment earlier: then its service serves us too.
      if (server_health(base, kProbeTimeout)) return {};
      return std::unexpected("sayvo-service exited (" + ended->display() + "); its log is " +
                             settings_.log_file.string());
    }
    std::this_thread::sleep_for(kProbeInterval);
  }
  // On time-out our child is terminated, so a later call starts afresh instead of waiting on a
  // hung process.
  stop_owned_service();
  return std::unexpected("sayvo-service did not answer within " +
                         std::to_string(settings_.start_timeout.count() / 1000) + " s; its log is " +
                         settings_.log_file.string());
}

void BuiltinService::ensure_running_in_background() {
  std::lock_guard lock(background_mutex_);
  // exchange returns the previous flag, and only the worker clears it when it finishes, so at most
  // one worker runs at a time.
  if (background_busy_.exchange(true)) return;     // a start already under way is enough
  // The flag was clear, so any previous worker has finished its work and this join returns
  // promptly.
  if (background_.joinable()) background_.join();  // the previous one, finished
  background_ = std::thread([this] {
    // A failure is only logged, because no caller waits for this result.
    if (auto running = ensure_running(api_url()); !running) log_event("sayvo-service unavailable: " + running.error());
    background_busy_.store(false);
  });
}

void BuiltinService::stop_owned_service() {
  // Both callers hold mutex_, which guards owned_.
  if (!owned_) return;
  owned_->terminate();
  // Waits up to 3 s after terminate, checking every 100 ms, then kills the process and reaps it
  // with a blocking wait.
  auto deadline = MonotonicClock::now() + kStopGrace;
  while (!owned_->try_wait()) {
    if (MonotonicClock::now() >= deadline) {
      owned_->kill();
      (void)owned_->wait();
      break;
    }
    std::this_thread::sleep_for(kProbeInterval);
  }
  owned_.reset();
}

}  // namespace sayvo::service
