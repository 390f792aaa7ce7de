#pragma once
// Speech recognition engines behind one small interface. An engine is shared by every request thread; a session
// belongs to one request and is fed while the upload streams in, so the transcript is ready a moment after the
// last audio arrives.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sayvo::server {

class RecognitionSession {
 public:
  virtual ~RecognitionSession() = default;
  // 16 kHz mono samples as they arrive. May do real work (decoding), never waits on the network.
  virtual std::expected<void, std::string> feed(std::span<const std::int16_t> samples) = 0;
  // End of audio: the transcript, or an error text. Silence or noise alone gives "" (never invented words).
  virtual std::expected<std::string, std::string> finish() = 0;
};

// What recognises the speech, as the app's settings show it.
struct RecognizerDescription {
  std::string engine;                  // "pocketsphinx", or the remote model's name
  std::vector<std::string> languages;  // ISO 639-1 codes; empty: whatever the engine detects
};

class RecognitionEngine {
 public:
  virtual ~RecognitionEngine() = default;
  virtual RecognizerDescription describe() const = 0;
  // Thread-safe. May block while every decoder is busy; an error text when none frees up in time.
  virtual std::expected<std::unique_ptr<RecognitionSession>, std::string> start_session() = 0;
};

struct PocketsphinxOptions {
  std::filesystem::path model_dir =
      "/usr/share/pocketsphinx/model/en-us";  // holds en-us/, en-us.lm.bin, cmudict-en-us.dict
  std::size_t pool_size = 2;                  // decoders kept; also the most sessions at once
  // Decoders created before the first request. None by default: a decoder loads in about half a second, which the
  // first second of a live dictation hides, and an idle service should not hold 100 MB it may never use.
  std::size_t preload = 0;
  // A decoder unused for this long is freed (zero: never).
  std::chrono::seconds idle_release{300};
};

// The offline English recogniser. Decoders are created on demand up to `pool_size` and returned to the pool when
// a session ends. Fails when the model cannot be loaded.
std::expected<std::unique_ptr<RecognitionEngine>, std::string> make_pocketsphinx_engine(
    const PocketsphinxOptions& options);

struct OpenAiTranscriptionOptions {
  std::string base_url;  // "http://127.0.0.1:8080": POST {base_url}/v1/audio/transcriptions
  std::string model = "whisper-1";
  std::string api_key;   // sent as a bearer token when not empty; never logged
  std::string language;  // passed as "language" when not empty
};

// Any OpenAI-compatible transcription endpoint (local whisper servers, hosted APIs): the session keeps the samples
// and sends them as one WAV in a multipart body at the end.
std::unique_ptr<RecognitionEngine> make_openai_transcription_engine(OpenAiTranscriptionOptions options);

}  // namespace sayvo::server
