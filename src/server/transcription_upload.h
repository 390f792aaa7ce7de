#pragma once
// One recognition upload: the body is decoded and fed to a recognition session while it streams in, so the
// transcript is final a moment after the last byte. One request thread owns it.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "server/api_reply.h"
#include "server/audio_decoder.h"
#include "server/polisher.h"
#include "server/recognition_engine.h"

namespace sayvo::server {

struct UploadLimits {
  std::size_t max_bytes = 32 * 1024 * 1024;
  std::size_t max_seconds = 600;
};

class TranscriptionUpload {
 public:
  // The decoder for the content type and a session of the engine, or the reply that refuses the upload
  // (415 for a type we cannot read, 503 when no recogniser frees up).
  static std::expected<TranscriptionUpload, ApiReply> start(std::string_view content_type, RecognitionEngine& engine,
                                                            const std::filesystem::path& temp_dir, UploadLimits limits);

  // The next body bytes. A refusal (400 undecodable, 413 too large) ends the upload.
  std::expected<void, ApiReply> feed(std::span<const char> bytes);

  // {"text": …} (polished when asked), or 400 for truncated or empty audio, 502 when the engine fails.
  ApiReply finish(const Polisher* polisher);

  std::size_t body_bytes() const { return body_bytes_; }

 private:
  TranscriptionUpload(std::unique_ptr<AudioDecoder> decoder, std::unique_ptr<RecognitionSession> session,
                      UploadLimits limits);
  std::expected<void, std::string> accept_samples(std::span<const std::int16_t> samples);
  ApiReply refusal(const std::string& error) const;

  std::unique_ptr<AudioDecoder> decoder_;
  std::unique_ptr<RecognitionSession> session_;
  UploadLimits limits_;
  std::size_t body_bytes_ = 0;
  std::size_t samples_ = 0;
  bool engine_failed_ = false;
};

}  // namespace sayvo::server
