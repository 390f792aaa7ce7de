/*
 * Builds a complete 16-bit mono PCM WAV image in memory, then writes it either to a newly created
 * file or to a descriptor the caller owns. Both writers reject more than kMaxSamples samples
 * before building anything, because the header's size fields are 32 bits wide.
 */
#include "core/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/fd_io.h"

namespace sayvo {
namespace {

constexpr std::uint64_t kMaxSamples = 2'147'483'629;  // the largest n for which 36 + 2n fits in 32 bits

void put_u32(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

void put_u16(std::vector<unsigned char>& out, std::uint16_t value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

void put_text(std::vector<unsigned char>& out, const char* text) {
  out.insert(out.end(), text, text + std::strlen(text));
}

// Produces the 44-byte header: the RIFF size (36 + data), a 16-byte PCM fmt chunk for one channel
// with byte rate rate × 2 and block align 2, then the data chunk. For 1000 samples, data_bytes is
// 2000 and the RIFF size is 2036.
std::vector<unsigned char> wav_bytes(std::span<const float> samples, std::uint32_t rate) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<unsigned char> bytes;
  bytes.reserve(44 + samples.size() * 2);
  put_text(bytes, "RIFF");
  put_u32(bytes, 36 + data_bytes);
  put_text(bytes, "WAVEfmt ");
  put_u32(bytes, 16);
  put_u16(bytes, 1);
  put_u16(bytes, 1);
  put_u32(bytes, rate);
  put_u32(bytes, rate * 2);
  put_u16(bytes, 2);
  put_u16(bytes, 16);
  put_text(bytes, "data");
  put_u32(bytes, data_bytes);
  // Each sample is written as a two's-complement 16-bit value, low byte first.
  for (float sample : samples) put_u16(bytes, static_cast<std::uint16_t>(to_pcm16(sample)));
  return bytes;
}

// This is a view over the vector's storage, so it must not outlive the vector.
std::string_view as_text(const std::vector<unsigned char>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// NaN becomes silence. Clamping to ±1 before scaling means -1.0 gives -32767 and 1.0 gives 32767.
// An input of 0.5 scales to 16383.5, which rounds to 16384.
std::int16_t to_pcm16(float sample) {
  if (std::isnan(sample)) return 0;
  float scaled = std::round(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);  // std::round: halves away from zero
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

std::expected<void, std::string> write_wav_mono_f32(const std::filesystem::path& path, std::span<const float> samples,
                                                    std::uint32_t rate) {
  if (samples.size() > kMaxSamples) return std::unexpected("wav too large");
  const std::vector<unsigned char> bytes = wav_bytes(samples, rate);  // before the file exists: nothing left to throw
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string("create wav failed: ") + std::strerror(errno));
  // If close fails after a good write, its error replaces the success. An earlier write error is
  // kept as the reported failure.
  auto written = write_all(fd, as_text(bytes));
  if (::close(fd) != 0 && written) written = std::unexpected(std::string(std::strerror(errno)));
  if (!written) ::unlink(path.c_str());  // created by us (O_EXCL), so ours to remove
  return written;
}

std::expected<void, std::string> write_wav_mono_f32(int fd, std::span<const float> samples, std::uint32_t rate) {
  if (samples.size() > kMaxSamples) return std::unexpected("wav too large");
  // The temporary byte vector lives until the end of this full expression, so the view handed to
  // write_all stays valid. The descriptor is left open.
  return write_all(fd, as_text(wav_bytes(samples, rate)));
}

}  // namespace sayvo
