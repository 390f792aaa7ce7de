// RIFF WAVE parsed as it arrives: the chunks before "data" are gathered (up to kHeaderLimitBytes), then whole
// frames are mixed to mono, resampled to 16 kHz when needed and handed to the sink block by block.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/audio_decoder.h"
#include "server/resampler.h"

namespace sayvo::server {
namespace {

constexpr std::size_t kHeaderLimitBytes = 64 * 1024;
constexpr std::uint32_t kMaxSampleRate = 384000;  // bounds the resampler's filter length
// Below telephone quality there is no speech to hear; a tiny rate would also make a few bytes of upload resample
// into hundreds of megabytes.
constexpr std::uint32_t kMinSampleRate = 8000;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// A data size of 0 or 0xFFFFFFFF is what writers leave when they stream and never seek back.
constexpr std::uint32_t kStreamedSizeMarker = 0xFFFFFFFF;
constexpr std::size_t kFramesPerBlock = 4096;

std::uint16_t read_u16(const char* bytes) {
  auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return std::uint16_t(b[0] | (b[1] << 8));
}

std::uint32_t read_u32(const char* bytes) {
  auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
}

enum class SampleKind { integer, floating };

struct Format {
  SampleKind kind = SampleKind::integer;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;  // container bits of one sample
  std::size_t frame_bytes() const { return std::size_t(channels) * bits / 8; }
};

std::expected<Format, std::string> parse_format(std::string_view body) {
  if (body.size() < 16) return std::unexpected(std::string("truncated WAV header (short fmt chunk)"));
  std::uint16_t tag = read_u16(body.data());
  Format format;
  format.channels = read_u16(body.data() + 2);
  format.rate = read_u32(body.data() + 4);
  std::uint16_t block_align = read_u16(body.data() + 12);
  format.bits = read_u16(body.data() + 14);
  if (tag == kFormatExtensible) {
    // cbSize, valid bits, channel mask, then the sub-format GUID whose first two bytes are the format tag.
    if (body.size() < 40 || read_u16(body.data() + 16) < 22)
      return std::unexpected(std::string("truncated WAV header (short extensible fmt chunk)"));
    tag = read_u16(body.data() + 24);
  }
  if (tag == kFormatPcm && (format.bits == 16 || format.bits == 24 || format.bits == 32)) {
    format.kind = SampleKind::integer;
  } else if (tag == kFormatFloat && format.bits == 32) {
    format.kind = SampleKind::floating;
  } else {
    return std::unexpected("unsupported WAV format (format tag " + std::to_string(tag) + ", " +
                           std::to_string(format.bits) + " bits): 16/24/32-bit integer PCM or 32-bit float only");
  }
  if (format.channels == 0) return std::unexpected(std::string("unsupported WAV format: no channels"));
  if (format.rate < kMinSampleRate || format.rate > kMaxSampleRate)
    return std::unexpected("unsupported WAV sample rate " + std::to_string(format.rate) + " Hz");
  if (block_align != format.frame_bytes())
    return std::unexpected("corrupt WAV header: block alignment " + std::to_string(block_align) + " for " +
                           std::to_string(format.channels) + " channels of " + std::to_string(format.bits) + " bits");
  return format;
}

float sample_value(const char* bytes, const Format& format) {
  if (format.kind == SampleKind::floating) {
    float value;
    std::memcpy(&value, bytes, sizeof value);
    return std::isfinite(value) ? value : 0.0f;
  }
  auto* b = reinterpret_cast<const unsigned char*>(bytes);
  switch (format.bits) {
    case 16: return float(std::int16_t(read_u16(bytes))) / 32768.0f;
    case 24: {
      auto value = std::int32_t(std::uint32_t(b[0]) << 8 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 24);
      return float(value >> 8) / 8388608.0f;
    }
    default: return float(double(std::int32_t(read_u32(bytes))) / 2147483648.0);
  }
}

std::int16_t to_int16(float value) {
  float scaled = std::round(value * 32768.0f);
  return std::int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

class WavDecoder final : public AudioDecoder {
 public:
  std::expected<void, std::string> feed(std::span<const char> bytes, const SampleSink& sink) override {
    if (failure_) return std::unexpected(*failure_);
    auto result = format_ ? feed_data(bytes, sink) : feed_header(bytes, sink);
    if (!result) failure_ = result.error();
    return result;
  }

  std::expected<void, std::string> finish(const SampleSink& sink) override {
    if (failure_) return std::unexpected(*failure_);
    if (!format_) {
      return std::unexpected(
          std::string(header_.empty() ? "truncated WAV file (empty body)" : "truncated WAV header (no data chunk)"));
    }
    if (data_remaining_ && *data_remaining_ > 0) return std::unexpected(std::string("truncated WAV data"));
    if (!resampler_) return {};
    std::vector<float> tail;
    resampler_->finish(tail);
    return deliver(tail, sink);
  }

 private:
  std::expected<void, std::string> feed_header(std::span<const char> bytes, const SampleSink& sink) {
    std::size_t before = header_.size();
    header_.append(bytes.data(), std::min(bytes.size(), kHeaderLimitBytes + 8 - before));
    // Refuse other files at the first wrong byte rather than after gathering a whole header.
    static constexpr std::string_view kRiff = "RIFF", kWave = "WAVE";
    for (std::size_t i = 0; i < std::min<std::size_t>(header_.size(), 12); ++i) {
      if ((i < 4 && header_[i] != kRiff[i]) || (i >= 8 && header_[i] != kWave[i - 8]))
        return std::unexpected(std::string("not a WAV file"));
    }
    std::size_t offset = 12;
    std::optional<Format> format;
    while (header_.size() >= offset + 8) {
      std::string_view id(header_.data() + offset, 4);
      std::uint32_t size = read_u32(header_.data() + offset + 4);
      std::size_t body = offset + 8;
      if (id == "data") {
        if (!format) return std::unexpected(std::string("corrupt WAV header: data chunk before fmt chunk"));
        return start_data(*format, size, std::span<const char>(header_).subspan(body), sink, before, bytes);
      }
      if (size > kHeaderLimitBytes || body + size > kHeaderLimitBytes)
        return std::unexpected(std::string("WAV header too large (no data chunk in the first 64 KB)"));
      if (header_.size() < body + size) break;
      if (id == "fmt ") {
        auto parsed = parse_format(std::string_view(header_).substr(body, size));
        if (!parsed) return std::unexpected(parsed.error());
        format = *parsed;
      }
      offset = body + size + (size & 1);  // chunks of odd size are padded to an even length
    }
    if (header_.size() > kHeaderLimitBytes)
      return std::unexpected(std::string("WAV header too large (no data chunk in the first 64 KB)"));
    return {};
  }

  // `gathered` holds what followed the data chunk's header within header_; the bytes of this feed that did not
  // fit into header_ follow it.
  std::expected<void, std::string> start_data(const Format& format, std::uint32_t size, std::span<const char> gathered,
                                              const SampleSink& sink, std::size_t header_before,
                                              std::span<const char> fed) {
    format_ = format;
    if (size != 0 && size != kStreamedSizeMarker) data_remaining_ = size;
    if (format.rate != kRecognitionRate) resampler_.emplace(format.rate, kRecognitionRate);
    std::string first(gathered.begin(), gathered.end());
    std::size_t fed_into_header = header_.size() - header_before;
    first.append(fed.data() + fed_into_header, fed.size() - fed_into_header);
    header_.clear();
    header_.shrink_to_fit();
    return feed_data(first, sink);
  }

  std::expected<void, std::string> feed_data(std::span<const char> bytes, const SampleSink& sink) {
    if (data_remaining_) {
      // Whatever follows the data chunk (a LIST chunk, say) is not audio.
      std::size_t take = std::size_t(std::min<std::uint64_t>(*data_remaining_, bytes.size()));
      bytes = bytes.first(take);
      *data_remaining_ -= take;
    }
    const std::size_t frame_bytes = format_->frame_bytes();
    while (!bytes.empty()) {
      // A frame split between feeds is completed from `partial_` first.
      if (!partial_.empty() || bytes.size() < frame_bytes) {
        std::size_t take = std::min(frame_bytes - partial_.size(), bytes.size());
        partial_.append(bytes.data(), take);
        bytes = bytes.subspan(take);
        if (partial_.size() < frame_bytes) break;
        auto delivered = convert(partial_, 1, sink);
        partial_.clear();
        if (!delivered) return delivered;
        continue;
      }
      std::size_t frames = std::min(bytes.size() / frame_bytes, kFramesPerBlock);
      auto delivered = convert(bytes.first(frames * frame_bytes), frames, sink);
      if (!delivered) return delivered;
      bytes = bytes.subspan(frames * frame_bytes);
    }
    return {};
  }

  std::expected<void, std::string> convert(std::span<const char> bytes, std::size_t frames, const SampleSink& sink) {
    const Format& format = *format_;
    const std::size_t sample_bytes = format.bits / 8;
    mono_.resize(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
      const char* at = bytes.data() + frame * format.frame_bytes();
      float sum = 0.0f;
      for (std::size_t channel = 0; channel < format.channels; ++channel)
        sum += sample_value(at + channel * sample_bytes, format);
      mono_[frame] = sum / float(format.channels);
    }
    if (!resampler_) return deliver(mono_, sink);
    resampled_.clear();
    resampler_->process(mono_, resampled_);
    return deliver(resampled_, sink);
  }

  std::expected<void, std::string> deliver(std::span<const float> samples, const SampleSink& sink) {
    if (samples.empty()) return {};
    out_.resize(samples.size());
    std::transform(samples.begin(), samples.end(), out_.begin(), to_int16);
    return sink(out_);
  }

  std::string header_;  // the bytes before the data chunk's body
  std::optional<Format> format_;
  std::optional<std::uint64_t> data_remaining_;  // none while streaming to the end of the body
  std::optional<StreamingResampler> resampler_;
  std::string partial_;
  std::vector<float> mono_, resampled_;
  std::vector<std::int16_t> out_;
  std::optional<std::string> failure_;
};

}  // namespace

std::unique_ptr<AudioDecoder> make_wav_decoder() { return std::make_unique<WavDecoder>(); }

}  // namespace sayvo::server
