// Ogg Opus decoded page by page: libogg reassembles packets from bytes split anywhere, libopus decodes each
// audio packet at 16 kHz as soon as it is complete. Only the first logical stream is read; it must begin with
// OpusHead (channel mapping family 0) and OpusTags.

#include <ogg/ogg.h>
#include <opus/opus.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/audio_decoder.h"

namespace sayvo::server {
namespace {

constexpr std::string_view kCapture = "OggS";
constexpr int kMaxFrameSamples = kRecognitionRate * 120 / 1000;  // the longest Opus packet, 120 ms
constexpr std::int64_t kRateDivisor = 48000 / kRecognitionRate;  // Ogg Opus positions count 48 kHz samples

struct OpusHead {
  int channels = 0;
  std::int64_t pre_skip_48k = 0;
  int output_gain_q8_db = 0;
};

std::expected<OpusHead, std::string> parse_head(const ogg_packet& packet) {
  std::string_view bytes(reinterpret_cast<const char*>(packet.packet), std::size_t(packet.bytes));
  if (bytes.size() < 8 || bytes.substr(0, 8) != "OpusHead")
    return std::unexpected(std::string("not an Ogg Opus stream (the first packet is not OpusHead)"));
  if (bytes.size() < 19) return std::unexpected(std::string("corrupt Ogg Opus stream (short OpusHead)"));
  auto byte = [&](std::size_t i) { return unsigned(static_cast<unsigned char>(bytes[i])); };
  // Versions 0.x are compatible; a new major version may change the layout.
  if ((byte(8) & 0xF0) != 0) return std::unexpected("unsupported Ogg Opus version " + std::to_string(byte(8)));
  int family = int(byte(18));
  if (family != 0)
    return std::unexpected("unsupported Opus channel mapping family " + std::to_string(family) +
                           " (only mono or stereo, family 0, is accepted)");
  OpusHead head;
  head.channels = int(byte(9));
  if (head.channels < 1 || head.channels > 2)
    return std::unexpected("corrupt Ogg Opus stream (" + std::to_string(head.channels) +
                           " channels in mapping family 0)");
  head.pre_skip_48k = byte(10) | (byte(11) << 8);
  head.output_gain_q8_db = std::int16_t(byte(16) | (byte(17) << 8));
  return head;
}

class OggOpusDecoder final : public AudioDecoder {
 public:
  OggOpusDecoder() { ogg_sync_init(&sync_); }
  ~OggOpusDecoder() override {
    ogg_sync_clear(&sync_);
    if (stream_serial_) ogg_stream_clear(&stream_);
    if (decoder_) opus_decoder_destroy(decoder_);
  }
  OggOpusDecoder(const OggOpusDecoder&) = delete;
  OggOpusDecoder& operator=(const OggOpusDecoder&) = delete;

  std::expected<void, std::string> feed(std::span<const char> bytes, const SampleSink& sink) override {
    if (failure_) return std::unexpected(*failure_);
    auto result = take(bytes, sink);
    if (!result) failure_ = result.error();
    return result;
  }

  std::expected<void, std::string> finish(const SampleSink&) override {
    if (failure_) return std::unexpected(*failure_);
    if (!tags_seen_) {
      return std::unexpected(std::string(bytes_seen_ == 0 ? "truncated Ogg Opus stream (empty body)"
                                                          : "truncated Ogg Opus stream (no complete Opus header)"));
    }
    bool page_incomplete = sync_.fill > sync_.returned;
    bool packet_incomplete = stream_.lacing_fill > stream_.lacing_returned;
    if (page_incomplete || packet_incomplete)
      return std::unexpected(std::string("truncated Ogg Opus stream (the last page is incomplete)"));
    return {};
  }

 private:
  std::expected<void, std::string> take(std::span<const char> bytes, const SampleSink& sink) {
    // Refuse other data at its first bytes; a body that is Ogg Opus begins with a page capture pattern.
    for (std::size_t i = 0; bytes_seen_ + i < kCapture.size() && i < bytes.size(); ++i) {
      if (bytes[i] != kCapture[bytes_seen_ + i]) return std::unexpected(std::string("not an Ogg Opus stream"));
    }
    bytes_seen_ += bytes.size();
    if (!bytes.empty()) {
      char* buffer = ogg_sync_buffer(&sync_, long(bytes.size()));
      if (!buffer) return std::unexpected(std::string("out of memory reading the Ogg stream"));
      std::memcpy(buffer, bytes.data(), bytes.size());
      ogg_sync_wrote(&sync_, long(bytes.size()));
    }
    ogg_page page;
    while (true) {
      int found = ogg_sync_pageout(&sync_, &page);
      if (found == 0) return {};
      // Bytes that are not a valid page (a bad checksum, a torn page): audio would silently go missing.
      if (found < 0) return std::unexpected(std::string("corrupt Ogg Opus stream (invalid Ogg page)"));
      auto taken = take_page(page, sink);
      if (!taken) return taken;
    }
  }

  std::expected<void, std::string> take_page(ogg_page& page, const SampleSink& sink) {
    if (!stream_serial_) {
      if (!ogg_page_bos(&page)) return std::unexpected(std::string("not an Ogg Opus stream (no first page)"));
      stream_serial_ = ogg_page_serialno(&page);
      ogg_stream_init(&stream_, *stream_serial_);
    }
    if (ogg_page_serialno(&page) != *stream_serial_) return {};  // another multiplexed stream
    if (ogg_stream_pagein(&stream_, &page) != 0)
      return std::unexpected(std::string("corrupt Ogg Opus stream (unreadable page)"));
    // The last page's position says where the audio ends; the encoder padded the final packet past it.
    if (ogg_page_eos(&page) && ogg_page_granulepos(&page) >= 0)
      end_16k_ = (ogg_page_granulepos(&page) + kRateDivisor - 1) / kRateDivisor;
    ogg_packet packet;
    while (true) {
      int found = ogg_stream_packetout(&stream_, &packet);
      if (found == 0) return {};
      if (found < 0) return std::unexpected(std::string("corrupt Ogg Opus stream (a page is missing)"));
      auto taken = take_packet(packet, sink);
      if (!taken) return taken;
    }
  }

  std::expected<void, std::string> take_packet(const ogg_packet& packet, const SampleSink& sink) {
    if (!head_) {
      auto head = parse_head(packet);
      if (!head) return std::unexpected(head.error());
      return start_decoder(*head);
    }
    if (!tags_seen_) {
      std::string_view bytes(reinterpret_cast<const char*>(packet.packet), std::size_t(packet.bytes));
      if (bytes.substr(0, 8) != "OpusTags")
        return std::unexpected(std::string("corrupt Ogg Opus stream (the second packet is not OpusTags)"));
      tags_seen_ = true;
      return {};
    }
    return decode(packet, sink);
  }

  std::expected<void, std::string> start_decoder(const OpusHead& head) {
    int error = OPUS_OK;
    decoder_ = opus_decoder_create(opus_int32(kRecognitionRate), head.channels, &error);
    if (error != OPUS_OK || !decoder_)
      return std::unexpected(std::string("create Opus decoder: ") + opus_strerror(error));
    if (head.output_gain_q8_db != 0) opus_decoder_ctl(decoder_, OPUS_SET_GAIN(head.output_gain_q8_db));
    head_ = head;
    pre_skip_16k_ = head.pre_skip_48k / kRateDivisor;
    decoded_.resize(std::size_t(kMaxFrameSamples) * head.channels);
    return {};
  }

  std::expected<void, std::string> decode(const ogg_packet& packet, const SampleSink& sink) {
    if (packet.bytes <= 0) return std::unexpected(std::string("corrupt Opus packet (empty)"));
    // Packets past the stream's declared end would be decoded and thrown away: a cost without a limit.
    if (end_16k_ >= 0 && decoded_16k_ >= end_16k_)
      return std::unexpected(std::string("corrupt Ogg Opus stream (audio after its end)"));
    int frames = opus_decode(decoder_, packet.packet, opus_int32(packet.bytes), decoded_.data(), kMaxFrameSamples, 0);
    if (frames < 0) return std::unexpected(std::string("corrupt Opus packet: ") + opus_strerror(frames));
    const std::int64_t first_index = decoded_16k_;
    decoded_16k_ += frames;

    mono_.clear();
    for (int frame = 0; frame < frames; ++frame) {
      std::int64_t index = first_index + frame;
      if (index < pre_skip_16k_) continue;
      if (end_16k_ >= 0 && index >= end_16k_) break;
      if (head_->channels == 1) {
        mono_.push_back(decoded_[std::size_t(frame)]);
      } else {
        int sum = decoded_[2 * std::size_t(frame)] + decoded_[2 * std::size_t(frame) + 1];
        mono_.push_back(std::int16_t(sum / 2));
      }
    }
    if (mono_.empty()) return {};
    return sink(mono_);
  }

  ogg_sync_state sync_{};
  ogg_stream_state stream_{};
  std::optional<int> stream_serial_;
  OpusDecoder* decoder_ = nullptr;
  std::optional<OpusHead> head_;
  bool tags_seen_ = false;
  std::uint64_t bytes_seen_ = 0;
  std::int64_t pre_skip_16k_ = 0;  // decoded samples before this index are the encoder's warm-up
  std::int64_t decoded_16k_ = 0;   // samples decoded so far, pre-skip included
  std::int64_t end_16k_ = -1;      // from the last page's position: decoded samples from this index on are padding
  std::vector<opus_int16> decoded_;
  std::vector<std::int16_t> mono_;
  std::optional<std::string> failure_;
};

}  // namespace

std::unique_ptr<AudioDecoder> make_ogg_opus_decoder() { return std::make_unique<OggOpusDecoder>(); }

}  // namespace sayvo::server
