/*
 * Sends one recording to the speech-recognition service as a single POST whose body is pulled from
 * the caller's reader, and turns the reply into a transcript or an error string. Transport
 * failures, HTTP error statuses and unparsable replies each map to a RecognitionFailure, so a
 * caller can tell a passing problem from one that will repeat.
 */
#include "speech/recognition_request.h"

#include "core/endpoints.h"
#include "core/event_log.h"
#include "core/json.h"
#include "core/session_token.h"
#include "core/unicode.h"

namespace sayvo::speech {

std::expected<std::string, std::string> transcribe_remote_reader(BodyReader body, const std::string& content_type,
                                                                 const std::optional<std::string>& token,
                                                                 std::optional<std::uint64_t> size,
                                                                 RecognitionFailure* failure,
                                                                 std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = "POST";
  request.url = service::asr_url();
  request.timeout = timeout;
  request.headers.push_back({"Content-Type", content_type});
  // A known size goes out in the custom header and as the body size; without one the body is
  // streamed chunked, as both Opus paths in transcribe_audio.cpp send it.
  if (size)
    request.headers.push_back({"X-Sayvo-Audio-Bytes", std::to_string(*size)});
  else
    request.headers.push_back({"Transfer-Encoding", "chunked"});
  if (auto authorization = service::authorization_header(token)) request.headers.push_back(*authorization);
  request.body_reader = std::move(body);
  request.body_size = size;

  HttpResult reply = shared_agent().fetch(request);
  if (!reply) {
    // Connection failures are ranked: unreachable first, then timed out, and anything else counts
    // as trouble.
    if (failure != nullptr)
      *failure = reply.error().unreachable ? RecognitionFailure::unreachable
                 : reply.error().timed_out ? RecognitionFailure::timed_out
                                           : RecognitionFailure::trouble;
    return std::unexpected("remote ASR failed: " + reply.error().message);
  }

  if (reply->status >= 400) {
    std::string detail = "ASR error";
    auto answer = parse_reply(reply->body);
    // The service's own "detail" replaces the generic text only when the reply parses as a JSON
    // object holding a string there.
    if (answer && answer->is_object() && answer->contains("detail") && (*answer)["detail"].is_string())
      detail = (*answer)["detail"];
    const long status = reply->status;
    // Statuses that may clear up (any 5xx, 401, 408, 429) are trouble; every other 4xx, for
    // example 404, is refused.
    if (failure != nullptr)
      *failure = status >= 500 || status == 401 || status == 408 || status == 429 ? RecognitionFailure::trouble
                                                                                  : RecognitionFailure::refused;
    return std::unexpected("remote ASR HTTP " + std::to_string(status) + ": " + detail);
  }
  auto answer = parse_reply(reply->body);
  if (!answer) {
    if (failure != nullptr) *failure = RecognitionFailure::refused;
    return std::unexpected("remote ASR returned invalid JSON: " + answer.error());
  }
  std::string transcript;
  if (answer->is_object() && answer->contains("text") && (*answer)["text"].is_string())
    transcript = std::string(unicode::trim((*answer)["text"].get<std::string>()));
  // The log holds only the upload size and a character count, never the transcript itself.
  log_event("remote asr ok (" + request.url + ") upload_bytes=" + (size ? std::to_string(*size) : "chunked") +
            " text_chars=" + std::to_string(unicode::count_scalars(transcript)));
  return transcript;
}

}  // namespace sayvo::speech
