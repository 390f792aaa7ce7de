#include "core/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/url_policy.h"

namespace sayvo {
namespace {

constexpr std::chrono::milliseconds kConnectTimeout{5000};

// Set once, when the app quits: every transfer in flight ends at its next progress report.
std::atomic<bool> transfers_aborted{false};

int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return transfers_aborted.load(std::memory_order_relaxed) ? 1 : 0;
}

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  const HttpRequest* request;
  std::string response_body;
  std::optional<std::string> reader_error;
  bool too_large = false;
};

// Returning less than it was given makes libcurl end the transfer: how an oversized body is cut short, whatever
// Content-Length said (or did not say).
size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (length > transfer->request->max_response_bytes - transfer->response_body.size()) {
    transfer->too_large = true;
    return 0;
  }
  transfer->response_body.append(data, length);
  return length;
}

// libcurl's read callback: nothing may unwind through it, so reader failures become an abort code.
size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    auto produced = transfer->request->body_reader(std::span<char>(buffer, size * count));
    if (produced) return *produced;
    transfer->reader_error = produced.error();
  } catch (const std::exception& error) {
    transfer->reader_error = error.what();
  } catch (...) {
    transfer->reader_error = "body reader failed";
  }
  return CURL_READFUNC_ABORT;
}

HttpResult perform(CURL* handle, const HttpRequest& request) {
  if (auto allowed = check_request_url(request.url); !allowed)
    return std::unexpected(HttpError{HttpError::Kind::transport, allowed.error()});
  if (transfers_aborted.load()) return std::unexpected(HttpError{HttpError::Kind::transport, "the app is quitting"});
  Transfer transfer{&request, {}, std::nullopt, false};
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_slist* headers = nullptr;
  for (const HttpHeader& header : request.headers)
    headers = curl_slist_append(headers, (header.name + ": " + header.value).c_str());
  // curl would add "Expect: 100-continue" to streamed and large POSTs and wait a second for servers that do not
  // answer it; an empty header removes it.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  // Checked above; libcurl is held to the same two protocols whatever the address becomes.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are never followed (a 3xx reply is an error, below); were that ever turned on, only to https.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A host that does not answer is known within seconds, not at the end of a 90 s upload.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(request.timeout, kConnectTimeout).count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  if (request.method == "POST") {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    if (request.body_reader) {
      curl_easy_setopt(handle, CURLOPT_READFUNCTION, on_read);
      curl_easy_setopt(handle, CURLOPT_READDATA, &transfer);
      curl_off_t size = request.body_size ? static_cast<curl_off_t>(*request.body_size) : -1;
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, size);
    } else {
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }

  CURLcode code = curl_easy_perform(handle);
  curl_slist_free_all(headers);

  if (transfer.reader_error) return std::unexpected(HttpError{HttpError::Kind::body_aborted, *transfer.reader_error});
  if (transfer.too_large)
    return std::unexpected(
        HttpError{HttpError::Kind::response_too_large,
                  "response too large (more than " + std::to_string(request.max_response_bytes) + " bytes)"});
  if (code != CURLE_OK) {
    std::string message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    // A kept connection reports no connect time, only the time it was ready to send.
    curl_off_t connected_after = 0;
    curl_off_t ready_after = 0;
    curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected_after);
    curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &ready_after);
    // A certificate nothing here vouches for will not be vouched for at the next attempt either.
    const bool unreachable = code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
                             code == CURLE_COULDNT_CONNECT || code == CURLE_PEER_FAILED_VERIFICATION ||
                             (code == CURLE_OPERATION_TIMEDOUT && connected_after == 0 && ready_after == 0);
    return std::unexpected(
        HttpError{HttpError::Kind::transport, std::move(message), unreachable, code == CURLE_OPERATION_TIMEDOUT});
  }
  HttpResponse response;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  // Not the service's answer, whatever its body says (a transcript, "me": null). Following it could take the
  // dictation and the bearer token wherever it names, and no address the app calls has moved.
  if (response.status >= 300 && response.status < 400)
    return std::unexpected(HttpError{HttpError::Kind::transport,
                                     describe_status(request.url, response.status) + " (redirect not followed)"});
  response.body = std::move(transfer.response_body);
  return response;
}

}  // namespace

void abort_transfers() { transfers_aborted.store(true); }

std::string describe_status(const std::string& url, long status) {
  return url + ": status code " + std::to_string(status);
}

HttpResult http_fetch(const HttpRequest& request) {
  ensure_curl_initialised();
  CURL* handle = curl_easy_init();
  if (handle == nullptr)
    return std::unexpected(HttpError{HttpError::Kind::transport, "could not create an HTTP client"});
  HttpResult result = perform(handle, request);
  curl_easy_cleanup(handle);
  return result;
}

HttpAgent::~HttpAgent() {
  for (void* handle : idle_) curl_easy_cleanup(static_cast<CURL*>(handle));
}

HttpResult HttpAgent::fetch(const HttpRequest& request) {
  ensure_curl_initialised();
  CURL* handle = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      handle = static_cast<CURL*>(idle_.back());
      idle_.pop_back();
    }
  }
  if (handle == nullptr) {
    handle = curl_easy_init();
    if (handle == nullptr)
      return std::unexpected(HttpError{HttpError::Kind::transport, "could not create an HTTP client"});
    std::lock_guard lock(mutex_);
    ++created_;
  }
  HttpResult result = perform(handle, request);
  // reset keeps the handle's live connections for the next request
  curl_easy_reset(handle);
  std::lock_guard lock(mutex_);
  idle_.push_back(handle);
  return result;
}

std::size_t HttpAgent::handle_count() {
  std::lock_guard lock(mutex_);
  return created_;
}

HttpAgent& shared_agent() {
  static HttpAgent* agent = new HttpAgent;  // never destroyed: detached upload threads may outlive main
  return *agent;
}

}  // namespace sayvo
