// The OpenAI-compatible transcription engine: a session keeps the 16 kHz samples and, at finish, sends them as
// one in-memory WAV in a multipart/form-data POST to {base_url}/v1/audio/transcriptions.

#include "server/recognition_engine.h"

#include "core/http_client.h"
#include "core/json.h"
#include "core/unicode.h"

#include <chrono>
#include <random>
#include <utility>
#include <vector>

namespace sayvo::server {
namespace {

constexpr std::uint32_t kSampleRate = 16'000;
// feed keeps samples_ at or under this count, so the WAV data size stays within the header's
// 32-bit fields: 9,600,000 samples × 2 = 19,200,000 bytes.
constexpr std::size_t kMaxSamples = std::size_t{10} * 60 * kSampleRate;  // 10 minutes: ~19 MB of WAV
constexpr std::chrono::milliseconds kTimeout{120'000};

// Writes the lowest `bytes` bytes of value, least significant first, and silently drops any higher
// bits; 16000 (0x3E80) with bytes = 4 gives 80 3E 00 00.
void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Builds the canonical 44-byte header followed by the samples. The RIFF size counts everything
// after its own field: for one second (16000 samples) data_bytes is 32000, the RIFF size is 32036
// and the string is 32044 bytes long.
std::string wav_bytes(const std::vector<std::int16_t>& samples) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  put_le(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);  // fmt chunk size
  put_le(out, 1, 2);   // PCM
  put_le(out, 1, 2);   // mono
  put_le(out, kSampleRate, 4);
  put_le(out, kSampleRate * 2, 4);  // bytes per second
  put_le(out, 2, 2);                // block align
  put_le(out, 16, 2);               // bits per sample
  out += "data";
  put_le(out, data_bytes, 4);
  // The cast keeps the two's-complement bits, so -1 is written as FF FF.
  for (std::int16_t sample : samples) put_le(out, static_cast<std::uint16_t>(sample), 2);
  return out;
}

// Nothing checks the boundary against the part contents, so keeping it out of the WAV bytes rests
// on its 32 random hex digits from std::random_device.
std::string random_boundary() {
  std::random_device device;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string boundary = "----sayvo-";
  for (int i = 0; i < 32; ++i) boundary.push_back("0123456789abcdef"[digit(device)]);
  return boundary;
}

bool has_control_characters(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

struct FormPart {
  std::string name;
  std::string value;
  std::string filename;      // a file part when not empty
  std::string content_type;  // for the file part
};

// Each part opens with "--boundary", then its header lines, a blank line, its value and CRLF; the
// closing delimiter adds a trailing "--". Values, names and filenames are copied verbatim with no
// escaping.
std::string multipart_body(const std::vector<FormPart>& parts, const std::string& boundary) {
  std::string body;
  for (const auto& part : parts) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + part.name + "\"";
    if (!part.filename.empty()) body += "; filename=\"" + part.filename + "\"";
    body += "\r\n";
    if (!part.content_type.empty()) body += "Content-Type: " + part.content_type + "\r\n";
    body += "\r\n" + part.value + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return body;
}

// Trailing slashes are stripped so the path is not doubled: "x//" becomes
// "x/v1/audio/transcriptions", and an empty base gives just the path.
std::string transcription_url(std::string base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  return base_url + "/v1/audio/transcriptions";
}

// The reply's "error.message" when it has one: what the service says is wrong (its own text, never our key).
std::string error_message(const Json& reply) {
  if (!reply.is_object()) return {};
  auto error = reply.find("error");
  if (error == reply.end() || !error->is_object()) return {};
  auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return {};
  return message->get<std::string>();
}

class OpenAiSession final : public RecognitionSession {
 public:
  explicit OpenAiSession(const OpenAiTranscriptionOptions& options) : options_(options) {}

  std::expected<void, std::string> feed(std::span<const std::int16_t> samples) override {
    if (finished_) return std::unexpected("recognition session already finished");
    // Subtracting from the limit instead of adding to the size cannot wrap, because
    // samples_.size() never exceeds kMaxSamples.
    if (samples.size() > kMaxSamples - samples_.size())
      return std::unexpected("recording too long for transcription (more than 10 minutes)");
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    return {};
  }

  std::expected<std::string, std::string> finish() override {
    if (finished_) return std::unexpected("recognition session already finished");
    // The flag is set before anything can fail, so a failed finish cannot be retried, and feed
    // refuses from then on.
    finished_ = true;
    // libcurl sends a CR/LF inside a header value as separate header lines: refuse such a key outright.
    if (has_control_characters(options_.api_key)) return std::unexpected("transcription API key is not valid");

    std::vector<FormPart> parts;
    parts.push_back({"file", wav_bytes(samples_), "audio.wav", "audio/wav"});
    // Swapping with an empty vector releases the samples' memory, which a clear() would keep.
    std::vector<std::int16_t>().swap(samples_);  // the WAV copy is all that is needed now
    parts.push_back({"model", options_.model, {}, {}});
    if (!options_.language.empty()) parts.push_back({"language", options_.language, {}, {}});
    parts.push_back({"response_format", "json", {}, {}});

    std::string boundary = random_boundary();
    HttpRequest request;
    request.method = "POST";
    request.url = transcription_url(options_.base_url);
    request.body = multipart_body(parts, boundary);
    request.timeout = kTimeout;
    request.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
    request.headers.push_back({"Accept", "application/json"});
    // With an empty key, no Authorization header is sent at all.
    if (!options_.api_key.empty()) request.headers.push_back({"Authorization", "Bearer " + options_.api_key});

    auto response = http_fetch(request);
    if (!response) return std::unexpected("transcription request failed: " + response.error().message);
    // The body is parsed before the status is checked so that an error reply's message can be
    // reported. A body that fails to parse is discarded, which error_message treats as having no
    // message.
    Json reply = Json::parse(response->body, nullptr, /*allow_exceptions=*/false);
    if (response->status >= 400) {
      std::string text = describe_status(request.url, response->status);
      std::string message = error_message(reply);
      if (!message.empty()) text += ": " + message;
      return std::unexpected(text);
    }
    // Reached only for statuses below 400, where a body that is not JSON is itself the failure.
    if (reply.is_discarded()) return std::unexpected("transcription reply is not JSON");
    if (!reply.is_object() || !reply.contains("text") || !reply["text"].is_string())
      return std::unexpected("transcription reply has no text");
    // Surrounding whitespace is trimmed from the returned text.
    return std::string(unicode::trim(reply["text"].get<std::string>()));
  }

 private:
  const OpenAiTranscriptionOptions options_;  // a copy: a session may outlive its engine
  std::vector<std::int16_t> samples_;
  bool finished_ = false;
};

class OpenAiEngine final : public RecognitionEngine {
 public:
  explicit OpenAiEngine(OpenAiTranscriptionOptions options) : options_(std::move(options)) {}

  // The model name is reported as the engine. The language list stays empty unless a language is
  // configured, the same value that finish sends as the "language" part.
  RecognizerDescription describe() const override {
    RecognizerDescription description{options_.model, {}};
    if (!options_.language.empty()) description.languages.push_back(options_.language);
    return description;
  }

  // Each session is built from the engine's options and cannot fail here; the session keeps its
  // own copy of them.
  std::expected<std::unique_ptr<RecognitionSession>, std::string> start_session() override {
    return std::make_unique<OpenAiSession>(options_);
  }

 private:
  const OpenAiTranscriptionOptions options_;
};

}  // namespace

std::unique_ptr<RecognitionEngine> make_openai_transcription_engine(OpenAiTranscriptionOptions options) {
  return std::make_unique<OpenAiEngine>(std::move(options));
}

}  // namespace sayvo::server
