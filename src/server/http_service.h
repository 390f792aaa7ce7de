#pragma once
// The service's HTTP face (cpp-httplib): the routes, the limits with their clear answers, the bearer check and
// one log line per request. Handlers run on the server's worker threads; everything they reach is thread-safe.

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "server/account_api.h"
#include "server/admin_api.h"
#include "server/polisher.h"
#include "server/recognition_engine.h"
#include "server/storage.h"
#include "server/transcription_upload.h"

namespace httplib {
class Server;
}

namespace sayvo::server {

struct ServiceParts {
  Storage& storage;
  RecognitionEngine& engine;
  const Polisher& polisher;
  std::filesystem::path temp_dir;  // private (0700): uploads that ffmpeg decodes are spooled here
  UploadLimits upload_limits;
  std::size_t max_concurrent_uploads = 8;  // more at once are answered 503
  std::size_t http_threads = 8;
};

constexpr std::size_t kMaxJsonBodyBytes = 64 * 1024;
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

class HttpService {
 public:
  explicit HttpService(ServiceParts parts);
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  // Binds the address; the port actually bound (the chosen one when 0 was asked), or an error text.
  std::expected<int, std::string> bind(const std::string& host, int port);
  // Serves on the calling thread until stop().
  void serve();
  // From any thread (a signal watcher): ends serve().
  void stop();

 private:
  void add_routes();
  void add_limits_and_log();

  ServiceParts parts_;
  AccountApi accounts_;
  AdminApi admin_;
  std::unique_ptr<httplib::Server> server_;
  std::atomic<std::size_t> active_uploads_{0};
};

}  // namespace sayvo::server
