#pragma once
// A dictation's recording kept as an Ogg Opus file (0600) while no transcript exists, and sent again later.
// Blocking; any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace sayvo::speech {

// Encodes the samples (any rate, mono) at 16 kHz into `path`, created exclusively 0600; a partial file is removed.
std::expected<void, std::string> keep_recording(std::span<const float> samples, std::uint32_t rate,
                                                const std::filesystem::path& path);

// Sends a kept recording to the recognition service: the transcript, or the request's error text.
// `not_answering`, when given, is set when the service could not be reached or let the time-out pass: another
// attempt would wait as long.
std::expected<std::string, std::string> transcribe_kept_recording(const std::filesystem::path& path,
                                                                  const std::optional<std::string>& token,
                                                                  bool* not_answering = nullptr);

}  // namespace sayvo::speech
