#pragma once
// An HTTP server on 127.0.0.1 for tests: records every request and answers from a per-test handler. A reply
// can also hang until the server is destroyed, to exercise client time-outs.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace sayvo::testing {

struct RecordedRequest {
  std::string method;
  std::string target;                          // path and query
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;

  std::string header(const std::string& lower_case_name) const;
  bool has_header(const std::string& lower_case_name) const { return headers.contains(lower_case_name); }
};

struct CannedReply {
  int status = 200;
  std::string body = "{}";
  std::string content_type = "application/json";
  bool hang = false;  // never answer
  bool drop = false;  // start a chunked 200 reply, then close the connection mid-body
};

class LoopbackServer {
 public:
  using Handler = std::function<CannedReply(const RecordedRequest&)>;

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:{port}{path}"
  std::string url(const std::string& path = "") const;
  int port() const { return port_; }

  void set_handler(Handler handler);
  void reply_with(CannedReply reply);
  std::vector<RecordedRequest> requests() const;
  // The request count once a handler has recorded it; waits without sleeping.
  void wait_for_requests(std::size_t count);

  // A port on which nothing listens (bound once, then released).
  static int unused_port();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  bool stopping_ = false;
};

}  // namespace sayvo::testing
