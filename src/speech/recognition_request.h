#pragma once
// One speech-recognition request: POST the audio to the recognition endpoint on the shared agent and read the
// transcript. Blocking; any thread. The body is pulled from a reader as it streams.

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
// `unreachable`, when given, is set when no connection to the service could be made.
std::expected<std::string, std::string> transcribe_remote_reader(BodyReader body, const std::string& content_type,
                                                                 const std::optional<std::string>& token,
                                                                 std::optional<std::uint64_t> size,
                                                                 bool* unreachable = nullptr);

}  // namespace sayvo::speech
