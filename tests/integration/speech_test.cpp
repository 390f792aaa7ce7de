// The recognition request, the fallback chain of whole recordings and the live stream, against a loopback
// service that decodes what it receives.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "core/wav_reader.h"
#include "speech/live_opus_upload.h"
#include "speech/recognition_request.h"
#include "speech/transcribe_audio.h"
#include "support/audio_analysis.h"
#include "support/command_fixture.h"

namespace sayvo::speech {
namespace {

using testing::CannedReply;
using testing::RecordedRequest;
using namespace std::chrono_literals;

// Fixture for the transcription tests. The ScopedEnv members point the temporary and runtime
// folders into the test directory. Being members, they are set before the constructor body creates
// those folders, so anything the code under test writes there can be listed and checked for
// clean-up afterwards.
class Speech : public testing::CommandFixture {
 protected:
  Speech() {
    std::filesystem::create_directories(dir / "tmp");
    std::filesystem::create_directories(dir / "run");
  }

  // Turns a fixed byte string into a BodyReader. Each call copies up to out.size() bytes from the
  // front and drops them, so "audio" read into an 8-byte span gives 5 and then 0 once nothing is
  // left. The string sits behind a shared_ptr, so every copy of the returned callable consumes the
  // same remaining bytes.
  static BodyReader bytes_reader(std::string bytes) {
    auto remaining = std::make_shared<std::string>(std::move(bytes));
    return [remaining](std::span<char> out) -> std::expected<std::size_t, std::string> {
      std::size_t count = std::min(out.size(), remaining->size());
      std::copy_n(remaining->begin(), count, out.begin());
      remaining->erase(0, count);
      return count;
    };
  }

  // Names of every entry in both redirected folders. The tests expect this to be empty once a
  // transcription returns, whether it succeeded or failed.
  std::vector<std::string> temporary_files() const {
    std::vector<std::string> names;
    for (const char* folder : {"tmp", "run"})
      for (const auto& entry : std::filesystem::directory_iterator(dir / folder))
        names.push_back(entry.path().filename());
    return names;
  }

  testing::ScopedEnv tmpdir{"TMPDIR", (dir / "tmp").c_str()};
  testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir / "run").c_str()};
};

// Each canned reply is checked either for its trimmed transcript or for the start of its error.
// Every error is also checked not to contain the word from the transcript, so a bad reply is
// described without echoing its content.
TEST_F(Speech, RecognitionReplyRules) {
  struct Case {
    CannedReply reply;
    std::optional<std::string> transcript;
    std::string error_prefix;
  };
  // A 200 reply whose "text" is missing, null or not a string gives an empty transcript, not an
  // error. A non-200 status quotes a string "detail" and otherwise says "ASR error". In the
  // nesting case the object is one level and the n-th bracket sits at byte 8 + n, so the 64th
  // bracket, at byte 72, is the 65th level. The last body is kMaxResponseBytes of text plus the 11
  // bytes of JSON around it.
  const Case cases[] = {
      {{200, R"({"text":"  hello \n"})"}, "hello", ""},
      {{200, R"({"text":5})"}, "", ""},
      {{200, R"({"text":null})"}, "", ""},
      {{200, R"({"other":"x"})"}, "", ""},
      {{200, "<html>", "text/html"}, std::nullopt, "remote ASR returned invalid JSON: "},
      {{422, R"({"detail":"audio too short"})"}, std::nullopt, "remote ASR HTTP 422: audio too short"},
      {{500, "<html>", "text/html"}, std::nullopt, "remote ASR HTTP 500: ASR error"},
      {{500, R"({"detail":{"code":1}})"}, std::nullopt, "remote ASR HTTP 500: ASR error"},
      {{.drop = true}, std::nullopt, "remote ASR failed: "},
      // Described by place: the parser's own message would quote the transcript.
      {{200, R"({"text":"secret words)"}, std::nullopt, "remote ASR returned invalid JSON: unexpected end at byte 22"},
      {{200, R"({"text":)" + std::string(100, '[')},
       std::nullopt,
       "remote ASR returned invalid JSON: nested deeper than 64 levels at byte 72"},
      {{200, R"({"text":")" + std::string(kMaxResponseBytes, 'x') + R"("})"},
       std::nullopt,
       "remote ASR failed: response too large (more than 8388608 bytes)"},
  };
  for (const Case& c : cases) {
    server.reply_with(c.reply);
    // The fourth argument is the declared body size: 5 matches the 5 bytes of "audio".
    auto result = transcribe_remote_reader(bytes_reader("audio"), "audio/wav", std::nullopt, 5);
    if (c.transcript) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, *c.transcript);
    } else {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().starts_with(c.error_prefix)) << result.error();
      EXPECT_EQ(result.error().find("secret"), std::string::npos) << result.error();
    }
  }
  // Only successful replies log this line: "audio" is 5 upload bytes and the trimmed "hello" is 5
  // characters. The URL carries the path and query the client adds to the service address.
  EXPECT_NE(log().find("] remote asr ok (" + server.url("/asr-mix/transcribe?polish=fast") +
                       ") upload_bytes=5 text_chars=5\n"),
            std::string::npos);
}

// With a size, the body goes out with the size header and no chunking. With std::nullopt it is
// sent chunked, without the size header and without an Expect header. An empty token adds no
// authorization header, while "tok" becomes a Bearer token.
TEST_F(Speech, RequestHeadersFollowTheBodyAndTheToken) {
  server.reply_with({200, R"({"text":"ok"})"});
  ASSERT_TRUE(transcribe_remote_reader(bytes_reader("12345"), "audio/wav", std::string(""), 5));
  ASSERT_TRUE(transcribe_remote_reader(bytes_reader("abc"), kOggOpus, std::string("tok"), std::nullopt));
  // This token carries CR LF and a second header line; it is dropped as a whole rather than
  // written into the request.
  ASSERT_TRUE(transcribe_remote_reader(bytes_reader("x"), "audio/wav", std::string("tok\r\nX-Injected: 1"), 1));
  auto requests = server.requests();
  EXPECT_EQ(requests[0].target, "/asr-mix/transcribe?polish=fast");
  EXPECT_EQ(requests[0].header("x-sayvo-audio-bytes"), "5");
  EXPECT_EQ(requests[0].header("content-type"), "audio/wav");
  EXPECT_FALSE(requests[0].has_header("authorization"));
  EXPECT_EQ(requests[0].body, "12345");
  EXPECT_EQ(requests[1].header("transfer-encoding"), "chunked");
  EXPECT_EQ(requests[1].header("content-type"), "audio/ogg; codecs=opus");
  EXPECT_EQ(requests[1].header("authorization"), "Bearer tok");
  EXPECT_FALSE(requests[1].has_header("x-sayvo-audio-bytes"));
  EXPECT_FALSE(requests[1].has_header("expect"));
  EXPECT_EQ(requests[1].body, "abc");
  EXPECT_FALSE(requests[2].has_header("authorization"));  // a token that is not valid never goes into a header
  EXPECT_FALSE(requests[2].has_header("x-injected"));
}

// An error from the body reader ends the transcription, and its message is kept behind the "remote
// ASR failed: " prefix.
TEST_F(Speech, ReaderErrorAbortsTheUploadWithItsMessage) {
  server.reply_with({200, R"({"text":"never"})"});
  auto result = transcribe_remote_reader(
      [](std::span<char>) -> std::expected<std::size_t, std::string> {
        return std::unexpected("encode Opus samples: invalid argument");
      },
      kOggOpus, std::nullopt, std::nullopt);
  EXPECT_EQ(result.error(), "remote ASR failed: encode Opus samples: invalid argument");
}

// 48 kHz audio is uploaded as Ogg Opus whose header states a 16 kHz input rate. The test's decoder
// returns 48 kHz samples, so the decoded count is three times the 16 kHz one.
TEST_F(Speech, NativeOpusCarriesA48kHzToneAt16kHz) {
  server.reply_with({200, R"({"text":"tone"})"});
  std::vector<float> tone = testing::sine(440, 1.0, 48000);
  tone.resize(tone.size() + 1);  // 48001 samples → ⌈48001 ÷ 3⌉ = 16001 at 16 kHz
  EXPECT_EQ(transcribe_audio(tone, 48000, std::nullopt), "tone");
  ASSERT_EQ(server.requests().size(), 1u);
  RecordedRequest request = server.requests()[0];
  EXPECT_EQ(request.header("content-type"), "audio/ogg; codecs=opus");
  auto decoded = testing::decode_ogg_opus(request.body);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->input_rate, 16000u);
  EXPECT_EQ(decoded->samples.size(), 16001u * 3);  // decoded at 48 kHz
  EXPECT_NEAR(testing::dominant_frequency(decoded->samples, 48000), 440, 5);
  // Nothing is left in the temporary or runtime folders, even though no file fallback ran.
  EXPECT_TRUE(temporary_files().empty());
}

TEST_F(Speech, FallbackChainStepByStep) {
  // Native Opus gets an error status, ffmpeg's stream a dropped connection, the file upload the transcript.
  int calls = 0;
  // The handler answers by call count, so each step of the chain meets a different outcome: a 503
  // for the first request, a dropped connection for the second, and a transcript for every later
  // one.
  server.set_handler([&calls](const RecordedRequest&) {
    switch (++calls) {
      case 1: return CannedReply{503, R"({"detail":"busy"})"};
      case 2: return CannedReply{.drop = true};
      default: return CannedReply{200, R"({"text":"from the file"})"};
    }
  });
  std::vector<float> tone = testing::sine(440, 0.5, 16000);
  EXPECT_EQ(transcribe_audio(tone, 16000, std::string("tok")), "from the file");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The second request is ffmpeg's output, checked by decoding it and finding the 440 Hz tone.
  auto ffmpeg_audio = testing::decode_ogg_opus(requests[1].body);
  ASSERT_TRUE(ffmpeg_audio) << "ffmpeg's stream is Ogg Opus";
  EXPECT_NEAR(testing::dominant_frequency(ffmpeg_audio->samples, 48000), 440, 5);
  // The last step uploads a 16 kHz WAV with a size header equal to its body and the same Bearer
  // token as before.
  EXPECT_EQ(requests[2].header("content-type"), "audio/wav");
  EXPECT_EQ(requests[2].header("x-sayvo-audio-bytes"), std::to_string(requests[2].body.size()));
  EXPECT_EQ(requests[2].header("authorization"), "Bearer tok");
  auto wav = parse_wav(requests[2].body, "upload");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->rate, 16000u);
  EXPECT_EQ(wav->frames(), tone.size());
  EXPECT_NEAR(testing::dominant_frequency(wav->interleaved, 16000), 440, 5);

  // All four log lines must be present and in this order. text_chars=13 is the length of "from the
  // file".
  std::string text = log();
  std::size_t native = text.find("] native chunked Opus ASR failed (remote ASR HTTP 503: busy); falling back\n");
  std::size_t ffmpeg = text.find("] ffmpeg chunked Opus ASR failed (remote ASR failed: ");
  std::size_t no_aac = text.find("] no AAC encoder on this system — uploading WAV\n");
  std::size_t ok = text.find("] remote asr ok (" + server.url("/asr-mix/transcribe?polish=fast") +
                             ") upload_bytes=" + std::to_string(requests[2].body.size()) + " text_chars=13\n");
  ASSERT_NE(native, std::string::npos) << text;
  ASSERT_NE(ffmpeg, std::string::npos) << text;
  ASSERT_NE(no_aac, std::string::npos) << text;
  ASSERT_NE(ok, std::string::npos) << text;
  EXPECT_LT(native, ffmpeg);
  EXPECT_LT(ffmpeg, no_aac);
  EXPECT_LT(no_aac, ok);
  EXPECT_TRUE(temporary_files().empty());
}

TEST_F(Speech, EveryEncodingFailingReturnsTheLastError) {
  server.reply_with({200, "not json", "text/plain"});
  // 44100 Hz is not a rate the native Opus path accepts, so that step fails before sending
  // anything. ffmpeg's stream and the WAV then each get "not json".
  std::vector<float> tone = testing::sine(300, 0.2, 44100);
  auto result = transcribe_audio(tone, 44100, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("remote ASR returned invalid JSON: ")) << result.error();
  std::string text = log();
  EXPECT_NE(text.find("] native chunked Opus ASR failed (unsupported Opus sample rate: 44100); falling back\n"),
            std::string::npos);
  EXPECT_NE(text.find("] remote ASR failed (remote ASR returned invalid JSON: "), std::string::npos);
  EXPECT_EQ(server.requests().size(), 2u);  // ffmpeg's resampled stream, then the 44.1 kHz WAV
  auto wav = parse_wav(server.requests()[1].body, "upload");
  ASSERT_TRUE(wav);
  // The WAV keeps the recording's own rate instead of being resampled to 16 kHz.
  EXPECT_EQ(wav->rate, 44100u);
}

// A service that cannot be reached is not helped by another encoding: one attempt, then the error.
TEST_F(Speech, AnUnreachableServiceEndsTheChainAtOnce) {
  // The service address points at a loopback port with nothing listening, so the first request
  // fails to connect.
  testing::ScopedEnv nowhere(
      "TEMBRO_ASR_URL",
      ("http://127.0.0.1:" + std::to_string(testing::LoopbackServer::unused_port()) + "/asr").c_str());
  std::vector<float> tone = testing::sine(300, 0.5, 16000);
  auto result = transcribe_audio(tone, 16000, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("remote ASR failed: ")) << result.error();
  std::string text = log();
  // No "falling back" line means no second encoding was tried after the connection failure.
  EXPECT_EQ(text.find("falling back"), std::string::npos) << text;
  EXPECT_NE(text.find("] remote ASR failed (remote ASR failed: "), std::string::npos) << text;
  EXPECT_TRUE(temporary_files().empty());
}

// Nor is a service that took the recording and let the time-out pass: each further encoding would wait as long.
TEST_F(Speech, AServiceThatDoesNotAnswerInTimeEndsTheChainAtOnce) {
  // The server keeps the connection open without answering. The 800 ms limit passed to
  // transcribe_audio makes the first request time out, and only that one request arrives.
  server.reply_with({.hang = true});
  std::vector<float> tone = testing::sine(300, 0.5, 16000);
  auto result = transcribe_audio(tone, 16000, std::nullopt, std::chrono::milliseconds(800));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("remote ASR failed: Operation timed out after ")) << result.error();
  EXPECT_EQ(log().find("falling back"), std::string::npos) << log();
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(temporary_files().empty());
}

TEST_F(Speech, WithoutFfmpegTheWavFollowsTheNativeFailure) {
  // PATH points at a missing folder. Empty audio fails the native path as "empty audio" and ffmpeg
  // is reported missing, yet the WAV step still uploads 44 bytes: a header with an empty data
  // chunk.
  testing::ScopedEnv no_ffmpeg("PATH", "/nonexistent");
  server.reply_with({200, R"({"text":"wav"})"});
  EXPECT_EQ(transcribe_audio({}, 16000, std::nullopt), "wav");
  EXPECT_NE(log().find("] native chunked Opus ASR failed (empty audio); falling back\n"), std::string::npos);
  EXPECT_NE(log().find("] ffmpeg chunked Opus ASR failed (ffmpeg not found); falling back\n"), std::string::npos);
  EXPECT_EQ(server.requests().at(0).body.size(), 44u);
}

TEST_F(Speech, TheRecordingIsPrivateWhileUploadedAndGoneAfterAFailure) {
  testing::ScopedEnv no_ffmpeg("PATH", "/nonexistent");
  std::vector<std::vector<std::string>> seen;  // the runtime folder at each request
  // With ffmpeg hidden, the handler lists the runtime folder at each request and answers 503, so
  // the chain runs native Opus and then the WAV upload. During the WAV request the folder holds
  // exactly one file, named with the process id and six word characters, with mode 0600.
  server.set_handler([&](const RecordedRequest&) {
    std::vector<std::string> listing;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "run")) {
      struct stat info {};
      ::stat(entry.path().c_str(), &info);
      listing.push_back(entry.path().filename().string() + ((info.st_mode & 0777) == 0600 ? " 0600" : " wider"));
    }
    seen.push_back(std::move(listing));
    return CannedReply{503, R"({"detail":"busy"})"};
  });
  auto result = transcribe_audio(testing::sine(440, 0.2, 16000), 16000, std::nullopt);
  ASSERT_FALSE(result);
  ASSERT_EQ(seen.size(), 2u);  // native Opus, then the WAV file itself
  ASSERT_EQ(seen[1].size(), 1u);
  EXPECT_TRUE(std::regex_match(seen[1][0], std::regex("sayvo-" + std::to_string(::getpid()) + "-\\w{6}\\.wav 0600")))
      << seen[1][0];
  EXPECT_TRUE(temporary_files().empty());
}

TEST_F(Speech, DebugCopyOnlyForExactlyOne) {
  server.reply_with({200, R"({"text":"x"})"});
  std::vector<float> tone = testing::sine(440, 0.1, 16000);
  // The debug copy is written only when the variable is exactly "1": "true" and "1 " with a
  // trailing space leave no file.
  for (const char* value : {"true", "1 "}) {
    testing::ScopedEnv debug("TEMBRO_DEBUG_AUDIO", value);
    ASSERT_TRUE(transcribe_audio(tone, 16000, std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(dir / "Library/Logs/Sayvo/last.wav")) << value;
  }
  testing::ScopedEnv debug("TEMBRO_DEBUG_AUDIO", "1");
  ASSERT_TRUE(transcribe_audio(tone, 16000, std::nullopt));
  auto copy = read_wav(dir / "Library/Logs/Sayvo/last.wav");
  ASSERT_TRUE(copy);
  // With "1", the copy holds the same number of frames as the recording, and its path is logged.
  EXPECT_EQ(copy->frames(), tone.size());
  EXPECT_NE(log().find("] saved last wav: " + (dir / "Library/Logs/Sayvo/last.wav").string() + "\n"),
            std::string::npos);
}

TEST_F(Speech, LiveStreamCarriesExactlyWhatWasPushed) {
  server.reply_with({200, R"({"text":" live words "})"});
  auto upload = LiveOpusUpload::start(48000, std::string("tok"));
  std::vector<float> recording = testing::sine(440, 1.2, 48000);
  recording.resize(recording.size() + 2);  // a final partial run of 2 samples becomes one tail sample
  // One push of 21600 samples comes first. The remaining 36002 samples follow in 512-sample
  // blocks, the last of them 162 long.
  const std::size_t pre_roll = 21600;
  upload->push(std::span<const float>(recording).first(pre_roll));
  for (std::size_t offset = pre_roll; offset < recording.size(); offset += 512)
    upload->push(
        std::span<const float>(recording).subspan(offset, std::min<std::size_t>(512, recording.size() - offset)));
  upload->push({});  // ignored

  // finish waits for the reply and returns the transcript with its surrounding spaces trimmed.
  EXPECT_EQ(upload->finish(), "live words");
  // The counter counts every sample pushed, 57602, before any resampling; the stats log line
  // reports the same figure.
  EXPECT_EQ(upload->counters().pcm_samples.load(), recording.size());
  RecordedRequest request = server.requests().at(0);
  EXPECT_EQ(request.header("transfer-encoding"), "chunked");
  EXPECT_EQ(request.header("authorization"), "Bearer tok");
  auto decoded = testing::decode_ogg_opus(request.body);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->input_rate, 16000u);
  // (57602 + 2) / 3 rounds up to 19201 samples at 16 kHz, which decode to 19201 × 3 = 57603 at 48
  // kHz.
  EXPECT_EQ(decoded->samples.size(), (recording.size() + 2) / 3 * 3);
  EXPECT_NEAR(testing::dominant_frequency(decoded->samples, 48000), 440, 5);
  std::regex stats(R"(\] live Opus stream stats pcm_chunks=\d+ pcm_samples=57602 opus_pages=\d+ opus_bytes=\d+\n)");
  EXPECT_TRUE(std::regex_search(log(), stats)) << log();
}

TEST_F(Speech, LiveFailuresAndReleaseNeverHang) {
  // Unreachable service: the request's own error.
  {
    // Each upload below lives in its own scope and is destroyed at its end, which must return
    // promptly.
    testing::ScopedEnv nowhere("TEMBRO_ASR_URL",
                               ("http://127.0.0.1:" + std::to_string(testing::LoopbackServer::unused_port())).c_str());
    auto upload = LiveOpusUpload::start(16000, std::nullopt);
    upload->push(testing::sine(440, 0.2, 16000));
    // A connection failure surfaces from finish with the request's own prefix.
    EXPECT_TRUE(upload->finish().error().starts_with("remote ASR failed: "));
  }
  // A service that never answers: the wait gives up (shortened here), the threads are let go.
  server.reply_with({.hang = true});
  // Counts the requests so far, so the waits below can name the next one.
  std::size_t before = server.requests().size();
  {
    auto upload = LiveOpusUpload::start(16000, std::nullopt);
    upload->push(testing::sine(440, 0.2, 16000));
    // With the service hanging, finish(200ms) gives up after 200 ms with a message naming the
    // channel wait.
    EXPECT_EQ(upload->finish(200ms).error(), "live Opus upload timed out: timed out waiting on channel");
  }
  // Its body may still be on the way after the wait gave up: counted once it has arrived.
  server.wait_for_requests(++before);
  // Released without finish: the stream still completes in the background and reaches the service.
  server.reply_with({200, R"({"text":"dropped"})"});
  {
    // This upload is destroyed without finish. 0.3 s at 32 kHz is 9600 samples, which become 4800
    // at 16 kHz and 14400 once decoded at 48 kHz.
    auto upload = LiveOpusUpload::start(32000, std::nullopt);
    upload->push(testing::sine(440, 0.3, 32000));
  }
  server.wait_for_requests(before + 1);
  auto decoded = testing::decode_ogg_opus(server.requests().back().body);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->samples.size(), 4800u * 3);
}

}  // namespace
}  // namespace sayvo::speech
