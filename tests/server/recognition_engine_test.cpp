/*
 * Tests the speech recognition engines through their common start_session, feed and finish
 * interface. The pocketsphinx engine hears a sentence synthesised once per suite, plus synthetic
 * steady noises. Its tests check word error rate, that a finished session refuses more work, that
 * a bounded decoder pool holds back extra sessions until one is released, and that abandoned
 * sessions give their decoder back. The OpenAI-compatible engine is run against an in-process
 * httplib server that records each multipart upload and answers with a configurable status and
 * body. Those tests check the request's shape, error text, key handling and the audio length
 * limit.
 */
#include "server/recognition_engine.h"

#include "core/json.h"
#include "core/wav_reader.h"
#include "support/temp_dir.h"
#include "support/test_speech.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <thread>

namespace sayvo::server {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBlockSamples = 1600;  // 100 ms at 16 kHz, as an upload delivers them
// Sample rate in hertz for synthetic signals, also used to size the ten-minute limit check.
constexpr std::size_t kRate = 16'000;
// Reference text: synthesised to speech in SetUpTestSuite and scored against with word_error_rate.
const std::string kSentence = "hello world this is a dictation test";
// Tests that need this model are skipped when its en-us subdirectory is absent.
const std::filesystem::path kModelDir = "/usr/share/pocketsphinx/model/en-us";

// Runs one whole session. It feeds samples in blocks of kBlockSamples and returns finish()'s text,
// or the first error from starting or feeding. Three seconds at 16 kHz, 48 000 samples, is exactly
// 30 blocks.
std::expected<std::string, std::string> recognise(RecognitionEngine& engine, std::span<const std::int16_t> samples) {
  auto session = engine.start_session();
  if (!session) return std::unexpected(session.error());
  for (std::size_t at = 0; at < samples.size(); at += kBlockSamples) {
    // samples.size() - at is at least 1 inside the loop, so no block is empty; 2000 samples give
    // blocks of 1600 and 400.
    auto fed = (*session)->feed(samples.subspan(at, std::min(kBlockSamples, samples.size() - at)));
    if (!fed) return std::unexpected(fed.error());
  }
  return (*session)->finish();
}

// Converts a signal in full-scale units to 16-bit PCM. It rounds half away from zero and clamps,
// so values past ±1 saturate instead of wrapping. For example, 0.5 × 32767 = 16383.5 becomes
// 16384.
std::vector<std::int16_t> to_samples(const std::vector<double>& signal) {
  std::vector<std::int16_t> out;
  for (double value : signal)
    out.push_back(static_cast<std::int16_t>(std::clamp(std::lround(value * 32767), -32768L, 32767L)));
  return out;
}

// Three seconds of steady sound at room-like levels (RMS relative to full scale).
std::vector<std::int16_t> steady_sound(const std::string& kind) {
  // The fixed seed makes each kind's noise the same on every run, so a failure reproduces.
  std::mt19937 random(7);
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<double> signal(3 * kRate);
  // Filter state for the brown and pink kinds, carried from one sample to the next.
  double brown = 0, b0 = 0, b1 = 0, b2 = 0;
  for (std::size_t i = 0; i < signal.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    if (kind == "white") {
      signal[i] = white(random);
    } else if (kind == "brown") {  // integrated white noise, leaking slowly so it stays centred
      brown = 0.998 * brown + 0.02 * white(random);
      signal[i] = brown;
    } else if (kind == "pink") {  // Kellet's economy pink filter
      double w = white(random);
      b0 = 0.99765 * b0 + w * 0.0990460;
      b1 = 0.96300 * b1 + w * 0.2965164;
      b2 = 0.57000 * b2 + w * 1.0526913;
      signal[i] = b0 + b1 + b2 + w * 0.1848;
    } else if (kind == "hum") {  // mains hum with two harmonics
      signal[i] = 5 * std::sin(2 * std::numbers::pi * 50 * t) + 3 * std::sin(2 * std::numbers::pi * 100 * t) +
                  2 * std::sin(2 * std::numbers::pi * 150 * t);
    } else if (kind == "dither") {  // what a quiet converter gives instead of zeros
      // Gives -1, 0 or +1, which the 1/32767 scale below turns into single PCM steps.
      signal[i] = static_cast<double>(random() % 3) - 1;
    }  // "silence": digital zeros
  }
  double sum_of_squares = 0;
  for (double value : signal) sum_of_squares += value * value;
  const double rms = std::sqrt(sum_of_squares / static_cast<double>(signal.size()));
  // Kinds listed here are normalised to that RMS; 0.01 of full scale is about 328 in samples.
  // Silence and dither use 1/32767 instead, so silence never divides by its zero RMS and dither
  // stays at one-step values.
  const std::map<std::string, double> target_rms = {{"white", 0.01}, {"pink", 0.01}, {"brown", 0.03}, {"hum", 0.04}};
  const double scale = target_rms.contains(kind) ? target_rms.at(kind) / rms : 1.0 / 32767;
  for (double& value : signal) value *= scale;
  return to_samples(signal);
}

// Shared by the pocketsphinx tests: the sentence spoken once per run.
class PocketsphinxTest : public ::testing::Test {
 protected:
  // Runs once for the suite. Without the model or synthesised speech it records a skip reason
  // instead of failing, and SetUp turns that into a skip for every test. A WAV that was made but
  // cannot be read is a real failure.
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(kModelDir / "en-us")) {
      skip_reason_ = "pocketsphinx model missing at " + kModelDir.string() + " (package pocketsphinx-en-us)";
      return;
    }
    // Kept in a static until TearDownTestSuite removes it.
    dir_ = std::make_unique<sayvo::testing::TempDir>();
    auto wav = sayvo::testing::make_speech_wav(dir_->path(), kSentence);
    if (!wav) {
      skip_reason_ = wav.error();
      return;
    }
    auto samples = sayvo::testing::read_pcm16(*wav);
    if (!samples) {
      ADD_FAILURE() << samples.error();
      skip_reason_ = "no speech: " + samples.error();
      return;
    }
    speech_ = std::move(*samples);
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
  }

  // Builds an engine with pool_size decoders, preload of them made up front. On failure it records
  // a test failure and returns null, which callers stop on with ASSERT_TRUE.
  static std::unique_ptr<RecognitionEngine> engine(std::size_t pool_size, std::size_t preload) {
    auto made = make_pocketsphinx_engine({kModelDir, pool_size, preload});
    if (!made) ADD_FAILURE() << made.error();
    return made ? std::move(*made) : nullptr;
  }
  static const std::vector<std::int16_t>& speech() { return speech_; }

  static inline std::string skip_reason_;
  static inline std::unique_ptr<sayvo::testing::TempDir> dir_;
  static inline std::vector<std::int16_t> speech_;
};

TEST_F(PocketsphinxTest, RecognisesSpeechFedInBlocksAgainAndAgainOnOneDecoder) {
  auto recogniser = engine(1, 1);
  ASSERT_TRUE(recogniser);
  for (int round = 0; round < 2; ++round) {  // the second reuses the decoder the first gave back
    auto text = recognise(*recogniser, speech());
    ASSERT_TRUE(text) << text.error();
    // The sentence has seven words, so 0.25 allows at most one word edit; two would be 2/7 ≈ 0.29.
    EXPECT_LE(sayvo::testing::word_error_rate(kSentence, *text), 0.25) << "heard: " << *text;
  }
}

// finish succeeds even with no audio fed. After it, both feeding and finishing again must report
// an error.
TEST_F(PocketsphinxTest, FinishedSessionRefusesMoreWork) {
  auto recogniser = engine(1, 1);
  ASSERT_TRUE(recogniser);
  auto session = recogniser->start_session();
  ASSERT_TRUE(session) << session.error();
  ASSERT_TRUE((*session)->finish());
  std::int16_t sample = 0;
  EXPECT_FALSE((*session)->feed({&sample, 1}));
  EXPECT_FALSE((*session)->finish());
}

TEST_F(PocketsphinxTest, SteadySoundsAloneGiveNoWords) {
  // A fresh decoder each, as on the first request after start: that is where the recogniser, left to itself,
  // turned pink and white noise into "if" and "thigh".
  for (std::string kind : {"silence", "dither", "white", "pink", "brown", "hum"}) {
    auto recogniser = engine(1, 1);
    ASSERT_TRUE(recogniser);
    auto text = recognise(*recogniser, steady_sound(kind));
    ASSERT_TRUE(text) << kind << ": " << text.error();
    // Exactly empty is required, not merely few words: any word heard in noise would be typed.
    EXPECT_EQ(*text, "") << kind;
  }
}

TEST_F(PocketsphinxTest, SpeechOverALoudHumIsStillHeard) {
  // The hum is about as loud as the voice: a gate on plain loudness would drop the sentence.
  auto hum = steady_sound("hum");
  std::vector<std::int16_t> mixed = speech();
  for (std::size_t i = 0; i < mixed.size(); ++i)
    mixed[i] = static_cast<std::int16_t>(std::clamp(mixed[i] + hum[i % hum.size()], -32768, 32767));
  auto recogniser = engine(1, 1);
  ASSERT_TRUE(recogniser);
  auto text = recognise(*recogniser, mixed);
  ASSERT_TRUE(text) << text.error();
  // The looser 0.5 bound allows up to three of the seven words to be wrong.
  EXPECT_LE(sayvo::testing::word_error_rate(kSentence, *text), 0.5) << "heard: " << *text;
}

TEST_F(PocketsphinxTest, PoolGivesOutAtMostPoolSizeSessionsAndWaitersProceedOnRelease) {
  auto recogniser = engine(2, 1);  // the second decoder is created on demand
  ASSERT_TRUE(recogniser);
  auto first = recogniser->start_session();
  auto second = recogniser->start_session();
  ASSERT_TRUE(first && second);

  // Run on another thread because start_session blocks while both decoders are out.
  auto third = std::async(std::launch::async, [&] { return recogniser->start_session(); });
  // Bounded check that it is held back (it may never become ready while both sessions are alive).
  EXPECT_EQ(third.wait_for(300ms), std::future_status::timeout);
  first->reset();  // destroyed unfinished: its decoder goes back to the pool
  // get() waits for the blocked call, which the release above lets complete.
  auto got = third.get();
  ASSERT_TRUE(got) << got.error();

  // The decoder handed over mid-utterance still recognises a whole sentence.
  for (std::size_t at = 0; at < speech().size(); at += kBlockSamples)
    ASSERT_TRUE((*got)->feed(std::span(speech()).subspan(at, std::min(kBlockSamples, speech().size() - at))));
  auto text = (*got)->finish();
  ASSERT_TRUE(text) << text.error();
  EXPECT_LE(sayvo::testing::word_error_rate(kSentence, *text), 0.25) << "heard: " << *text;
}

TEST_F(PocketsphinxTest, SessionDestroyedWithoutFinishReturnsItsDecoder) {
  auto recogniser = engine(1, 1);
  ASSERT_TRUE(recogniser);
  {
    auto abandoned = recogniser->start_session();
    ASSERT_TRUE(abandoned);
    // Half the sentence is fed, then the session leaves scope without finish.
    ASSERT_TRUE((*abandoned)->feed(std::span(speech()).first(speech().size() / 2)));
  }
  auto text = recognise(*recogniser, speech());  // would wait 30 s and fail if the decoder were lost
  ASSERT_TRUE(text) << text.error();
  EXPECT_LE(sayvo::testing::word_error_rate(kSentence, *text), 0.25) << "heard: " << *text;
}

TEST_F(PocketsphinxTest, SessionsDecodeConcurrently) {
  // Both decoders are preloaded, so each thread's session gets its own, and each result must still
  // be within the bound.
  auto recogniser = engine(2, 2);
  ASSERT_TRUE(recogniser);
  auto one = std::async(std::launch::async, [&] { return recognise(*recogniser, speech()); });
  auto two = std::async(std::launch::async, [&] { return recognise(*recogniser, speech()); });
  for (auto* result : {&one, &two}) {
    auto text = result->get();
    ASSERT_TRUE(text) << text.error();
    EXPECT_LE(sayvo::testing::word_error_rate(kSentence, *text), 0.25) << "heard: " << *text;
  }
}

// The error names the model path. With preload 0 a missing model is still refused at construction,
// and a pool of zero decoders is refused even with a valid model.
TEST(PocketsphinxEngineTest, RefusesMissingModelAndEmptyPool) {
  sayvo::testing::TempDir empty;
  auto missing = make_pocketsphinx_engine({empty.path(), 2, 1});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find(empty.path().string()), std::string::npos) << missing.error();

  auto lazy_missing = make_pocketsphinx_engine({empty.path() / "nowhere", 2, 0});
  EXPECT_FALSE(lazy_missing);

  auto no_pool = make_pocketsphinx_engine({kModelDir, 0, 0});
  EXPECT_FALSE(no_pool);
}

TEST(WordErrorRateTest, CountsWordEditsAgainstTheReference) {
  struct Case {
    std::string reference, hypothesis;
    double rate;
  };
  // The rate is word edits over reference length, with words compared ignoring case and runs of
  // spaces. "a b" against "a b c d" is two insertions over two words, 1.0. An empty reference
  // gives 0 for an empty hypothesis and 1 otherwise.
  for (const auto& c : std::vector<Case>{{"hello world", "Hello  World", 0.0},
                                         {"a b c d", "a x c d", 0.25},  // substitution
                                         {"a b c d", "a c d", 0.25},    // deletion
                                         {"a b", "a b c d", 1.0},       // insertions can pass 1
                                         {"a b c", "", 1.0},
                                         {"", "", 0.0},
                                         {"", "words", 1.0}})
    EXPECT_DOUBLE_EQ(sayvo::testing::word_error_rate(c.reference, c.hypothesis), c.rate)
        << c.reference << " / " << c.hypothesis;
}

// --- the OpenAI-compatible engine against a loopback server --------------------------------------------------

struct ReceivedUpload {
  // What the server saw of one POST: its path, the Authorization header if sent, whether it was
  // multipart, each non-file part by name, and the part named "file" split into name, type and
  // bytes.
  std::string path;
  std::optional<std::string> authorization;
  bool multipart = false;
  std::map<std::string, std::string> fields;
  std::string file_name;
  std::string file_type;
  std::string file_bytes;
};

// Runs an httplib server on a free loopback port in a background thread. Every POST is recorded
// and answered with what reply() last set. Both go through mutex_ because the handler runs on the
// server's threads.
class OpenAiEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pattern matches any path, so a request to a wrong endpoint is still recorded and the
    // path check fails, rather than the server answering 404.
    server_.Post(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
      ReceivedUpload upload;
      upload.path = request.path;
      if (request.has_header("Authorization")) upload.authorization = request.get_header_value("Authorization");
      upload.multipart = request.is_multipart_form_data();
      for (const auto& [name, part] : request.files) {
        if (name == "file") {
          upload.file_name = part.filename;
          upload.file_type = part.content_type;
          upload.file_bytes = part.content;
        } else {
          upload.fields[name] = part.content;
        }
      }
      std::lock_guard lock(mutex_);
      uploads_.push_back(std::move(upload));
      response.status = reply_status_;
      response.set_content(reply_body_, reply_type_);
    });
    // The port is known before listening, so base_url() works. The loop below waits until the
    // server runs, so no request comes before it can accept.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  // Also called directly by UnreachableServerIsAnError; the joinable check keeps the fixture's
  // later call from joining twice.
  void TearDown() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  void reply(int status, std::string body, std::string type = "application/json") {
    std::lock_guard lock(mutex_);
    reply_status_ = status;
    reply_body_ = std::move(body);
    reply_type_ = std::move(type);
  }
  std::vector<ReceivedUpload> uploads() {
    std::lock_guard lock(mutex_);
    return uploads_;
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Runs one feed and finish on a fresh engine; the default three samples suffice where only the
  // request or reply matters.
  std::expected<std::string, std::string> transcribe(OpenAiTranscriptionOptions options,
                                                     const std::vector<std::int16_t>& samples = {1, 2, 3}) {
    auto engine = make_openai_transcription_engine(std::move(options));
    auto session = engine->start_session();
    if (!session) return std::unexpected(session.error());
    if (auto fed = (*session)->feed(samples); !fed) return std::unexpected(fed.error());
    return (*session)->finish();
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<ReceivedUpload> uploads_;
  int reply_status_ = 200;
  // Until a test calls reply(), the answer is success with empty text.
  std::string reply_body_ = R"({"text":""})";
  std::string reply_type_ = "application/json";
};

TEST_F(OpenAiEngineTest, PostsTheSamplesAsWavWithModelLanguageAndBearer) {
  // The padded text must come back trimmed from finish.
  reply(200, R"({"text":"  hello there \n"})");
  // A trailing slash on the base URL; the path check below shows it is not doubled.
  auto engine = make_openai_transcription_engine({base_url() + "/", "whisper-large", "sk-test", "en"});
  auto session = engine->start_session();
  ASSERT_TRUE(session);
  // The two feeds include both int16 extremes; the uploaded WAV must hold all seven samples in
  // feed order.
  const std::vector<std::int16_t> first = {0, 1, -1, 32767}, second = {-32768, 1234, -4321};
  ASSERT_TRUE((*session)->feed(first));
  ASSERT_TRUE((*session)->feed(second));
  auto text = (*session)->finish();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "hello there");

  auto received = uploads();
  ASSERT_EQ(received.size(), 1u);
  const auto& upload = received[0];
  EXPECT_EQ(upload.path, "/v1/audio/transcriptions");
  EXPECT_EQ(upload.authorization, "Bearer sk-test");
  ASSERT_TRUE(upload.multipart);
  EXPECT_EQ(upload.file_name, "audio.wav");
  EXPECT_EQ(upload.file_type, "audio/wav");
  EXPECT_EQ(upload.fields, (std::map<std::string, std::string>{
                               {"language", "en"}, {"model", "whisper-large"}, {"response_format", "json"}}));

  auto wav = parse_wav(upload.file_bytes, "upload");
  ASSERT_TRUE(wav) << wav.error();
  EXPECT_EQ(wav->rate, 16000u);
  EXPECT_EQ(wav->channels, 1);
  std::vector<std::int16_t> samples;
  // Scaling parse_wav's floats by 32768 and rounding must recover the exact samples fed, including
  // -32768 and 32767.
  for (float value : wav->interleaved) samples.push_back(static_cast<std::int16_t>(std::lround(value * 32768.0f)));
  EXPECT_EQ(samples, (std::vector<std::int16_t>{0, 1, -1, 32767, -32768, 1234, -4321}));
}

TEST_F(OpenAiEngineTest, NoKeyNoBearerAndNoLanguageNoLanguagePart) {
  reply(200, R"({"text":"ok"})");
  // An empty key sends no Authorization header, and an empty language leaves the language part
  // out, while the model part is still sent.
  auto text = transcribe({base_url(), "whisper-1", "", ""});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "ok");
  auto received = uploads();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_FALSE(received[0].authorization.has_value());
  EXPECT_FALSE(received[0].fields.contains("language"));
  EXPECT_EQ(received[0].fields["model"], "whisper-1");
}

TEST_F(OpenAiEngineTest, FailedRepliesBecomeErrorsWithoutTheKey) {
  struct Case {
    int status;
    std::string body;
    std::string type;
    std::string error_contains;
  };
  // Each failing reply must become an error carrying its cause, such as the server's message, the
  // status, a parse problem, or a missing or non-string text field, and never carrying the API
  // key.
  const std::vector<Case> cases = {
      {401, R"({"error":{"message":"bad key"}})", "application/json", "bad key"},
      {500, "upstream exploded", "text/plain", "500"},
      {200, "<html>not json</html>", "text/html", "not JSON"},
      {200, R"({"transcript":"hi"})", "application/json", "no text"},
      {200, R"({"text":42})", "application/json", "no text"},
  };
  for (const auto& c : cases) {
    reply(c.status, c.body, c.type);
    auto text = transcribe({base_url(), "whisper-1", "sk-secret", ""});
    // The streamed message is evaluated only when the assertion fails, that is when text holds a
    // value, so *text is valid there.
    ASSERT_FALSE(text) << c.body << " gave " << *text;
    EXPECT_NE(text.error().find(c.error_contains), std::string::npos) << text.error();
    EXPECT_EQ(text.error().find("sk-secret"), std::string::npos) << text.error();
  }
}

TEST_F(OpenAiEngineTest, KeyWithLineBreakIsRefusedBeforeSending) {
  // A key with CR LF could add a header line, so the engine must refuse it before any request; the
  // server then records nothing.
  auto text = transcribe({base_url(), "whisper-1", "sk-abc\r\nX-Injected: 1", ""});
  ASSERT_FALSE(text);
  EXPECT_TRUE(uploads().empty());
}

TEST_F(OpenAiEngineTest, UnreachableServerIsAnError) {
  TearDown();  // nothing listens on the port any more
  auto text = transcribe({base_url(), "whisper-1", "", ""});
  ASSERT_FALSE(text);
  // The error names the failed request rather than returning empty text.
  EXPECT_NE(text.error().find("transcription request failed"), std::string::npos) << text.error();
}

TEST(OpenAiEngineLimitsTest, RefusesMoreThanTenMinutesOfAudio) {
  auto engine = make_openai_transcription_engine({"http://127.0.0.1:9", "whisper-1", "", ""});
  auto session = engine->start_session();
  ASSERT_TRUE(session);
  // 10 × 60 × 16 000 = 9 600 000 samples, exactly at the limit, are accepted in one feed; the
  // single sample after them is refused.
  const std::vector<std::int16_t> ten_minutes(10 * 60 * kRate);
  ASSERT_TRUE((*session)->feed(ten_minutes));
  const std::int16_t one = 0;
  auto refused = (*session)->feed({&one, 1});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("10 minutes"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace sayvo::server
