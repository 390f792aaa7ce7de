#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace sayvo::testing {

std::string RecordedRequest::header(const std::string& lower_case_name) const {
  auto found = headers.find(lower_case_name);
  return found == headers.end() ? std::string() : found->second;
}

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {
  // Until a test sets a handler, every request gets 200 with "{}" as JSON.
  handler_ = [](const RecordedRequest&) { return CannedReply{}; };
  // Keep-alive connections each hold a worker; leave plenty for tests with several clients.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  // Idle keep-alive connections hold a worker until this time-out, and stop() waits for them.
  server_->set_keep_alive_timeout(0);

  auto serve = [this](const httplib::Request& request, httplib::Response& response, const std::string& body) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.target = request.target;
    for (const auto& [name, value] : request.headers) {
      std::string lower = name;
      // Names are lower-cased so lookups ignore case; a repeated header keeps only its last value.
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      recorded.headers[lower] = value;
    }
    recorded.body = body;
    // The handler is copied under the lock and called outside it, so a slow handler blocks neither
    // recording nor set_handler.
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(recorded);
      handler = handler_;
    }
    changed_.notify_all();
    CannedReply reply = handler(recorded);
    // A hanging reply holds its worker until the destructor sets stopping_; nothing is sent
    // meanwhile.
    if (reply.hang) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_; });
      return;
    }
    response.status = reply.status;
    // The client receives the status and four bytes of body, then the connection ends.
    if (reply.drop) {
      response.set_chunked_content_provider(reply.content_type.c_str(), [](size_t, httplib::DataSink& sink) {
        sink.write("{\"te", 4);
        return false;  // abandons the connection
      });
      return;
    }
    response.set_content(reply.body, reply.content_type.c_str());
  };
  server_->Post(".*", [serve](const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& reader) {
    std::string body;
    // The body arrives in chunks through the reader and is joined into one string.
    reader([&](const char* data, size_t length) {
      body.append(data, length);
      return true;
    });
    serve(request, response, body);
  });
  server_->Get(".*",
               [serve](const httplib::Request& request, httplib::Response& response) { serve(request, response, ""); });

  port_ = server_->bind_to_any_port("127.0.0.1");
  // The constructor spins until the listen loop runs, so url() is usable as soon as it returns.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock and before stop(), since stop() waits for workers that may be blocked in
    // a hang.
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void LoopbackServer::reply_with(CannedReply reply) {
  set_handler([reply](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::wait_for_requests(std::size_t count) {
  std::unique_lock lock(mutex_);
  // Returns at once if enough requests are already recorded; there is no time limit.
  changed_.wait(lock, [&] { return requests_.size() >= count; });
}

int LoopbackServer::unused_port() {
  // Bound without listening, then closed: connecting there is refused at once.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // Binding to port 0 lets the kernel pick; getsockname reads it back, converted to host order.
  return ntohs(address.sin_port);
}

}  // namespace sayvo::testing
