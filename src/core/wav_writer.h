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
// mode 0600 (recordings are private, and the temporary directory may be shared).
// Errors: "wav too large", "create wav failed: {}", or the system's write error text.
std::expected<void, std::string> write_wav_mono_f32(const std::filesystem::path& path, std::span<const float> samples,
                                                    std::uint32_t rate);

}  // namespace sayvo
