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

constexpr char kOggOpus[] = "audio/ogg; codecs=opus";

// `size` known: "X-Sayvo-Audio-Bytes"; otherwise chunked. The bearer token only when present and valid.
// The transcript (white space trimmed, empty when "text" is not a string), or "remote ASR failed: {}",
// "remote ASR returned invalid JSON: {}", "remote ASR HTTP {}: {}".
// `not_answering`, when given, is set when the service could not be reached or let the time-out pass: another
// attempt would wait as long.
std::expected<std::string, std::string> transcribe_remote_reader(BodyReader body, const std::string& content_type,
                                                                 const std::optional<std::string>& token,
                                                                 std::optional<std::uint64_t> size,
                                                                 bool* not_answering = nullptr,
                                                                 std::chrono::milliseconds timeout = kAgentTimeout);

}  // namespace sayvo::speech
