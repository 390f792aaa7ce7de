// sayvo-service: the built-in Sayvo service. Serves one user on loopback or a team on one of its machines.

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "core/identity.h"
#include "server/http_service.h"
#include "server/service_log.h"
#include "server/service_options.h"

namespace {

using namespace sayvo::server;

// The directory and its parents, the last one private to this user whatever the umask says.
std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected("cannot create " + dir.string() + ": " + error.message());
  if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected("cannot protect " + dir.string());
  return {};
}

// Spooled uploads of a previous run that ended abruptly are private recordings: never leave them behind.
void clear_spool(const std::filesystem::path& dir) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    std::filesystem::remove_all(entry.path(), error);
}

std::expected<std::unique_ptr<RecognitionEngine>, std::string> make_engine(const ServiceOptions& options) {
  if (options.engine == EngineKind::openai) return make_openai_transcription_engine(options.openai);
  return make_pocketsphinx_engine(options.pocketsphinx);
}

// Sends ourselves SIGTERM when `pid` ends, so that a service started by the app never outlives it, even when the
// app is killed. A pidfd waits without costing anything; kernels without one are polled once a second.
void exit_with(int pid) {
  std::thread([pid] {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
      pollfd watched{pidfd, POLLIN, 0};
      while (::poll(&watched, 1, -1) < 0 && errno == EINTR) {
      }
    } else {
      while (::kill(pid, 0) == 0 || errno == EPERM) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    service_log("the process that started the service has ended");
    ::kill(::getpid(), SIGTERM);
  }).detach();
}

int run(const ServiceOptions& options) {
  if (auto made = make_private_dir(options.data_dir); !made) {
    std::cerr << "sayvo-service: " << made.error() << '\n';
    return 1;
  }
  std::filesystem::path spool = options.data_dir / "tmp";
  if (auto made = make_private_dir(spool); !made) {
    std::cerr << "sayvo-service: " << made.error() << '\n';
    return 1;
  }
  clear_spool(spool);

  auto storage = open_sqlite_storage(options.data_dir / "sayvo-service.db");
  if (!storage) {
    std::cerr << "sayvo-service: " << storage.error() << '\n';
    return 1;
  }
  auto engine = make_engine(options);
  if (!engine) {
    std::cerr << "sayvo-service: " << engine.error() << '\n';
    return 1;
  }
  Polisher polisher(options.chat_polish);

  ServiceParts parts{.storage = **storage,
                     .engine = **engine,
                     .polisher = polisher,
                     .temp_dir = spool,
                     .upload_limits = {options.max_audio_bytes, options.max_audio_seconds},
                     .max_concurrent_uploads = options.http_threads / 2,
                     .http_threads = options.http_threads};
  HttpService service(parts);
  auto port = service.bind(options.listen_host, options.listen_port);
  if (!port) {
    std::cerr << "sayvo-service: " << port.error() << '\n';
    return 1;
  }

  // SIGINT and SIGTERM end the service cleanly; they are blocked in every thread and awaited by one.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  if (options.exit_with_pid) exit_with(*options.exit_with_pid);
  // A stop asked for before the server has entered its loop would be lost: it is repeated until serving ends.
  std::atomic<bool> served{false};
  std::thread watcher([&] {
    int received = 0;
    sigwait(&stop_signals, &received);
    while (!served.load()) {
      service.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  service_log("sayvo-service " + std::string(sayvo::kAppVersion) + " listening on " + options.listen_host + ":" +
              std::to_string(*port) + " (engine " + (options.engine == EngineKind::openai ? "openai" : "pocketsphinx") +
              ", data " + options.data_dir.string() + ")");
  std::cout << "listening on " << options.listen_host << ':' << *port << std::endl;
  service.serve();
  served.store(true);
  ::kill(::getpid(), SIGTERM);  // wakes the watcher when serving ended on its own
  watcher.join();
  service_log("sayvo-service stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // before any thread starts, so all inherit it
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> arguments(argv + 1, argv + argc);
  auto command_line = parse_service_command_line(arguments, [](const char* name) { return std::getenv(name); });
  if (!command_line) {
    std::cerr << "sayvo-service: " << command_line.error() << "\n\n" << service_usage();
    return 2;
  }
  if (std::holds_alternative<ShowHelp>(*command_line)) {
    std::cout << service_usage();
    return 0;
  }
  if (std::holds_alternative<ShowVersion>(*command_line)) {
    std::cout << "sayvo-service " << sayvo::kAppVersion << '\n';
    return 0;
  }
  return run(std::get<ServiceOptions>(*command_line));
}
