// A service that misbehaves, on 127.0.0.1: a reply dripped a byte a second, a reply cut inside a character or
// holding invalid UTF-8, redirects, a certificate nothing vouches for, a connection reset mid-upload, an upload
// nobody reads. Each ends in the system's error text, within its time-out, with no recording left behind.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <set>

#include "core/clock.h"
#include "core/http_client.h"
#include "service/service_client.h"
#include "speech/live_opus_upload.h"
#include "speech/recognition_request.h"
#include "speech/transcribe_audio.h"
#include "support/audio_analysis.h"
#include "support/command_fixture.h"
#include "support/subprocess.h"

namespace sayvo {
namespace {

using namespace std::chrono_literals;

// What httplib will not do as a server: drip, cut a body short of its length, never read, reset. Each
// connection runs `script` on its own thread; destroying the server ends every wait, shuts every socket and
// joins the scripts.
class RawServer {
 public:
  class Connection {
   public:
    Connection(RawServer& server, int fd) : server_(server), fd_(fd) {}

    // Reads one request: its line and headers, then its body by Content-Length or up to the last chunk.
    void read_request() {
      while (head_end() == std::string::npos)
        if (!receive()) return;
      const std::string head = received_.substr(0, head_end());
      std::size_t length = received_.size() - head.size() - 4;
      if (head.find("Transfer-Encoding: chunked") != std::string::npos) {
        while (!received_.ends_with("\r\n0\r\n\r\n"))
          if (!receive()) break;
        length = received_.size() - head.size() - 4;
      } else if (auto at = head.find("Content-Length: "); at != std::string::npos) {
        length = std::stoul(head.substr(at + 16));
        while (received_.size() < head.size() + 4 + length)
          if (!receive()) break;
      }
      received_.erase(0, std::min(received_.size(), head.size() + 4 + length));
    }
    // Reads until `count` bytes of the request have come or the client stops sending.
    void read_at_least(std::size_t count) {
      while (received_.size() < count)
        if (!receive()) return;
    }
    bool send(std::string_view bytes) {
      while (!bytes.empty()) {
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
      }
      return true;
    }
    // False once the server is stopping.
    bool pause(std::chrono::milliseconds duration) { return server_.wait_for(duration); }
    void hold() {
      while (pause(1h)) {
      }
    }
    // An RST instead of an orderly end: the client's next send or receive fails.
    void reset() {
      linger abort{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      server_.close_connection(fd_);
      fd_ = -1;
    }
    ~Connection() {
      if (fd_ >= 0) server_.close_connection(fd_);
    }

   private:
    std::size_t head_end() const { return received_.find("\r\n\r\n"); }
    bool receive() {
      char buffer[4096];
      ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      received_.append(buffer, static_cast<std::size_t>(got));
      return true;
    }

    RawServer& server_;
    int fd_;
    std::string received_;
  };
  using Script = std::function<void(Connection&)>;

  explicit RawServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("raw server: bind or listen failed");
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_connections(); });
  }

  ~RawServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);  // wakes accept()
    acceptor_.join();
    for (std::thread& script : scripts_) script.join();
    ::close(listener_);
  }

  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  int connections() const { return connections_.load(); }

 private:
  void accept_connections() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard lock(mutex_);
      if (fd < 0 || stopping_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      open_.insert(fd);
      ++connections_;
      scripts_.emplace_back([this, fd] {
        Connection connection(*this, fd);
        script_(connection);
      });
    }
  }
  bool wait_for(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [this] { return stopping_; });
  }
  void close_connection(int fd) {
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    ::close(fd);
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<int> open_;
  std::vector<std::thread> scripts_;
  bool stopping_ = false;
  std::atomic<int> connections_{0};
};

std::string json_reply(std::string_view status_line, std::string_view body, std::string_view more_fields = "") {
  return std::string(status_line) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         std::string(more_fields) + "Connection: close\r\n\r\n" + std::string(body);
}

struct Stopwatch {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration elapsed() const { return std::chrono::steady_clock::now() - started; }
};

// Room for a loaded machine under the sanitizers; what the faults would cost without a time-out is minutes.
constexpr auto kSlack = 5s;

// The faults here are in the replies: what is uploaded does not matter.
std::expected<std::size_t, std::string> no_audio(std::span<char>) { return 0; }

class HttpFaults : public testing::CommandFixture {
 protected:
  HttpFaults() {
    std::filesystem::create_directories(dir / "tmp");
    std::filesystem::create_directories(dir / "run");
  }

  void recognise_at(const std::string& url) { recognition.emplace("TEMBRO_ASR_URL", url.c_str()); }

  bool no_recording_left() const {
    return std::filesystem::is_empty(dir / "tmp") && std::filesystem::is_empty(dir / "run");
  }

  testing::ScopedEnv tmpdir{"TMPDIR", (dir / "tmp").c_str()};
  testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir / "run").c_str()};
  std::optional<testing::ScopedEnv> recognition;
};

TEST_F(HttpFaults, ADrippingServerIsLeftAtTheTimeOut) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
  struct Case {
    const char* name;
    std::string at_once;  // then the rest of a 1000-byte reply, a byte a second
  };
  const Case cases[] = {{"from the status line on", ""}, {"the body only", head}};
  for (const Case& c : cases) {
    RawServer dripping([&](RawServer::Connection& connection) {
      connection.read_request();
      if (!connection.send(c.at_once)) return;
      const std::string rest = (head + "{\"text\":\"" + std::string(1000, 'a')).substr(c.at_once.size());
      for (char byte : rest)
        if (!connection.send(std::string_view(&byte, 1)) || !connection.pause(1s)) return;
    });
    HttpRequest request;
    request.url = dripping.url();
    request.timeout = 1500ms;
    Stopwatch stopwatch;
    HttpResult result = http_fetch(request);
    EXPECT_LT(stopwatch.elapsed(), request.timeout + kSlack) << c.name;
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, HttpError::Kind::transport) << c.name;
    EXPECT_TRUE(result.error().message.starts_with("Operation timed out after ")) << result.error().message;
    EXPECT_FALSE(result.error().unreachable) << c.name;  // it answered, slowly: not a service that is not there

    // What the account screens say.
    testing::ScopedEnv graphql("TEMBRO_API_URL", dripping.url("/api/graphql").c_str());
    stopwatch = {};
    EXPECT_EQ(service::gql("{ me { id } }", Json::object(), std::nullopt, 1s).error(), service::kNetworkError);
    EXPECT_LT(stopwatch.elapsed(), 1s + kSlack) << c.name;
  }
  EXPECT_NE(log().find("] gql transport error: Operation timed out after 1"), std::string::npos) << log();
}

// A listener whose queue is full and never emptied: the next connection's SYN is dropped, so connecting times out.
class FullListener {
 public:
  FullListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    ::connect(queued_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    port_ = ntohs(address.sin_port);
  }
  ~FullListener() {
    ::close(queued_);
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int queued_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port_ = 0;
};

// Unreachable means the request never got to the service (the recognition then tries no other encoding); one
// that stalls after it got there, on a new connection or one kept from an earlier exchange, is not.
TEST_F(HttpFaults, OnlyAServiceNeverReachedIsUnreachable) {
  FullListener full;
  RawServer stalling([](RawServer::Connection& connection) { connection.hold(); });
  RawServer stalling_second([](RawServer::Connection& connection) {
    connection.read_request();
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");  // kept open
    connection.read_request();
    connection.hold();
  });
  struct Case {
    const char* name;
    std::string url;
    bool after_an_exchange;
    bool unreachable;
  };
  const Case cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(testing::LoopbackServer::unused_port()) + "/", false, true},
      {"connect time-out", full.url(), false, true},
      {"stall on a new connection", stalling.url(), false, false},
      {"stall on a kept connection", stalling_second.url(), true, false},
  };
  for (const Case& c : cases) {
    HttpAgent agent;
    HttpRequest request;
    request.url = c.url;
    request.timeout = 1500ms;
    if (c.after_an_exchange) {
      ASSERT_TRUE(agent.fetch(request)) << c.name;
    }
    HttpResult result = agent.fetch(request);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().unreachable, c.unreachable) << c.name << ": " << result.error().message;
  }
  EXPECT_EQ(stalling_second.connections(), 1);  // the kept connection was used again
}

// The parser refuses every ill-formed sequence, so a broken reply is an error and never text to type.
TEST_F(HttpFaults, BrokenUtf8NeverBecomesATranscript) {
  const std::string cut = "{\"text\":\"\xD0\xBF\xD1\x80\xD0\xB8\xD0";  // "при" and half of "в"
  struct Case {
    const char* name;
    std::string reply;
    std::string error;
  };
  const Case cases[] = {
      {"cut short of its length",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n" + cut,
       "remote ASR failed: transfer closed with 24 bytes remaining to read"},
      {"cut in a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n" + cut,
       "remote ASR failed: transfer closed with outstanding read data remaining"},
      {"ended by closing", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + cut,
       "remote ASR returned invalid JSON: unexpected end at byte 17"},
      {"half a character in a whole document", json_reply("HTTP/1.1 200 OK", "{\"text\":\"\xD0\xBF\xD0\"}"),
       "remote ASR returned invalid JSON: syntax error at byte 13"},
      {"an overlong slash", json_reply("HTTP/1.1 200 OK", "{\"text\":\"a\xC0\xAF\"}"),
       "remote ASR returned invalid JSON: syntax error at byte 11"},
      {"an encoded surrogate", json_reply("HTTP/1.1 200 OK", "{\"text\":\"\xED\xA0\x80\"}"),
       "remote ASR returned invalid JSON: syntax error at byte 11"},
      {"an escaped lone surrogate", json_reply("HTTP/1.1 200 OK", R"({"text":"\ud800 x"})"),
       "remote ASR returned invalid JSON: syntax error at byte 16"},
  };
  for (const Case& c : cases) {
    RawServer broken([&](RawServer::Connection& connection) {
      connection.read_request();
      connection.send(c.reply);
    });
    recognise_at(broken.url("/asr"));
    auto result = speech::transcribe_remote_reader(no_audio, "audio/wav", std::nullopt, 0);
    ASSERT_FALSE(result) << c.name << ": " << *result;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

TEST_F(HttpFaults, BrokenUtf8IsNeverTyped) {
  state.account.set_polish_enabled(false);
  server.reply_with({200, "{\"text\":\"\xD0\xBF\xD1\x80\xD0\"}"});
  {
    auto session = state.microphone.session.lock();
    session->recording = true;
    session->started_at = MonotonicClock::now() - 1s;
  }
  {
    auto capture = state.microphone.capture->lock();
    capture->recording = true;
    capture->sample_rate = 16000;
    capture->samples = testing::sine(440, 1.0, 16000);
  }
  auto summary = call("finish_recording");
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ((*summary)["asr_error"], "remote ASR returned invalid JSON: syntax error at byte 15");
  EXPECT_TRUE(fakes.keyboard->typed().empty());
  EXPECT_TRUE(no_recording_left());
}

// Never followed: a redirect could carry the dictation and the bearer token to whoever it names, and no address
// the app calls has moved. The reply itself is not the service's answer either, whatever its body says.
TEST_F(HttpFaults, RedirectsAreNotFollowed) {
  const std::string elsewhere = server.url("/elsewhere");
  const std::string targets[] = {elsewhere, "http://localhost:" + std::to_string(server.port()) + "/elsewhere",
                                 "file:///etc/passwd",
                                 "gopher://127.0.0.1:" + std::to_string(server.port()) + "/_POST%20/elsewhere"};
  for (const std::string& target : targets) {
    RawServer moved([&](RawServer::Connection& connection) {
      connection.read_request();
      connection.send(json_reply("HTTP/1.1 302 Found", R"({"text":"moved"})", "Location: " + target + "\r\n"));
    });
    recognise_at(moved.url("/asr"));
    auto result = speech::transcribe_remote_reader(no_audio, "audio/wav", std::string("tok"), 0);
    ASSERT_FALSE(result) << target << ": " << *result;
    EXPECT_EQ(result.error(), "remote ASR failed: " + moved.url("/asr") + ": status code 302 (redirect not followed)");
  }
  // A redirect is no successful reply: its "me": null signs nobody out.
  RawServer moved([&](RawServer::Connection& connection) {
    connection.read_request();
    connection.send(
        json_reply("HTTP/1.1 307 Temporary Redirect", R"({"data":{"me":null}})", "Location: " + elsewhere + "\r\n"));
  });
  testing::ScopedEnv graphql("TEMBRO_API_URL", moved.url("/api/graphql").c_str());
  EXPECT_EQ(service::gql("{ me { id } }", Json::object(), std::string("tok"), 2s).error(), service::kNetworkError);
  EXPECT_NE(
      log().find("] gql transport error: " + moved.url("/api/graphql") + ": status code 307 (redirect not followed)\n"),
      std::string::npos)
      << log();
  EXPECT_TRUE(server.requests().empty());
}

// An https server on 127.0.0.1 with a certificate made for it by the openssl tool, which nothing on this computer
// vouches for. It counts the requests that reach it.
class SelfSignedServer {
 public:
  SelfSignedServer(const std::string& certificate, const std::string& key) : server_(certificate.c_str(), key.c_str()) {
    auto answer = [this](const httplib::Request&, httplib::Response& response) {
      ++answered_;
      response.set_content(R"({"text":"over a line nobody vouches for"})", "application/json");
    };
    server_.Get(".*", answer);
    server_.Post(".*", answer);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~SelfSignedServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  int answered() const { return answered_.load(); }

 private:
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> answered_{0};
};

TEST_F(HttpFaults, ASelfSignedCertificateIsRefused) {
  const std::filesystem::path openssl = "/usr/bin/openssl";
  if (!std::filesystem::exists(openssl)) GTEST_SKIP() << "no openssl tool to make a certificate with";
  const std::string certificate = dir / "certificate.pem";
  const std::string key = dir / "key.pem";
  auto made = testing::run_process({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                    "-nodes", "-keyout", key, "-out", certificate, "-days", "1", "-subj",
                                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  SelfSignedServer tls(certificate, key);

  HttpRequest request;
  request.url = tls.url("/");
  request.timeout = 5s;
  HttpResult result = http_fetch(request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "SSL certificate problem: self-signed certificate");

  // The recording is not offered again in other encodings to a service that cannot be trusted.
  recognise_at(tls.url("/asr"));
  auto transcript = speech::transcribe_audio(testing::sine(440, 0.5, 16000), 16000, std::string("tok"));
  ASSERT_FALSE(transcript);
  EXPECT_EQ(transcript.error(), "remote ASR failed: SSL certificate problem: self-signed certificate");
  EXPECT_EQ(log().find("falling back"), std::string::npos) << log();
  EXPECT_TRUE(no_recording_left());
  EXPECT_EQ(tls.answered(), 0);
}

TEST_F(HttpFaults, AResetWholeRecordingUploadFailsCleanly) {
  RawServer resetting([](RawServer::Connection& connection) {
    connection.read_at_least(1024);
    connection.reset();
  });
  recognise_at(resetting.url("/asr"));
  Stopwatch stopwatch;
  auto result = speech::transcribe_audio(testing::sine(440, 5.0, 16000), 16000, std::nullopt);
  EXPECT_LT(stopwatch.elapsed(), kSlack);
  ASSERT_FALSE(result) << *result;
  EXPECT_TRUE(result.error().starts_with("remote ASR failed: ")) << result.error();
  EXPECT_TRUE(no_recording_left());
}

TEST_F(HttpFaults, AResetLiveUploadFailsCleanly) {
  std::promise<void> reset;
  RawServer resetting([&](RawServer::Connection& connection) {
    connection.read_at_least(1);
    connection.reset();
    reset.set_value();
  });
  recognise_at(resetting.url("/asr"));
  auto upload = speech::LiveOpusUpload::start(16000, std::nullopt);
  upload->push(testing::sine(440, 0.5, 16000));
  ASSERT_EQ(reset.get_future().wait_for(kSlack), std::future_status::ready) << "the stream never opened";
  upload->push(testing::sine(440, 0.5, 16000));  // the user still speaks
  Stopwatch stopwatch;
  auto result = upload->finish();  // joins the encoder and the upload threads
  EXPECT_LT(stopwatch.elapsed(), kSlack);
  ASSERT_FALSE(result) << *result;
  EXPECT_TRUE(result.error().starts_with("remote ASR failed: ")) << result.error();
}

TEST_F(HttpFaults, AnUploadNobodyReadsEndsAtTheTimeOut) {
  RawServer deaf([](RawServer::Connection& connection) { connection.hold(); });
  struct Case {
    const char* name;
    std::string body;
    BodyReader reader;
  };
  auto endless_silence = [](std::span<char> out) -> std::expected<std::size_t, std::string> {
    std::fill(out.begin(), out.end(), '\0');
    return out.size();
  };
  const Case cases[] = {{"whole", std::string(64 << 20, 'a'), nullptr}, {"streamed", "", endless_silence}};
  for (const Case& c : cases) {
    HttpRequest request;
    request.method = "POST";
    request.url = deaf.url("/asr");
    request.body = c.body;
    request.body_reader = c.reader;
    request.timeout = 1500ms;
    Stopwatch stopwatch;
    HttpResult result = http_fetch(request);
    EXPECT_LT(stopwatch.elapsed(), request.timeout + kSlack) << c.name;
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().message.starts_with("Operation timed out after ")) << result.error().message;
    EXPECT_FALSE(result.error().unreachable) << c.name;
  }
}

}  // namespace
}  // namespace sayvo
