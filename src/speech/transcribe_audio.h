#pragma once
// A whole recording to a transcript, trying the upload encodings from the most compact to the plainest:
// native Opus → ffmpeg Opus → AAC → WAV. Blocking; the pipeline runs it on its blocking pool.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/http_client.h"

namespace sayvo::speech {

std::expected<std::string, std::string> transcribe_audio(std::span<const float> samples, std::uint32_t sample_rate,
                                                         const std::optional<std::string>& token,
                                                         std::chrono::milliseconds timeout = kAgentTimeout);

}  // namespace sayvo::speech
