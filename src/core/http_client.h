#pragma once
// HTTP over libcurl (TLS verification on, as libcurl does by default). Redirects are not followed: a 3xx
// reply is an error.
//
// http_fetch builds a fresh client per call. shared_agent() is the one process-wide agent used by recognition
// and polish: a mutex-guarded pool of easy handles, each used by one thread at a time, so idle connections are
// reused across requests and threads (a shared curl connection cache is not thread-safe). Both block the
// calling thread until the exchange ends or the whole-request time-out expires. Never call them while holding
// an application lock.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sayvo {

struct HttpHeader {
  std::string name;
  std::string value;
};

// Pulls the next bytes of a streamed body into `buffer`: the count written, 0 at the end, or an error text that
// aborts the upload.
using BodyReader = std::function<std::expected<std::size_t, std::string>(std::span<char> buffer)>;

// A response body is held whole in memory, so one longer than this ends the transfer.
inline constexpr std::size_t kMaxResponseBytes = 8 * 1024 * 1024;

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;                        // used when there is no body_reader
  BodyReader body_reader;                  // a streamed body
  std::optional<std::uint64_t> body_size;  // streamed body size; absent: chunked transfer encoding
  std::chrono::milliseconds timeout{90'000};
  std::size_t max_response_bytes = kMaxResponseBytes;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

struct HttpError {
  enum class Kind { transport, body_aborted, response_too_large };
  Kind kind = Kind::transport;
  // the client's description, "{url}: status code {3xx} (redirect not followed)", the body reader's own error,
  // or "response too large (more than {max} bytes)"
  std::string message;
  // No connection was ever made (no such host, refused, connect time-out) or none to be trusted (its certificate
  // failed verification): the service cannot be reached.
  bool unreachable = false;
  // The time-out passed, wherever the transfer was.
  bool timed_out = false;
};

using HttpResult = std::expected<HttpResponse, HttpError>;

HttpResult http_fetch(const HttpRequest& request);

// Ends every transfer in flight, and every later one at once, with a transport error: for quitting, so no worker
// waits on a service while the app's state goes away.
void abort_transfers();

class HttpAgent {
 public:
  HttpAgent() = default;
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  HttpResult fetch(const HttpRequest& request);

  // How many easy handles (each with its own connection cache) exist; for tests and benchmarks.
  std::size_t handle_count();

 private:
  std::mutex mutex_;
  std::vector<void*> idle_;
  std::size_t created_ = 0;
};

// The shared agent, created on first use (thread-safe), kept for the life of the process.
HttpAgent& shared_agent();

constexpr std::chrono::milliseconds kAgentTimeout{90'000};

// "{url}: status code {status}", how a failed status is described where the client's description is wanted.
std::string describe_status(const std::string& url, long status);

}  // namespace sayvo
