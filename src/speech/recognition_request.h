#pragma once
// One speech-recognition request: POST the audio to the recognition endpoint on the shared agent and read the
// transcript. Blocking; any thread. The body is pulled from a reader as it streams.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/http_client.h"

namespace sayvo::speech {

enum class RecognitionFailure {
  unreachable,  // no connection, or none to be trusted: nothing got there
  timed_out,    // the time-out passed: another attempt would wait as long
  trouble,      // the service's own passing state: 5xx, 401, 408, 429, a connection cut mid-way
  refused,      // an answer that will be the same next time: another 4xx, invalid JSON
};

constexpr char kOggOpus[] = "audio/ogg; codecs=opus";

// `size` known: "X-Sayvo-Audio-Bytes"; otherwise chunked. The bearer token only when present and valid.
// The transcript (white space trimmed, empty when "text" is not a string), or "remote ASR failed: {}",
// "remote ASR returned invalid JSON: {}", "remote ASR HTTP {}: {}".
// `failure`, when given, says why a request failed, for a caller deciding whether to try again.
std::expected<std::string, std::string> transcribe_remote_reader(BodyReader body, const std::string& content_type,
                                                                 const std::optional<std::string>& token,
                                                                 std::optional<std::uint64_t> size,
                                                                 RecognitionFailure* failure = nullptr,
                                                                 std::chrono::milliseconds timeout = kAgentTimeout);

}  // namespace sayvo::speech
