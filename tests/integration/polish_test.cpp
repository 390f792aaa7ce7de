// The polish client against a loopback service: request shape, chunk joining, fallbacks and log lines.

#include <gtest/gtest.h>

#include "support/command_fixture.h"
#include "text/polish.h"

namespace sayvo::text {
namespace {

using testing::CannedReply;
using testing::RecordedRequest;

// Each test calls polish_transcript against the fixture's loopback server: it sets the server's
// reply first, then reads back the recorded requests and the fixture's log.
class Polish : public testing::CommandFixture {
 protected:
  // Echoes the chunk upper-cased in Latin letters, so each request's share of the result is visible.
  void echo_upper() {
    server.set_handler([](const RecordedRequest& request) {
      std::string text = Json::parse(request.body)["text"];
      // The cast through unsigned char keeps std::toupper defined for bytes above 127.
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // The reply has a space on each side, so an expectation without those spaces shows that the
      // client trims what comes back; the extra model field does not appear in the result.
      return CannedReply{200, Json{{"text", " " + text + " "}, {"model", "x"}}.dump()};
    });
  }
};

TEST_F(Polish, SendsOneOrderedBodyWithTheBearerOnlyWhenSignedIn) {
  echo_upper();
  // The outer whitespace of the input is trimmed before sending, so "hello there" goes out as 11
  // characters, and the padded reply comes back as 11 once it is trimmed.
  EXPECT_EQ(polish_transcript("  hello there \n", "en", {"Sayvo", "Kubernetes"}, std::string("tok")), "HELLO THERE");
  auto request = server.requests().at(0);
  EXPECT_EQ(request.target, "/polish/enhance");
  // The body is compared as an exact string, so the key order (dictionary, lang, text) and the
  // compact spacing are part of what is checked.
  EXPECT_EQ(request.body, R"({"dictionary":["Sayvo","Kubernetes"],"lang":"en","text":"hello there"})");
  EXPECT_EQ(request.header("authorization"), "Bearer tok");
  EXPECT_EQ(request.header("content-type"), "application/json");

  // Requests 1 to 3 carry no usable token: one has no token, one has an empty token, and one has a
  // token holding a line break.
  polish_transcript("hi", "ru", {}, std::nullopt);
  polish_transcript("hi", "ru", {}, std::string(""));
  polish_transcript("hi", "ru", {}, std::string("tok\r\nX-Injected: 1"));  // not a valid token: never sent
  EXPECT_EQ(server.requests().at(1).body, R"({"dictionary":[],"lang":"ru","text":"hi"})");
  for (std::size_t i : {1u, 2u, 3u}) {
    EXPECT_FALSE(server.requests().at(i).has_header("authorization")) << i;
    EXPECT_FALSE(server.requests().at(i).has_header("x-injected")) << i;
  }

  // "11 → 11" is the trimmed length sent against the trimmed length returned.
  EXPECT_NE(log().find("] polish ok [en]: 11 → 11 chars\n"), std::string::npos);
  EXPECT_EQ(log().find("hello"), std::string::npos);  // counts only, never the dictated text
}

TEST_F(Polish, FailuresFallBackToTheRawTextAndSayWhy) {
  struct Case {
    CannedReply reply;
    const char* reason;
  };
  // Each reply fails in its own way, and its reason must appear in the log line: no text field, a
  // text that is not a string, blank text, a status other than 200, and two bodies that cannot be
  // parsed and are located by byte.
  const Case cases[] = {
      {{200, R"({"result":"x"})"}, "(no text)"},
      {{200, R"({"text":7})"}, "(no text)"},
      {{200, R"({"text":"   "})"}, "(empty reply)"},
      {{500, R"({"text":"x"})"}, ": status code 500)"},
      {{200, "<html>", "text/html"}, "(invalid JSON reply: syntax error at byte 1)"},
      {{200, R"({"text":"secret words)"}, "(invalid JSON reply: unexpected end at byte 22)"},
  };
  for (const Case& c : cases) {
    server.reply_with(c.reply);
    // The fallback returns the raw chunk untouched, with its surrounding spaces.
    EXPECT_EQ(polish_transcript(" raw words ", "en", {}, std::nullopt), " raw words ") << c.reason;
    // Cutting from the last skip line means each case only matches its own reason.
    std::string last_line = log().substr(log().rfind("] polish skipped"));
    EXPECT_NE(last_line.find(c.reason), std::string::npos) << last_line;
    EXPECT_TRUE(last_line.ends_with(" — using raw chunk\n")) << last_line;
  }
  // The truncated body holds the words, yet the log names only the byte position.
  EXPECT_EQ(log().find("secret"), std::string::npos);
  EXPECT_EQ(polish_transcript(" \n ", "en", {}, std::nullopt), " \n ");  // nothing to polish, nothing sent
  // Six requests for six cases prove that the whitespace-only call sent nothing.
  EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST_F(Polish, LongTranscriptsArePolishedChunkByChunkAndJoined) {
  // The first chunk is 120 characters. The handler answers with the length it received, so "[120]"
  // shows the first chunk was sent whole and the three spaces were not sent with it.
  std::string first = std::string(119, 'a') + ".";  // a full stop at index 119 ends the first chunk
  std::string second(100, 'b');
  int calls = 0;
  server.set_handler([&calls](const RecordedRequest& request) {
    // The second chunk fails and is used raw.
    if (++calls == 2) return CannedReply{503, "{}"};
    std::string text = Json::parse(request.body)["text"];
    return CannedReply{200, Json{{"text", "[" + std::to_string(text.size()) + "]"}}.dump()};
  });
  // The 503 leaves the 100 b's raw, and the two chunks are joined with a single space.
  EXPECT_EQ(polish_transcript(first + "   " + second, "en", {}, std::nullopt), "[120] " + second);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(Json::parse(server.requests()[1].body)["text"], second);
}

// An ASR address with a polish query parameter inlines polishing, even when the value is empty. An
// address without one does not. With the variable unset, the function still answers true.
TEST(AsrInlinesPolish, AnyPolishParameterCounts) {
  struct Case {
    const char* url;
    bool inlines;
  };
  for (Case c : {Case{"https://x/asr-mix/transcribe?polish=fast", true}, Case{"http://127.0.0.1:9/t?polish=", true},
                 Case{"http://127.0.0.1:9/transcribe", false}}) {
    testing::ScopedEnv asr("TEMBRO_ASR_URL", c.url);
    EXPECT_EQ(asr_inlines_polish(), c.inlines) << c.url;
  }
  testing::ScopedEnv unset("TEMBRO_ASR_URL", nullptr);
  EXPECT_TRUE(asr_inlines_polish());
}

}  // namespace
}  // namespace sayvo::text
