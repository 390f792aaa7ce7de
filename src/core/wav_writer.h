#pragma once
// 16-bit PCM mono WAV files of prepared audio.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace sayvo {

// Round-half-away-from-zero of clamp(s, -1, 1) × 32767.
std::int16_t to_pcm16(float sample);

// Writes the 44-byte header and the samples to a new file: created exclusively, never through a symbolic link,
// mode 0600 (recordings are private, and the temporary directory may be shared). A file that could not be written
// whole is removed again: a partial recording is still the user's voice.
// Errors: "wav too large", "create wav failed: {}", or the system's write error text.
std::expected<void, std::string> write_wav_mono_f32(const std::filesystem::path& path, std::span<const float> samples,
                                                    std::uint32_t rate);

// The same bytes to an open descriptor, which the caller owns. Errors: "wav too large" or the write error text.
std::expected<void, std::string> write_wav_mono_f32(int fd, std::span<const float> samples, std::uint32_t rate);

}  // namespace sayvo
