// The built-in service, driven as the app drives it: the app's own client code (gql, the admin calls,
// transcribe_audio, LiveOpusUpload, polish_transcript) against a real sayvo-service on a loopback port.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/http_client.h"
#include "core/wav_reader.h"
#include "service/account.h"
#include "service/recognizer_info.h"
#include "service/service_client.h"
#include "speech/live_opus_upload.h"
#include "speech/recognition_request.h"
#include "speech/transcribe_audio.h"
#include "support/service_process.h"
#include "support/test_speech.h"
#include "text/polish.h"

namespace sayvo::service {
namespace {

using testing::ServiceEnvironment;
using testing::ServiceProcess;

// The sentence the synthesized speech says. Recognition tests score transcripts against it by word
// error rate, so changing it changes both the test audio and what counts as a match.
constexpr char kSentence[] = "hello world this is a dictation test";

// Each test gets its own service process. `service` is declared before `environment`, so it is
// constructed first and its base_url() is ready when `environment` is initialised; reordering the
// two members would break that.
class BuiltinService : public ::testing::Test {
 protected:
  ServiceProcess service;
  ServiceEnvironment environment{service.base_url()};

  // Sends the register mutation without a token, with the variables keyed e, n and p. Returns the
  // parsed data, or the error text gql produced.
  static std::expected<Json, std::string> register_account(const std::string& name, const std::string& email,
                                                           const std::string& password) {
    return gql(kRegisterDocument, Json{{"e", email}, {"n", name}, {"p", password}}, std::nullopt);
  }
  static std::expected<Json, std::string> login(const std::string& email, const std::string& password) {
    return gql(kLoginDocument, Json{{"e", email}, {"p", password}}, std::nullopt);
  }
  // A failed reply is recorded as a non-fatal failure and yields an empty string, so the test goes
  // on but later comparisons fail. On success it reads reply[field].token, and at() throws if that
  // member is missing.
  static std::string token_of(const std::expected<Json, std::string>& reply, const char* field) {
    EXPECT_TRUE(reply) << reply.error();
    return reply ? reply->at(field).at("token").get<std::string>() : "";
  }
  // Every account made here uses the password "secret-pw". Later sign-ins in this file depend on
  // it, for example the login of the first account in the error test and the final login in the
  // bad-input test.
  std::string new_user(const std::string& email) {
    return token_of(register_account("Ana", email, "secret-pw"), "register");
  }
};

// The email is stored as typed but matched without regard to case at sign-in. The first token
// keeps working after the process restarts, so sessions outlive the process.
TEST_F(BuiltinService, RegisterSignInAndTheCurrentUserSurviveARestart) {
  auto registered = register_account("Ana Lima", "Ana@Example.com", "correct horse");
  std::string first_token = token_of(registered, "register");
  // Tokens are 64 characters, the same length as the unknown token built below.
  EXPECT_EQ(first_token.size(), 64u);
  EXPECT_EQ(registered->at("register").at("user").at("email"), "Ana@Example.com");
  EXPECT_EQ(registered->at("register").at("user").at("name"), "Ana Lima");

  auto me = gql(kMeDocument, Json::object(), first_token);
  ASSERT_TRUE(me) << me.error();
  EXPECT_EQ(me->at("me").at("email"), "Ana@Example.com");

  // A new environment is made from base_url() after the restart, so the client calls below reach
  // the restarted process.
  service.restart();
  ServiceEnvironment moved(service.base_url());
  std::string second_token = token_of(login("ana@example.COM", "correct horse"), "login");
  // Each sign-in issues a fresh token. The older token stays valid, as the next call shows.
  EXPECT_NE(second_token, first_token);
  auto still_me = gql(kMeDocument, Json::object(), first_token);
  ASSERT_TRUE(still_me) << still_me.error();
  EXPECT_EQ(still_me->at("me").at("name"), "Ana Lima");
  EXPECT_TRUE(server_health(service.base_url()));

  // An unknown token is refused the way the app signs out on: "me" is null.
  auto stranger = gql(kMeDocument, Json::object(), std::string(64, 'a'));
  ASSERT_TRUE(stranger) << stranger.error();
  EXPECT_TRUE(stranger->at("me").is_null());

  // Neither the password nor a token reaches the log.
  std::string log = service.log();
  // Finding the request line proves the log was written to. Without it, the two absence checks
  // below would also pass on an empty log.
  EXPECT_NE(log.find("POST /api/graphql 200"), std::string::npos);
  EXPECT_EQ(log.find("correct horse"), std::string::npos);
  EXPECT_EQ(log.find(first_token), std::string::npos);
}

// The messages must read as finished sentences the sign-in page can show as they are.
TEST_F(BuiltinService, AccountErrorsAreWordedForTheSignInPage) {
  new_user("taken@example.com");
  auto duplicate = register_account("Other", "TAKEN@example.com", "another-pw");
  ASSERT_FALSE(duplicate);
  EXPECT_NE(duplicate.error().find("already"), std::string::npos) << duplicate.error();

  // A wrong password and an unknown email give the same message, so a reply never reveals whether
  // an address is registered.
  for (auto [email, password] : {std::pair{"taken@example.com", "wrong-pw"}, std::pair{"nobody@example.com", "x"}}) {
    auto refused = login(email, password);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("Invalid email or password"), std::string::npos) << refused.error();
  }

  struct BadInput {
    const char* name;
    const char* email;
    const char* password;
  };
  // Four registrations, each with one bad field. Each is refused with its own wording, not with a
  // message meant for another outcome.
  for (const BadInput& input :
       {BadInput{"  ", "a@example.com", "secret-pw"}, BadInput{"Ana", "not-an-email", "secret-pw"},
        BadInput{"Ana", "a@b", "secret-pw"}, BadInput{"Ana", "b@example.com", "short"}}) {
    auto refused = register_account(input.name, input.email, input.password);
    ASSERT_FALSE(refused) << input.email;
    // The message is lowercased so the checks ignore case. It must end with a period and must not
    // contain any phrase used for duplicates, network failures or bad credentials, so a validation
    // error is never shown as one of those.
    std::string lower = refused.error();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(lower.ends_with(".")) << lower;
    for (const char* mapped : {"already", "taken", "network", "invalid email or password"})
      EXPECT_EQ(lower.find(mapped), std::string::npos) << lower;
  }

  // Input that looks like SQL is only ever data.
  std::string tricky = "Robert'); DROP TABLE accounts;--";
  auto registered = register_account(tricky, "bobby@example.com", "secret-pw");
  ASSERT_TRUE(registered) << registered.error();
  EXPECT_EQ(registered->at("register").at("user").at("name"), tricky);
  // The account registered at the start still signs in, so storing the odd name left other
  // accounts as they were.
  EXPECT_TRUE(login("taken@example.com", "secret-pw"));
}

// Documents the app never sends: unknown fields, missing arguments, fields outside the schema,
// fragments, a syntax error, a subscription and a field without a selection. Each must come back
// as an error with non-empty text.
TEST_F(BuiltinService, AnyOtherDocumentIsAGraphqlErrorNeverACrash) {
  for (const char* document :
       {"{ users { id } }", "mutation { login(email: \"a\") { token } }", "{ me { password } }",
        "query { ...F } fragment F on Query { me { id } }", "{", "subscription { me { id } }", "{ me }"}) {
    auto reply = gql(document, Json::object(), std::nullopt);
    ASSERT_FALSE(reply) << document;
    EXPECT_FALSE(reply.error().empty());
  }
  // Each sign-in costs an expensive hash: a document cannot ask for several.
  auto many =
      gql("mutation { a: login(email: \"x@y.z\", password: \"p\") { token } "
          "b: login(email: \"x@y.z\", password: \"q\") { token } }",
          Json::object(), std::nullopt);
  // Two aliased login fields in one document are refused as a whole, not run one by one.
  ASSERT_FALSE(many);
  EXPECT_NE(many.error().find("Only one login"), std::string::npos) << many.error();

  // Introspecting the root type name is still answered, with "Query".
  auto typename_reply = gql("{ __typename }", Json::object(), std::nullopt);
  ASSERT_TRUE(typename_reply) << typename_reply.error();
  EXPECT_EQ(typename_reply->at("__typename"), "Query");
  // The health check after all the refused documents shows the process is still running.
  EXPECT_TRUE(server_health(service.base_url()));
}

// The Settings screen's "what recognises me" row, as the built-in service answers it.
TEST_F(BuiltinService, DescribesItsRecogniserAsEnglishOnThisComputer) {
  // The whole object is compared, so an extra or missing key fails the test as well as a changed
  // value. The call may wait up to five seconds.
  EXPECT_EQ(recognizer_info(std::chrono::seconds(5)),
            (Json{{"engine", "pocketsphinx"}, {"languages", {"en"}}, {"local", true}}));
}

// Tickets are listed only to the account that created them.
TEST_F(BuiltinService, TicketsAreKeptApartAndFeedbackIsStored) {
  std::string ana = new_user("ana@example.com");
  std::string bo = new_user("bo@example.com");
  // The subject is trimmed of its surrounding spaces. A new ticket starts as "open".
  auto created = admin_api_post("/api/tickets", ana, Json{{"subject", " Mic "}, {"message", "It hums"}});
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->at("subject"), "Mic");
  EXPECT_EQ(created->at("status"), "open");
  ASSERT_TRUE(admin_api_post("/api/tickets", ana, Json{{"subject", "Keys"}, {"message", "Alt"}}));
  ASSERT_TRUE(admin_api_post("/api/tickets", bo, Json{{"subject", "Other"}, {"message", "Mine"}}));

  // The first account sees just its own two tickets, the later one first. The second account sees
  // only its one.
  auto anas = admin_api_get("/api/tickets", ana);
  ASSERT_TRUE(anas) << anas.error();
  ASSERT_EQ(anas->at("tickets").size(), 2u);
  EXPECT_EQ(anas->at("tickets")[0].at("subject"), "Keys");  // newest first
  for (const char* member : {"id", "subject", "status", "created_at"})
    EXPECT_TRUE(anas->at("tickets")[0].contains(member));
  auto bos = admin_api_get("/api/tickets", bo);
  ASSERT_TRUE(bos);
  ASSERT_EQ(bos->at("tickets").size(), 1u);

  // A subject of only spaces is empty after trimming and is refused. An unknown token is refused
  // too.
  EXPECT_FALSE(admin_api_post("/api/tickets", ana, Json{{"subject", " "}, {"message", "x"}}));
  EXPECT_FALSE(admin_api_get("/api/tickets", "not-a-token"));

  // The full feedback object is accepted. A rating given as a string is refused.
  Json feedback = {{"app", "sayvo-desktop"}, {"at", 1700000000},  {"comment", "Fast"}, {"rating", 5},
                   {"tags", {"Speed"}},      {"version", "0.1.0"}};
  ASSERT_TRUE(admin_api_post("/api/feedback", ana, feedback));
  EXPECT_FALSE(admin_api_post("/api/feedback", ana, Json{{"rating", "five"}}));
}

// Speech made once for the recognition tests (festival takes a few seconds).
class BuiltinRecognition : public BuiltinService {
 protected:
  // Runs once for every BuiltinRecognition test. If the speech cannot be made, the reason is kept
  // so each test skips instead of failing.
  static void SetUpTestSuite() {
    speech_dir_ = new testing::TempDir();
    auto made = testing::make_speech_wav(speech_dir_->path(), kSentence);
    if (made)
      speech_path_ = new std::filesystem::path(*made);
    else
      skip_reason_ = new std::string(made.error());
  }
  // The pointers are reset to null after deletion. SetUp tests skip_reason_ for null, and a later
  // run of the suite must not reuse freed objects.
  static void TearDownTestSuite() {
    delete speech_path_;
    delete speech_dir_;
    delete skip_reason_;
    speech_path_ = nullptr;
    speech_dir_ = nullptr;
    skip_reason_ = nullptr;
  }
  // GTEST_SKIP here skips the test body. Each test registers a user on its own fresh service, then
  // reads the WAV file and mixes it down to mono.
  void SetUp() override {
    if (skip_reason_ != nullptr) GTEST_SKIP() << "no test speech: " << *skip_reason_;
    token = new_user("speaker@example.com");
    auto audio = read_wav(*speech_path_);
    ASSERT_TRUE(audio) << audio.error();
    samples = audio->mono();
  }
  // The reference has seven words. Under the usual word error rate, one wrong word gives 1/7 ≈
  // 0.14 and passes, while two give 2/7 ≈ 0.29 and fail.
  static void expect_sentence(const std::expected<std::string, std::string>& transcript) {
    ASSERT_TRUE(transcript) << transcript.error();
    EXPECT_LE(testing::word_error_rate(kSentence, *transcript), 0.25) << *transcript;
  }
  // Streams a file's bytes through a BodyReader, with the total length given up front. The read
  // cursor sits behind a shared_ptr because the lambda captures by value and is not mutable. It
  // can still advance the pointed-to count, and any copy of the reader shares the same cursor.
  std::expected<std::string, std::string> upload_file(const std::filesystem::path& path, const char* type) {
    std::string bytes = testing::read_text(path);
    auto position = std::make_shared<std::size_t>(0);
    BodyReader reader = [bytes, position](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
      // Copies at most what is left. At the end of the file the count is 0, which ends the body.
      std::size_t count = std::min(buffer.size(), bytes.size() - *position);
      std::copy_n(bytes.data() + *position, count, buffer.data());
      *position += count;
      return count;
    };
    return speech::transcribe_remote_reader(reader, type, token, bytes.size());
  }

  // The inline static members need no definition outside the class. They hold the speech file for
  // the whole suite.
  static inline testing::TempDir* speech_dir_ = nullptr;
  static inline std::filesystem::path* speech_path_ = nullptr;
  static inline std::string* skip_reason_ = nullptr;
  // Set per test in SetUp: the new user's token and the mono samples.
  std::string token;
  std::vector<float> samples;
};

// The same sentence goes through four paths: the client's own Opus upload, a raw WAV file, AAC in
// an MP4 container, and Ogg Opus. The last two are skipped without failing when the converter
// command returns non-zero.
TEST_F(BuiltinRecognition, EveryUploadEncodingIsRecognised) {
  expect_sentence(speech::transcribe_audio(samples, 16000, token));  // native Opus, chunked
  expect_sentence(upload_file(*speech_path_, "audio/wav"));

  testing::TempDir dir;
  std::filesystem::path m4a = dir / "speech.m4a";
  std::string command =
      "ffmpeg -nostdin -loglevel error -i '" + speech_path_->string() + "' -c:a aac '" + m4a.string() + "'";
  if (std::system(command.c_str()) == 0) expect_sentence(upload_file(m4a, "audio/mp4"));
  std::filesystem::path ogg = dir / "speech.ogg";
  // The Ogg file is made at 48 kHz in stereo, so the service also has to handle a rate and channel
  // count that differ from the WAV.
  command = "ffmpeg -nostdin -loglevel error -i '" + speech_path_->string() + "' -ar 48000 -ac 2 -c:a libopus '" +
            ogg.string() + "'";
  if (std::system(command.c_str()) == 0) expect_sentence(upload_file(ogg, speech::kOggOpus));
}

// Pushes audio in 10 ms blocks of rate/100 samples: 160 at 16 kHz and 480 at 48 kHz. finish()
// returns the transcript.
TEST_F(BuiltinRecognition, TheLiveStreamIsRecognisedAndPolishedWhenAsked) {
  auto stream = [&](std::uint32_t rate, const std::vector<float>& audio) {
    auto upload = speech::LiveOpusUpload::start(rate, token);
    const std::size_t block = rate / 100;
    for (std::size_t offset = 0; offset < audio.size(); offset += block)
      upload->push(std::span<const float>(audio).subspan(offset, std::min(block, audio.size() - offset)));
    return upload->finish();
  };
  expect_sentence(stream(16000, samples));

  // 48 kHz input, the usual microphone rate: the app's box decimator brings it back to 16 kHz.
  std::vector<float> tripled;
  // Each sample is repeated three times. Averaging three equal values gives the original sample
  // back, so the decimated stream matches the 16 kHz audio.
  for (float sample : samples) tripled.insert(tripled.end(), 3, sample);
  expect_sentence(stream(48000, tripled));

  // With the polish query on the service address, the same stream must come back starting with a
  // capital letter and ending with a period.
  ServiceEnvironment polished(service.base_url(), "?polish=fast");
  auto text = stream(16000, samples);
  ASSERT_TRUE(text) << text.error();
  ASSERT_FALSE(text->empty());
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text->front()))) << *text;
  EXPECT_EQ(text->back(), '.') << *text;
}

// Two seconds of silence and two seconds of faint noise must both succeed with empty text, not
// fail.
TEST_F(BuiltinRecognition, SilenceAndNoiseGiveNoWords) {
  std::vector<float> silence(16000 * 2, 0.0f);
  auto quiet = speech::transcribe_audio(silence, 16000, token);
  ASSERT_TRUE(quiet) << quiet.error();
  EXPECT_EQ(*quiet, "");

  std::vector<float> hiss(16000 * 2);
  // The fixed seed makes the noise the same on every run. The unsigned multiply-add wraps modulo
  // 2^32.
  std::uint32_t state = 12345;
  for (float& sample : hiss) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits of the state divided by 2^24 give a value in [0, 1). Subtracting 0.5 and
    // scaling by 0.02 keeps each sample within ±0.01.
    sample = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.02f;
  }
  auto noise = speech::transcribe_audio(hiss, 16000, token);
  ASSERT_TRUE(noise) << noise.error();
  EXPECT_EQ(*noise, "");
}

// std::launch::async runs the three uploads on separate threads with one token. The lambdas
// capture samples and token by reference, which holds because every future is read with get()
// before the test returns.
TEST_F(BuiltinRecognition, SeveralDictationsAtOnce) {
  std::vector<std::future<std::expected<std::string, std::string>>> runs;
  for (int i = 0; i < 3; ++i)
    runs.push_back(std::async(std::launch::async, [&] { return speech::transcribe_audio(samples, 16000, token); }));
  for (auto& run : runs) expect_sentence(run.get());
}

// The filler "um" is dropped, and the dictionary words come back with their capitals. The sentence
// gets a capital letter and a closing period.
TEST_F(BuiltinService, PolishRestoresDictionaryWordsAndPunctuates) {
  std::string token = new_user("writer@example.com");
  std::string polished =
      text::polish_transcript("um deploy it to kubernetes in new york", "en", {"Kubernetes", "New York"}, token);
  EXPECT_EQ(polished, "Deploy it to Kubernetes in New York.");
  // Without a valid token the service refuses and the app keeps the raw text.
  EXPECT_EQ(text::polish_transcript("hello there", "en", {}, std::string("bad")), "hello there");
}

// Each case posts a raw request and checks the status and the JSON "detail". An empty detail
// fragment matches any string, since find("") returns 0.
TEST_F(BuiltinService, BadInputGetsAClearAnswerAndTheServiceKeepsServing) {
  std::string token = new_user("tester@example.com");
  // The Ogg capture pattern followed by zeros: it starts like an Ogg stream but holds no usable
  // page.
  std::string ogg_head = "OggS";
  ogg_head.append(60, '\0');
  // A well-formed header claiming one sample a second: it must not resample into gigabytes.
  std::string one_hertz = std::string("RIFF") + std::string("\x24\xff\x00\x00WAVEfmt \x10\0\0\0\x01\0\x01\0", 20) +
                          std::string("\x01\0\0\0\x02\0\0\0\x02\0\x10\0data\x00\xff\x00\x00", 16) +
                          std::string(60000, '\x7f');
  struct Case {
    const char* name;
    const char* path;
    std::string token;
    std::string body;
    std::string type;
    int status;
    std::string detail;  // a fragment of the reply's "detail"
  };
  // The cases cover a missing or wrong token, bodies that do not decode, an unsupported type, an
  // unknown path, oversized bodies (33 MiB of audio, 100 KiB of JSON) and a GraphQL body that is
  // not JSON.
  const Case cases[] = {
      {"no token", "/asr-mix/transcribe", "", "RIFF", "audio/wav", 401, "Unauthorized"},
      {"wrong token", "/asr-mix/transcribe", std::string(64, 'f'), "RIFF", "audio/wav", 401, "Unauthorized"},
      {"garbage as Ogg", "/asr-mix/transcribe", token, std::string(5000, 'x'), "audio/ogg; codecs=opus", 400, "Ogg"},
      {"truncated Ogg", "/asr-mix/transcribe", token, ogg_head, "audio/ogg; codecs=opus", 400, ""},
      {"garbage as WAV", "/asr-mix/transcribe", token, std::string(100, 'y'), "audio/wav", 400, "WAV"},
      {"no audio at all", "/asr-mix/transcribe", token, "", "audio/wav", 400, ""},
      {"wrong content type", "/asr-mix/transcribe", token, "hello", "text/plain", 415, "unsupported audio type"},
      {"WAV at 1 Hz", "/asr-mix/transcribe", token, one_hertz, "audio/wav", 400, "sample rate"},
      {"a body sent nowhere", "/no-such-endpoint", token, std::string(200000, 'b'), "audio/wav", 404, "not found"},
      {"over the limit", "/asr-mix/transcribe", token, std::string(33 * 1024 * 1024, 'z'), "audio/wav", 413,
       "too large"},
      {"polish without a token", "/polish/enhance", "", R"({"text":"hi"})", "application/json", 401, "Unauthorized"},
      {"polish without text", "/polish/enhance", token, R"({"lang":"en"})", "application/json", 400, "text"},
      {"JSON over the limit", "/polish/enhance", token, std::string(100 * 1024, ' '), "application/json", 413, ""},
      {"GraphQL body not JSON", "/api/graphql", "", "{not json", "application/json", 400, "JSON"},
  };
  for (const Case& test : cases) {
    HttpRequest request;
    request.method = "POST";
    request.url = service.base_url() + test.path;
    request.body = test.body;
    request.headers.push_back({"Content-Type", test.type});
    // The Authorization header is added only when the case has a token, so the no-token cases send
    // none.
    if (!test.token.empty()) request.headers.push_back({"Authorization", "Bearer " + test.token});
    HttpResult reply = http_fetch(request);
    // A transport failure stops the test. Otherwise the status check below would read an empty
    // reply.
    ASSERT_TRUE(reply) << test.name << ": " << reply.error().message;
    EXPECT_EQ(reply->status, test.status) << test.name << ": " << reply->body;
    // Parsing with exceptions off returns a discarded value for a body that is not JSON. Such a
    // body then fails the is_object check instead of throwing.
    Json body = Json::parse(reply->body, nullptr, false);
    ASSERT_TRUE(body.is_object() && body.contains("detail") && body["detail"].is_string())
        << test.name << ": " << reply->body;
    EXPECT_NE(body["detail"].get<std::string>().find(test.detail), std::string::npos)
        << test.name << ": " << reply->body;
  }
  // The method is left at its default. An unknown path must still answer 404 with the same detail.
  HttpRequest unknown;
  unknown.url = service.base_url() + "/nothing-here";
  HttpResult missing = http_fetch(unknown);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(Json::parse(missing->body)["detail"], "not found");

  // After every refused request, the service still answers and the account made at the start still
  // signs in.
  EXPECT_TRUE(server_health(service.base_url()));
  EXPECT_TRUE(login("tester@example.com", "secret-pw"));
}

}  // namespace
}  // namespace sayvo::service
