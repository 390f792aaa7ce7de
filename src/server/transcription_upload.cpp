/*
 * Turns one streamed audio upload into a transcript reply. start picks a decoder from the
 * lower-cased media type and opens a recognition session. Each feed counts body bytes against the
 * limit and sends decoded samples through accept_samples, which counts them against the duration
 * limit and passes them to the session. finish flushes the decoder, takes the session's text and
 * may polish it, while refusal maps errors to 400, 413 or 502.
 */
#include "server/transcription_upload.h"

#include "core/unicode.h"
#include "server/polish_api.h"
#include "server/service_log.h"

namespace sayvo::server {
namespace {

// refusal compares error text with this exact string to choose 413, so accept_samples must return
// it unchanged.
constexpr char kTooLong[] = "audio is longer than the service accepts";

// The media type without parameters, lower-cased: "audio/ogg; codecs=opus" → "audio/ogg".
std::string media_type(std::string_view content_type) {
  // With no ';', find gives npos and substr keeps the whole text; only trailing spaces are
  // trimmed, so "audio/ogg ; codecs=opus" gives "audio/ogg".
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  std::string lower(type);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A nullptr here is what start turns into the 415 reply.
std::unique_ptr<AudioDecoder> decoder_for(const std::string& type, const std::filesystem::path& temp_dir) {
  if (type == "audio/ogg" || type == "audio/opus") return make_ogg_opus_decoder();
  if (type == "audio/wav" || type == "audio/wave" || type == "audio/x-wav") return make_wav_decoder();
  if (type == "audio/mp4" || type == "audio/m4a" || type == "audio/x-m4a" || type == "audio/aac" ||
      type == "audio/mpeg" || type == "audio/webm" || type == "audio/flac")
    return make_ffmpeg_decoder(temp_dir);
  return nullptr;
}

}  // namespace

TranscriptionUpload::TranscriptionUpload(std::unique_ptr<AudioDecoder> decoder,
                                         std::unique_ptr<RecognitionSession> session, UploadLimits limits)
    : decoder_(std::move(decoder)), session_(std::move(session)), limits_(limits) {}

std::expected<TranscriptionUpload, ApiReply> TranscriptionUpload::start(std::string_view content_type,
                                                                        RecognitionEngine& engine,
                                                                        const std::filesystem::path& temp_dir,
                                                                        UploadLimits limits) {
  std::string type = media_type(content_type);
  auto decoder = decoder_for(type, temp_dir);
  if (!decoder)
    return std::unexpected(
        detail_reply(415, "unsupported audio type \"" + type + "\": send audio/ogg (Opus), audio/wav or audio/mp4"));
  auto session = engine.start_session();
  if (!session) {
    service_log("recognizer unavailable: " + session.error());
    return std::unexpected(detail_reply(503, "the recognizer is busy, try again"));
  }
  return TranscriptionUpload(std::move(decoder), std::move(*session), limits);
}

std::expected<void, std::string> TranscriptionUpload::accept_samples(std::span<const std::int16_t> samples) {
  samples_ += samples.size();
  // The count is updated before the check, so the block that crosses the limit is refused whole
  // and never reaches the session.
  if (samples_ > limits_.max_seconds * kRecognitionRate) return std::unexpected(kTooLong);
  auto fed = session_->feed(samples);
  // Marks the error as the session's, so refusal answers 502 instead of blaming the audio.
  if (!fed) engine_failed_ = true;
  return fed;
}

std::expected<void, ApiReply> TranscriptionUpload::feed(std::span<const char> bytes) {
  body_bytes_ += bytes.size();
  // The total is checked before decoding, so the chunk that crosses max_bytes is never decoded.
  if (body_bytes_ > limits_.max_bytes) return std::unexpected(detail_reply(413, "audio upload too large"));
  SampleSink sink = [this](std::span<const std::int16_t> samples) { return accept_samples(samples); };
  if (auto fed = decoder_->feed(bytes, sink); !fed) return std::unexpected(refusal(fed.error()));
  return {};
}

// Bad audio is the client's fault (400, 413 when too long); a failing recogniser is ours.
ApiReply TranscriptionUpload::refusal(const std::string& error) const {
  if (engine_failed_) {
    service_log("recognition failed: " + error);
    return detail_reply(502, "recognition failed");
  }
  return detail_reply(error == kTooLong ? 413 : 400, error);
}

ApiReply TranscriptionUpload::finish(const Polisher* polisher) {
  SampleSink sink = [this](std::span<const std::int16_t> samples) { return accept_samples(samples); };
  // Flushing can still emit samples, so the duration limit and engine failures apply here too.
  if (auto flushed = decoder_->finish(sink); !flushed) return refusal(flushed.error());
  // Checked only after the flush, since the last samples may come out of it.
  if (samples_ == 0) return detail_reply(400, "the upload holds no audio");
  auto text = session_->finish();
  if (!text) {
    service_log("recognition failed: " + text.error());
    return detail_reply(502, "recognition failed");
  }
  std::string transcript(unicode::trim(*text));
  // An empty transcript skips polishing and is returned as "".
  if (polisher != nullptr && !transcript.empty())
    transcript = polisher->polish(transcript, guess_language(transcript), {});
  return ApiReply{200, OrderedJson{{"text", std::move(transcript)}}};
}

}  // namespace sayvo::server
