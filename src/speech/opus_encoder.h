#pragma once
// Ogg Opus encoding with libopusenc in pull mode: 16 kHz mono, VBR, complexity 5, wideband, VoIP, 16 kbit/s.
// Pages are fetched after every write and sent into the page channel as soon as libopusenc releases them.
//
// One thread owns an encoder. Sends block while 4 pages wait; when the reader has gone, encoding stops quietly.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "speech/page_channel.h"

struct OggOpusEnc;
struct OggOpusComments;

namespace sayvo::speech {

enum class PageLatency {
  library_default,  // whole recordings: pages may be held back for seconds, nobody is waiting
  low,              // the live stream: no decision delay, ~100 ms muxing delay, a page per ~100 ms of audio
};

class OpusPageEncoder {
 public:
  // Errors: "create Opus comments: {}", "create Opus encoder: {}", "configure Opus encoder: {}".
  static std::expected<OpusPageEncoder, std::string> create(PageLatency latency);

  OpusPageEncoder(OpusPageEncoder&& other) noexcept;
  OpusPageEncoder& operator=(OpusPageEncoder&&) = delete;
  ~OpusPageEncoder();

  // Writes 16 kHz samples; the library's code on failure.
  int write(std::span<const float> samples);
  int drain();

  enum class Flush { no, yes };
  enum class Delivery { delivered, reader_gone };
  // Sends every page that is ready, counting pages and bytes.
  Delivery send_ready_pages(PageSender& pages, Flush flush, std::atomic<std::uint64_t>* page_count = nullptr,
                            std::atomic<std::uint64_t>* byte_count = nullptr);

 private:
  OpusPageEncoder(OggOpusComments* comments, OggOpusEnc* encoder) : comments_(comments), encoder_(encoder) {}
  OggOpusComments* comments_;
  OggOpusEnc* encoder_;
};

// The library's text for an error code ("invalid argument", ...).
std::string opus_error_text(int code);

constexpr std::size_t kOpusBlockSamples = 1600;  // 100 ms at 16 kHz

// Encodes a whole prepared recording in 1600-sample blocks. Errors: the encoder's creation messages,
// "encode Opus samples: {}", "finish Opus stream: {}". Success also when the reader went away.
std::expected<void, std::string> encode_opus_pages(std::span<const float> samples, PageSender& pages);

}  // namespace sayvo::speech
