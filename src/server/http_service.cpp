#include "server/http_service.h"

#include <httplib.h>

#include <chrono>
#include <set>

#include "server/polish_api.h"
#include "server/service_log.h"
#include "server/session_auth.h"

namespace sayvo::server {
namespace {

using httplib::ContentReader;
using httplib::Request;
using httplib::Response;

// What the request log needs about the request a worker thread is handling. cpp-httplib runs one request at a
// time per worker and gives the logger no context of its own, so the figures live with the thread.
struct RequestFigures {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::size_t streamed_bytes = 0;
};
thread_local RequestFigures current_request;

// A body that trickles in is cut off after this long in all (the read time-out only bounds each pause): a worker
// is never held by one client for longer than a dictation can last.
constexpr std::chrono::seconds kJsonBodyDeadline{30};
constexpr std::chrono::seconds kUploadDeadline{15 * 60};
// What is still read of a refused body so that the client sees the answer; beyond it the connection is dropped.
constexpr std::size_t kRefusalDrainBytes = 64 * 1024;

bool past(std::chrono::seconds deadline) {
  return std::chrono::steady_clock::now() - current_request.started > deadline;
}

void send(Response& response, const ApiReply& reply) {
  response.status = reply.status;
  response.set_content(to_compact(reply.body), "application/json");
}

// For answers given before the body was read: the rest of the body is not read, so the connection cannot be
// reused.
void refuse(Response& response, const ApiReply& reply) {
  send(response, reply);
  response.set_header("Connection", "close");
}

// Refuses after reading (and dropping) the rest of a body of at most `budget` bytes: many clients read the answer
// only once they have sent everything, and closing on unread data resets the connection under the answer.
void refuse_after_draining(Response& response, const ApiReply& reply, const ContentReader& reader, std::size_t budget) {
  std::size_t drained = 0;
  bool complete = reader([&](const char*, std::size_t length) {
    current_request.streamed_bytes += length;
    drained += length;
    return drained <= budget && !past(kJsonBodyDeadline);
  });
  if (complete)
    send(response, reply);
  else
    refuse(response, reply);
}

const char* status_detail(int status) {
  switch (status) {
    case 400: return "bad request";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 408: return "request timed out";
    case 413: return "request body too large";
    case 411: return "length required";
    case 414: return "request target too long";
    case 431: return "request headers too large";
    default: return status >= 500 ? "internal error" : "request refused";
  }
}

// Reads a JSON body of at most kMaxJsonBodyBytes.
std::expected<Json, ApiReply> read_json_body(const ContentReader& reader) {
  std::string body;
  bool too_large = false;
  bool complete = reader([&](const char* data, std::size_t length) {
    current_request.streamed_bytes += length;
    if (body.size() + length > kMaxJsonBodyBytes) {
      too_large = true;
      return false;
    }
    body.append(data, length);
    return !past(kJsonBodyDeadline);
  });
  if (too_large) return std::unexpected(detail_reply(413, "request body too large"));
  if (!complete) return std::unexpected(detail_reply(400, "the request body was cut short"));
  Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::unexpected(detail_reply(400, "the request body is not valid JSON"));
  return parsed;
}

// Holds one of the limited upload places for the life of a request.
class UploadSlot {
 public:
  UploadSlot(std::atomic<std::size_t>& active, std::size_t limit) : active_(active) {
    acquired_ = active_.fetch_add(1) < limit;
  }
  ~UploadSlot() { active_.fetch_sub(1); }
  UploadSlot(const UploadSlot&) = delete;
  UploadSlot& operator=(const UploadSlot&) = delete;
  bool acquired() const { return acquired_; }

 private:
  std::atomic<std::size_t>& active_;
  bool acquired_ = false;
};

// The routes that read a body. A body sent anywhere else would be read whole by the library before its 404.
bool accepts_body(const Request& request) {
  static const std::set<std::string> kBodyRoutes = {"/api/graphql", "/asr-mix/transcribe", "/polish/enhance",
                                                    "/admin-api/api/tickets", "/admin-api/api/feedback"};
  return request.method == "POST" && kBodyRoutes.contains(request.path);
}

bool has_body(const Request& request) {
  return request.has_header("Transfer-Encoding") ||
         (request.has_header("Content-Length") && request.get_header_value<std::uint64_t>("Content-Length") > 0);
}

// A path for the log line, with control characters escaped so that a request cannot write lines of its own.
std::string loggable(const std::string& path) {
  std::string out;
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      static const char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

std::size_t header_bytes(const Request& request) {
  std::size_t total = request.target.size();
  for (const auto& [name, value] : request.headers) total += name.size() + value.size() + 4;
  return total;
}

}  // namespace

HttpService::HttpService(ServiceParts parts)
    : parts_(std::move(parts)),
      accounts_(parts_.storage),
      admin_(parts_.storage),
      server_(std::make_unique<httplib::Server>()) {
  std::size_t threads = parts_.http_threads;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  add_limits_and_log();
  add_routes();
}

HttpService::~HttpService() = default;

void HttpService::add_limits_and_log() {
  server_->set_payload_max_length(parts_.upload_limits.max_bytes);
  // A slow or stalled client holds a worker; it is let go after this long without a byte.
  server_->set_read_timeout(10, 0);
  server_->set_write_timeout(10, 0);
  server_->set_keep_alive_timeout(5);
  server_->set_keep_alive_max_count(100);

  server_->set_pre_routing_handler([](const Request& request, Response& response) {
    current_request = RequestFigures{};
    if (header_bytes(request) > kMaxHeaderBytes) {
      refuse(response, detail_reply(431, "request headers too large"));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (has_body(request) && !accepts_body(request)) {
      refuse(response, detail_reply(404, "not found"));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.method == "POST" && !request.has_header("Content-Length") && !request.has_header("Transfer-Encoding")) {
      refuse(response, detail_reply(411, "a request body needs a Content-Length or chunked encoding"));
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_->set_error_handler(httplib::Server::Handler([](const Request&, Response& response) {
    if (response.body.empty()) send(response, detail_reply(response.status, status_detail(response.status)));
  }));
  server_->set_exception_handler([](const Request& request, Response& response, const std::exception_ptr& error) {
    std::string what = "unknown exception";
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& exception) {
      what = exception.what();
    } catch (...) {
    }
    service_log("handler failed on " + request.path + ": " + what);
    send(response, detail_reply(500, "internal error"));
  });
  server_->set_logger([](const Request& request, const Response& response) {
    auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          current_request.started);
    std::size_t bytes_in = std::max(request.body.size(), current_request.streamed_bytes);
    service_log(request.method + " " + loggable(request.path) + " " + std::to_string(response.status) + " " +
                std::to_string(duration.count()) + "ms in=" + std::to_string(bytes_in) +
                " out=" + std::to_string(response.body.size()));
    current_request = RequestFigures{};
  });
}

void HttpService::add_routes() {
  // The bearer's account, or the reply that refuses the request.
  auto authenticate = [this](const Request& request) -> std::expected<Account, ApiReply> {
    auto token = bearer_token(request.get_header_value("Authorization"));
    if (!token) return std::unexpected(detail_reply(401, "Unauthorized"));
    auto account = account_for_token(parts_.storage, *token);
    if (!account) {
      service_log("storage error (session): " + account.error());
      return std::unexpected(detail_reply(500, "internal error"));
    }
    if (!*account) return std::unexpected(detail_reply(401, "Unauthorized"));
    return **account;
  };
  // Bodiless POSTs reach plain handlers, bodies reach the content-reader ones: every POST route has both.
  auto empty_body = [](const Request&, Response& response) {
    send(response, detail_reply(400, "the request needs a body"));
  };

  // Someone who opens the service's address in a browser (the main window's footer links to it) learns what it is.
  server_->Get("/", [](const Request&, Response& response) {
    response.set_content(
        "<!doctype html><meta charset=\"utf-8\"><title>Sayvo service</title>"
        "<p>The Sayvo service is running.</p>",
        "text/html; charset=utf-8");
  });

  server_->Post("/api/graphql", empty_body);
  server_->Post("/api/graphql", [this](const Request& request, Response& response, const ContentReader& reader) {
    auto body = read_json_body(reader);
    if (!body) return refuse(response, body.error());
    send(response, ApiReply{200, accounts_.execute(*body, bearer_token(request.get_header_value("Authorization")))});
  });

  // What recognises speech here, for the app's settings; nothing private, so no sign-in.
  server_->Get("/asr-mix/recognizer", [this](const Request&, Response& response) {
    RecognizerDescription description = parts_.engine.describe();
    send(response, ApiReply{200, Json{{"engine", description.engine}, {"languages", description.languages}}});
  });

  server_->Post("/asr-mix/transcribe", empty_body);
  server_->Post("/asr-mix/transcribe", [this, authenticate](const Request& request, Response& response,
                                                            const ContentReader& reader) {
    const std::size_t budget = parts_.upload_limits.max_bytes;
    if (request.get_header_value<std::uint64_t>("Content-Length") > budget)
      return refuse(response, detail_reply(413, "audio upload too large"));
    auto account = authenticate(request);
    if (!account) return refuse_after_draining(response, account.error(), reader, kRefusalDrainBytes);
    UploadSlot slot(active_uploads_, parts_.max_concurrent_uploads);
    if (!slot.acquired())
      return refuse_after_draining(response, detail_reply(503, "the service is busy, try again"), reader,
                                   kRefusalDrainBytes);
    auto upload = TranscriptionUpload::start(request.get_header_value("Content-Type"), parts_.engine, parts_.temp_dir,
                                             parts_.upload_limits);
    if (!upload) return refuse_after_draining(response, upload.error(), reader, kRefusalDrainBytes);

    // After a refusal a little more of the body is still read, so that the client sees the answer.
    std::optional<ApiReply> refusal;
    std::size_t refused_at = 0;
    bool complete = reader([&](const char* data, std::size_t length) {
      current_request.streamed_bytes += length;
      if (!refusal) {
        auto fed = upload->feed(std::span<const char>(data, length));
        if (!fed) refusal = fed.error(), refused_at = current_request.streamed_bytes;
      }
      if (refusal) return refusal->status != 413 && current_request.streamed_bytes - refused_at <= kRefusalDrainBytes;
      if (past(kUploadDeadline)) {
        refusal = detail_reply(408, "the upload took too long");
        return false;
      }
      return true;
    });
    if (refusal) return complete ? send(response, *refusal) : refuse(response, *refusal);
    if (!complete) return refuse(response, detail_reply(400, "the upload was cut short"));
    send(response, upload->finish(request.has_param("polish") ? &parts_.polisher : nullptr));
  });

  // A JSON POST of a signed-in user: the account and the parsed body reach `handle`.
  auto account_json_post = [this, authenticate, empty_body](const char* path, auto handle) {
    server_->Post(path, empty_body);
    server_->Post(path,
                  [authenticate, handle](const Request& request, Response& response, const ContentReader& reader) {
                    auto account = authenticate(request);
                    if (!account) return refuse_after_draining(response, account.error(), reader, kRefusalDrainBytes);
                    auto body = read_json_body(reader);
                    if (!body) return refuse(response, body.error());
                    send(response, handle(*account, *body));
                  });
  };
  account_json_post("/polish/enhance",
                    [this](const Account&, const Json& body) { return polish_request(parts_.polisher, body); });
  account_json_post("/admin-api/api/tickets",
                    [this](const Account& account, const Json& body) { return admin_.create_ticket(account, body); });
  account_json_post("/admin-api/api/feedback",
                    [this](const Account& account, const Json& body) { return admin_.add_feedback(account, body); });
  server_->Get("/admin-api/api/tickets", [this, authenticate](const Request& request, Response& response) {
    auto account = authenticate(request);
    if (!account) return send(response, account.error());
    send(response, admin_.list_tickets(*account));
  });
}

std::expected<int, std::string> HttpService::bind(const std::string& host, int port) {
  if (port == 0) {
    int bound = server_->bind_to_any_port(host.c_str());
    if (bound <= 0) return std::unexpected("cannot listen on " + host + ": no free port");
    return bound;
  }
  if (!server_->bind_to_port(host.c_str(), port))
    return std::unexpected("cannot listen on " + host + ":" + std::to_string(port) +
                           " (is another sayvo-service running there?)");
  return port;
}

void HttpService::serve() { server_->listen_after_bind(); }

void HttpService::stop() { server_->stop(); }

}  // namespace sayvo::server
