/*
 * Streams audio to the recognition service while it is still being recorded. push() writes samples
 * into a shared ring. The encoder thread reads the ring, box-decimates to 16 kHz, encodes Opus and
 * sends the pages into the page channel. The upload thread turns that channel into the request
 * body and puts the outcome into a one-slot result channel. Closing the ring ends the stream,
 * whether finish() or the destructor does it; both threads hold shared copies of the ring,
 * counters and panic flags, so they may outlive the upload object.
 */
#include "speech/live_opus_upload.h"

#include "core/event_log.h"
#include "speech/opus_encoder.h"
#include "speech/page_channel.h"
#include "speech/prepare_16k.h"
#include "speech/recognition_request.h"

namespace sayvo::speech {
namespace {

// The ring holds this much audio: the encoder keeps far ahead of it on any machine that can record.
constexpr std::size_t kRingSeconds = 10;
// Samples taken from the ring per read, at the input rate.
constexpr std::size_t kReadBlock = 4096;

std::expected<void, std::string> encode_live_opus_pages(std::uint32_t input_rate, SampleRing& pcm, PageSender& pages,
                                                        LiveStreamCounters& counters) {
  auto encoder = OpusPageEncoder::create(PageLatency::low);
  if (!encoder) return std::unexpected(encoder.error());
  auto decimator = StreamingDecimator::create(input_rate);
  if (!decimator) return std::unexpected(decimator.error());
  auto send_pages = [&](OpusPageEncoder::Flush flush) {
    return encoder->send_ready_pages(pages, flush, &counters.opus_pages, &counters.opus_bytes);
  };

  std::vector<float> block(kReadBlock);
  while (std::size_t count = pcm.read(block)) {
    std::vector<float> decimated = decimator->process(std::span<const float>(block.data(), count));
    // A read shorter than the decimation factor may complete no output sample, e.g. 2 samples at
    // factor 3; they stay pending in the decimator.
    if (decimated.empty()) continue;
    if (int code = encoder->write(decimated); code != 0)
      return std::unexpected("encode live Opus samples: " + opus_error_text(code));
    // A reader that has gone away ends encoding without an error.
    if (send_pages(OpusPageEncoder::Flush::no) == OpusPageEncoder::Delivery::reader_gone) return {};
  }
  // A final partial run of input samples becomes one last averaged sample before the encoder is
  // drained.
  if (std::optional<float> tail = decimator->finish()) {
    if (int code = encoder->write(std::span<const float>(&*tail, 1)); code != 0)
      return std::unexpected("encode live Opus tail: " + opus_error_text(code));
  }
  if (int code = encoder->drain(); code != 0)
    return std::unexpected("finish live Opus stream: " + opus_error_text(code));
  send_pages(OpusPageEncoder::Flush::yes);
  return {};
}

}  // namespace

std::unique_ptr<LiveOpusUpload> LiveOpusUpload::start(std::uint32_t input_rate, std::optional<std::string> token) {
  std::unique_ptr<LiveOpusUpload> upload(new LiveOpusUpload);
  // Room for ten seconds at the input rate, e.g. 480,000 samples at 48 kHz.
  auto pcm = std::make_shared<SampleRing>(static_cast<std::size_t>(input_rate) * kRingSeconds);
  auto [page_sender, page_receiver] = make_page_channel();
  auto [result_sender, result_receiver] = make_channel<Outcome>(1);
  upload->pcm_ = pcm;
  upload->result_receiver_.emplace(std::move(result_receiver));

  // Threads own what they use: a released upload may be gone long before they end.
  upload->encoder_thread_ = std::thread([input_rate, pcm, pages = std::move(page_sender), counters = upload->counters_,
                                         panicked = upload->encoder_panicked_]() mutable {
    try {
      // An encoding error travels through the page channel, so the upload thread's reader returns
      // it as a read error and the request fails with that text.
      if (auto encoded = encode_live_opus_pages(input_rate, *pcm, pages, *counters); !encoded)
        pages.send(PageError{encoded.error()});
    } catch (...) {
      panicked->store(true);
    }
  });
  upload->upload_thread_ = std::thread([pages = std::move(page_receiver), result = std::move(result_sender),
                                        token = std::move(token), panicked = upload->upload_panicked_]() mutable {
    try {
      auto reader = std::make_shared<ChannelReader>(std::move(pages));
      Outcome outcome = transcribe_remote_reader([reader](std::span<char> out) { return reader->read(out); }, kOggOpus,
                                                 token, std::nullopt);
      (void)result.try_send(std::move(outcome));  // nobody listening after a release: dropped
    } catch (...) {
      panicked->store(true);
    }
  });
  return upload;
}

LiveOpusUpload::~LiveOpusUpload() {
  // Closing the ring lets the encoder reach its end; dropping the receiver makes the upload
  // thread's try_send drop the result.
  if (pcm_) pcm_->close();
  result_receiver_.reset();
  if (encoder_thread_.joinable()) encoder_thread_.detach();
  if (upload_thread_.joinable()) upload_thread_.detach();
}

void LiveOpusUpload::push(std::span<const float> samples) {
  if (samples.empty()) return;
  counters_->pcm_chunks.fetch_add(1);
  counters_->pcm_samples.fetch_add(samples.size());
  // The ring reports how many samples it could not keep; they are only counted here.
  if (std::size_t dropped = pcm_->write(samples); dropped != 0) counters_->dropped_samples.fetch_add(dropped);
}

std::expected<std::string, std::string> LiveOpusUpload::finish(std::chrono::milliseconds wait) {
  pcm_->close();  // the encoder sees the end, flushes and closes the page stream
  // A second call finds the receiver already reset and returns at once.
  if (!result_receiver_) return std::unexpected("live Opus upload timed out: already finished");
  auto outcome = result_receiver_->recv_for(wait);
  result_receiver_.reset();
  if (!outcome) {
    // After a timeout the threads keep running on their own shared state, and the destructor then
    // finds nothing joinable.
    encoder_thread_.detach();
    upload_thread_.detach();
    return std::unexpected(std::string("live Opus upload timed out: ") +
                           (outcome.error() == RecvError::timeout ? "timed out waiting on channel"
                                                                  : "channel is empty and sending half is closed"));
  }
  // Threads are joined only once an outcome has arrived, and before the stats are logged, so the
  // counters are final.
  encoder_thread_.join();
  if (encoder_panicked_->load()) log_event("live Opus encoder thread panicked");
  upload_thread_.join();
  if (upload_panicked_->load()) log_event("live Opus upload thread panicked");
  log_event(
      "live Opus stream stats pcm_chunks=" + std::to_string(counters_->pcm_chunks.load()) + " pcm_samples=" +
      std::to_string(counters_->pcm_samples.load()) + " opus_pages=" + std::to_string(counters_->opus_pages.load()) +
      " opus_bytes=" + std::to_string(counters_->opus_bytes.load()) +
      (counters_->dropped_samples.load() != 0 ? " dropped_samples=" + std::to_string(counters_->dropped_samples.load())
                                              : std::string()));
  return std::move(*outcome);
}

}  // namespace sayvo::speech
