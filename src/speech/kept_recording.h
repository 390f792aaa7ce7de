#pragma once
// A dictation's recording kept as an Ogg Opus file (0600) while no transcript exists, and sent again later.
// Blocking; any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "speech/recognition_request.h"

namespace sayvo::speech {

// Encodes the samples (any rate, mono) at 16 kHz into `path`, created exclusively 0600; a partial file is removed.
std::expected<void, std::string> keep_recording(std::span<const float> samples, std::uint32_t rate,
                                                const std::filesystem::path& path);

// Sends a kept recording to the recognition service: the transcript, or the request's error text.
// `failure`, when given, says why it failed.
std::expected<std::string, std::string> transcribe_kept_recording(const std::filesystem::path& path,
                                                                  const std::optional<std::string>& token,
                                                                  RecognitionFailure* failure = nullptr);

}  // namespace sayvo::speech
