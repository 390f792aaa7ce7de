/*
 * Wraps a libopusenc pull-mode encoder, which owns its comment block, and configures it for 16 kHz
 * mono speech. Each Ogg page the encoder releases goes into the page channel as an owned copy.
 * create() must succeed before write(), drain() and send_ready_pages() are called.
 * encode_opus_pages drives that sequence over a whole recording in 100 ms blocks.
 */
#include "speech/opus_encoder.h"

#include <opusenc.h>

#include <vector>

namespace sayvo::speech {

std::string opus_error_text(int code) { return ope_strerror(code); }

std::expected<OpusPageEncoder, std::string> OpusPageEncoder::create(PageLatency latency) {
  OggOpusComments* comments = ope_comments_create();
  if (comments == nullptr) return std::unexpected("create Opus comments: " + opus_error_text(OPE_ALLOC_FAIL));
  int error = OPE_OK;
  // Rate 16000, one channel, mapping family 0; in pull mode the encoder holds pages until
  // ope_encoder_get_page collects them.
  OggOpusEnc* encoder = ope_encoder_create_pull(comments, 16000, 1, 0, &error);
  if (encoder == nullptr || error != OPE_OK) {
    if (encoder != nullptr) ope_encoder_destroy(encoder);
    ope_comments_destroy(comments);
    return std::unexpected("create Opus encoder: " + opus_error_text(error));
  }
  // The result owns both handles before configuring starts, so every later error return frees them
  // through the destructor.
  OpusPageEncoder result(comments, encoder);
  // All five settings are applied in order; the first non-OK code among them is the one reported.
  const int settings[] = {
      ope_encoder_ctl(encoder, OPUS_SET_VBR(1)),
      ope_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(5)),
      ope_encoder_ctl(encoder, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND)),
      ope_encoder_ctl(encoder, OPUS_SET_APPLICATION(OPUS_APPLICATION_VOIP)),
      ope_encoder_ctl(encoder, OPUS_SET_BITRATE(16000)),
  };
  for (int code : settings)
    if (code != OPE_OK) return std::unexpected("configure Opus encoder: " + opus_error_text(code));
  if (latency == PageLatency::low) {
    // libopusenc's defaults (2 s decision delay, 1 s muxing delay) would hold the first page back ~3 s.
    int code = ope_encoder_ctl(encoder, OPE_SET_DECISION_DELAY(0));
    // The muxing delay counts 48 kHz samples, so 4800 is 100 ms.
    if (code == OPE_OK) code = ope_encoder_ctl(encoder, OPE_SET_MUXING_DELAY(4800));
    if (code != OPE_OK) return std::unexpected("configure Opus encoder: " + opus_error_text(code));
  }
  return result;
}

// The moved-from object keeps null handles, so its destructor frees nothing.
OpusPageEncoder::OpusPageEncoder(OpusPageEncoder&& other) noexcept
    : comments_(std::exchange(other.comments_, nullptr)), encoder_(std::exchange(other.encoder_, nullptr)) {}

OpusPageEncoder::~OpusPageEncoder() {
  if (encoder_ != nullptr) ope_encoder_destroy(encoder_);
  if (comments_ != nullptr) ope_comments_destroy(comments_);
}

int OpusPageEncoder::write(std::span<const float> samples) {
  return ope_encoder_write_float(encoder_, samples.data(), static_cast<int>(samples.size()));
}

int OpusPageEncoder::drain() { return ope_encoder_drain(encoder_); }

OpusPageEncoder::Delivery OpusPageEncoder::send_ready_pages(PageSender& pages, Flush flush,
                                                            std::atomic<std::uint64_t>* page_count,
                                                            std::atomic<std::uint64_t>* byte_count) {
  unsigned char* page = nullptr;
  opus_int32 length = 0;
  // get_page returns non-zero while a page is ready; with flush set it also forces out a partial
  // last page, which is asked for only after drain().
  while (ope_encoder_get_page(encoder_, &page, &length, flush == Flush::yes ? 1 : 0) != 0) {
    if (page_count != nullptr) page_count->fetch_add(1);
    if (byte_count != nullptr) byte_count->fetch_add(static_cast<std::uint64_t>(length));
    // The page buffer belongs to the library and is only valid until its next call, so it is
    // copied before sending; it is counted even if the reader turns out to be gone.
    std::vector<std::uint8_t> copy(page, page + length);
    if (!pages.send(PageMessage(std::move(copy)))) return Delivery::reader_gone;
  }
  return Delivery::delivered;
}

std::expected<void, std::string> encode_opus_pages(std::span<const float> samples, PageSender& pages) {
  auto encoder = OpusPageEncoder::create(PageLatency::library_default);
  if (!encoder) return std::unexpected(encoder.error());
  for (std::size_t offset = 0; offset < samples.size(); offset += kOpusBlockSamples) {
    // E.g. 4000 samples go in as 1600, 1600 and 800.
    auto block = samples.subspan(offset, std::min(kOpusBlockSamples, samples.size() - offset));
    if (int code = encoder->write(block); code != OPE_OK)
      return std::unexpected("encode Opus samples: " + opus_error_text(code));
    if (encoder->send_ready_pages(pages, OpusPageEncoder::Flush::no) == OpusPageEncoder::Delivery::reader_gone)
      return {};
  }
  if (int code = encoder->drain(); code != OPE_OK)
    return std::unexpected("finish Opus stream: " + opus_error_text(code));
  encoder->send_ready_pages(pages, OpusPageEncoder::Flush::yes);
  return {};
}

}  // namespace sayvo::speech
