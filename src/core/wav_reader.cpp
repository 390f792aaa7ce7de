/*
 * Turns RIFF/WAVE bytes into float samples. read_wav loads the whole file into memory and hands it
 * to parse_wav. parse_wav walks the chunks after the 12-byte RIFF header, takes the format from
 * the "fmt " chunk, and decodes the first "data" chunk that follows it into interleaved floats.
 * mono then averages each frame's channels for callers that need one channel. Every multi-byte
 * field is little-endian and is read byte by byte, so the host's byte order does not matter.
 */
#include "core/wav_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace sayvo {
namespace {

// Little-endian: the byte at offset+3 is shifted in first and ends up highest, so bytes 01 00 00
// 00 give 1. The caller must make sure four bytes exist at offset.
std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

std::uint16_t u16_at(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                    (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

}  // namespace

// One channel (or none) returns the samples unchanged. Otherwise each output sample is the mean of
// one frame, so a stereo frame of 0.5 and -0.5 gives 0.0.
std::vector<float> WavAudio::mono() const {
  if (channels <= 1) return interleaved;
  std::vector<float> out(frames());
  for (std::size_t frame = 0; frame < out.size(); ++frame) {
    float sum = 0.0f;
    for (std::uint16_t channel = 0; channel < channels; ++channel) sum += interleaved[frame * channels + channel];
    out[frame] = sum / static_cast<float>(channels);
  }
  return out;
}

std::expected<WavAudio, std::string> read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_wav(bytes, path.string());
}

std::expected<WavAudio, std::string> parse_wav(const std::string& bytes, const std::string& name) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return std::unexpected(name + " is not a WAV file");

  WavAudio audio;
  std::uint16_t format = 0;
  std::uint16_t bits = 0;
  bool have_format = false;
  // Each chunk is an 8-byte header (a 4-byte id and a 4-byte size) followed by its body. The walk
  // stops when fewer than 8 bytes remain.
  for (std::size_t offset = 12; offset + 8 <= bytes.size();) {
    std::string id = bytes.substr(offset, 4);
    std::size_t size = u32_at(bytes, offset + 4);
    std::size_t body = offset + 8;
    std::size_t available = std::min(size, bytes.size() - body);  // streamed files may carry a bogus size
    // The fmt body begins with format, channels, rate, byte rate and block align, so the bits
    // field sits at offset 14 and 16 bytes are required.
    if (id == "fmt " && available >= 16) {
      format = u16_at(bytes, body);
      audio.channels = u16_at(bytes, body + 2);
      audio.rate = u32_at(bytes, body + 4);
      bits = u16_at(bytes, body + 14);
      if (format == 0xFFFE && available >= 26) format = u16_at(bytes, body + 24);  // WAVE_FORMAT_EXTENSIBLE
      have_format = true;
    } else if (id == "data" && have_format) {
      // A data chunk met before any fmt chunk is stepped over. The first data chunk after one ends
      // the walk, with either audio or an error.
      if (audio.channels == 0) return std::unexpected(name + " has no channels");
      if (format == 1 && bits == 16) {
        // Each byte pair is read as a signed sample and divided by 32768, so -32768 gives -1.0 and
        // 32767 gives about 0.99997. An odd trailing byte is dropped.
        for (std::size_t i = 0; i + 1 < available; i += 2)
          audio.interleaved.push_back(static_cast<std::int16_t>(u16_at(bytes, body + i)) / 32768.0f);
      } else if (format == 3 && bits == 32) {
        for (std::size_t i = 0; i + 3 < available; i += 4) {
          std::uint32_t raw = u32_at(bytes, body + i);
          float sample;
          // memcpy reinterprets the four bytes as a float without breaking aliasing rules.
          std::memcpy(&sample, &raw, sizeof sample);
          audio.interleaved.push_back(sample);
        }
      } else {
        return std::unexpected(name + ": only 16-bit PCM and 32-bit float WAV files are supported");
      }
      return audio;
    }
    // Chunk bodies are padded to an even length, so an odd size skips one extra byte. A size of 5
    // moves the offset on by 8 + 6.
    offset = body + size + (size & 1);
  }
  return std::unexpected(name + " has no audio data");
}

}  // namespace sayvo
