/*
 * Checks the dictation polisher in two layers. The first is the rule-based cleanup,
 * polish_with_rules, run against a table of inputs per language and dictionary. The second is the
 * guard looks_like_cleaned_version, which tells a faithful cleanup from a model's answer or
 * rewrite. The chat path, through polish_with_chat and Polisher, is run against a loopback server
 * that returns canned completions. The chat tests read back the recorded HTTP requests. They check
 * that each failure yields an error naming its cause without echoing the dictation, and that
 * Polisher then returns the rule output instead.
 */
#include "core/json.h"
#include "server/polish_rules.h"
#include "server/polisher.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace sayvo::server {
namespace {

using namespace std::chrono_literals;

// One row of the rule table: a label for SCOPED_TRACE, the language code passed through, the
// dictionary of preferred spellings, and the raw dictation with the exact text the rules must
// produce.
struct RulesCase {
  const char* name;
  const char* lang;
  std::vector<std::string> dictionary;
  const char* input;
  const char* expected;
};

TEST(PolishRules, TurnsBareWordsIntoTypedText) {
  // The longer dictionary entry wins over a shorter one it contains. An entry ending in a mark,
  // such as "Yahoo!", ends the sentence, so "and" is capitalised, while a bare "yahoo" without the
  // mark is left alone. Dictionary spellings keep their own case even at a sentence start. An
  // unknown code such as "de" is handled as English. Empty, blank, all-filler and marks-only input
  // must all give an empty string, not a lone full stop.
  const std::vector<RulesCase> cases = {
      {"bare words", "en", {}, "hello world this is a test", "Hello world this is a test."},
      {"fillers anywhere, any case", "en", {}, "UM so uh i think Er it works hmm", "So I think it works."},
      {"filler takes its comma", "en", {}, "well, um, hello, erm, world", "Well, hello, world."},
      {"filler only as a whole word", "en", {}, "umbrella and hummus", "Umbrella and hummus."},
      {"filler before the end", "en", {}, "i think, um.", "I think."},
      {"pronoun i and its contractions",
       "en",
       {},
       "i'm sure i've seen it and i'll say i'd go, as i said",
       "I'm sure I've seen it and I'll say I'd go, as I said."},
      {"i inside words untouched", "en", {}, "it is in", "It is in."},
      {"spacing around marks",
       "en",
       {},
       "  hello ,world  .how are   you ?fine !  ",
       "Hello, world. How are you? Fine!"},
      {"marks inside words kept",
       "en",
       {},
       "version 3.5 at 10:30 on example.com",
       "Version 3.5 at 10:30 on example.com."},
      {"end mark kept", "en", {}, "is it done?", "Is it done?"},
      {"ellipsis ends the text", "en", {}, "and then…", "And then…"},
      {"trailing comma becomes a full stop", "en", {}, "hello world,", "Hello world."},
      {"capital after a quote", "en", {}, "\"hello\" she said. ok", "\"Hello\" she said. Ok."},
      {"dictionary spelling, any case",
       "en",
       {"Kubernetes", "PostgreSQL"},
       "i run KUBERNETES and postgresql",
       "I run Kubernetes and PostgreSQL."},
      {"dictionary multi-word", "en", {"New York"}, "we live in new york now", "We live in New York now."},
      {"dictionary longer entry first",
       "en",
       {"NEW YORK", "New York City Hall"},
       "visit new york city hall",
       "Visit New York City Hall."},
      {"dictionary whole words only", "en", {"Go"}, "going to go", "Going to Go."},
      {"dictionary keeps its case at a sentence start",
       "en",
       {"iPhone"},
       "iphone. my iphone (iphone)",
       "iPhone. My iPhone (iPhone)."},
      {"dictionary not across a mark", "en", {"New York"}, "new. york", "New. York."},
      {"dictionary entry with a mark", "en", {"Yahoo!"}, "i use yahoo! and yahoo", "I use Yahoo! And yahoo."},
      {"already clean",
       "en",
       {"New York"},
       "Hello, New York. I think it's fine!",
       "Hello, New York. I think it's fine!"},
      {"unknown language as English", "de", {}, "um i know", "I know."},
      {"empty", "en", {}, "", ""},
      {"blank", "en", {}, " \n\t ", ""},
      {"all fillers", "en", {}, "Um, uh. hmm", ""},
      {"marks only", "en", {}, ". , ?", ""},
      {"ru bare words", "ru", {}, "привет мир это тест", "Привет мир это тест."},
      {"ru fillers", "ru", {}, "Ээ, это тест. эм ещё один ммм э", "Это тест. Ещё один."},
      {"ru filler only as a whole word", "ru", {}, "эмоции это", "Эмоции это."},
      {"ru full Unicode capital", "ru", {}, "ёлка стоит. ёжик тоже", "Ёлка стоит. Ёжик тоже."},
      {"ru no English pronoun rule", "ru", {}, "версия i", "Версия i."},
      {"ru dictionary multi-word", "ru", {"Яндекс Браузер"}, "открой яндекс браузер", "Открой Яндекс Браузер."},
      {"ru dictionary whole words only", "ru", {"Яндекс"}, "работаю в яндексе", "Работаю в яндексе."},
      {"ru all fillers", "ru", {}, "Э, ммм", ""},
  };
  for (const RulesCase& c : cases) {
    // All rows share one test, so this tags any failure below with the row's name.
    SCOPED_TRACE(c.name);
    std::string polished = polish_with_rules(c.input, c.lang, c.dictionary);
    EXPECT_EQ(polished, c.expected);
    // The polisher runs the rules again on a model's reply, so clean text must come back unchanged.
    EXPECT_EQ(polish_with_rules(polished, c.lang, c.dictionary), polished);
  }
}

// A dictation, a candidate model reply, and whether looks_like_cleaned_version must accept the
// reply as a cleanup of that dictation.
struct ReplyCase {
  const char* name;
  const char* input;
  const char* reply;
  bool accepted;
};

TEST(PolishRules, TellsACleanupFromAnAnswerOrARewrite) {
  // Accepted replies only punctuate, recase, apply dictionary spellings or drop fillers, even when
  // many fillers make the reply much shorter. Rejected replies answer the dictation, switch
  // language in either direction, add sentences, shrink it to a summary, or are empty.
  const std::vector<ReplyCase> cases = {
      {"punctuated", "hello world this is a test", "Hello world, this is a test.", true},
      {"fillers removed", "um so i think uh we should er go now", "So I think we should go now.", true},
      {"many fillers removed", "um uh er um uh hello there", "Hello there.", true},
      {"dictionary spelling", "i deploy to kubernetes", "I deploy to Kubernetes.", true},
      {"short input", "ok", "OK.", true},
      {"ru punctuated", "ну э привет как дела", "Ну, привет! Как дела?", true},
      {"answer", "what do you think about this", "I think it is great, because it solves the problem.", false},
      {"answer quoting the question", "can you remind me to call mom", "Sure, I will remind you to call your mom.",
       false},
      {"translation to English", "привет как у тебя дела сегодня", "Hi, how are you doing today?", false},
      {"translation to Russian", "hello how are you doing today", "Привет, как у тебя дела сегодня?", false},
      {"much longer", "send the report today",
       "Send the report today. Also remember to check all the figures and call the client tomorrow morning.", false},
      {"much shorter", "we need to finish the database migration before friday and then test it properly",
       "Finish the migration.", false},
      {"empty reply", "hello there", "", false},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(looks_like_cleaned_version(c.input, c.reply), c.accepted);
  }
}

// Builds the body of a chat completion with one choice whose assistant message carries content,
// serialised compactly, as the loopback server returns it to the polisher.
std::string completion(const std::string& content) {
  Json body = {{"choices", Json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}})}};
  return to_compact(body);
}

// Fixture pairing a loopback server with polisher options that point at it. Each test sets the
// canned reply before polishing and can read back the requests the server recorded.
class ChatPolish : public ::testing::Test {
 protected:
  // Positional options: the server's URL, a model name, an empty third field and 300 ms. The
  // "hang" failure case below depends on this duration to end the request.
  ChatPolisherOptions options() const { return {server_.url(), "small-model", "", 300ms}; }

  testing::LoopbackServer server_;
};

TEST_F(ChatPolish, UsesAGoodReplyWithDictionarySpellings) {
  // The reply is padded with whitespace and keeps the dictionary word in lower case.
  // polish_with_chat with an empty dictionary returns it only trimmed, while Polisher also applies
  // the dictionary, turning "kubernetes" into "Kubernetes".
  server_.reply_with({200, completion("  Hello kubernetes, how are you?\n")});
  Polisher polisher(options());

  EXPECT_EQ(polisher.polish("um hello kubernetes how are you", "en", {"Kubernetes"}), "Hello Kubernetes, how are you?");
  auto direct = polish_with_chat(options(), "um hello kubernetes how are you", "en", {});
  ASSERT_TRUE(direct.has_value()) << direct.error();
  EXPECT_EQ(*direct, "Hello kubernetes, how are you?");
}

TEST_F(ChatPolish, RequestCarriesModelPromptAndText) {
  server_.reply_with({200, completion("Hello world.")});
  ChatPolisherOptions chat = options();
  // A trailing slash on the base URL must not double up; the first request's target below is still
  // /v1/chat/completions.
  chat.base_url += "/";

  ASSERT_TRUE(polish_with_chat(chat, "hello world", "ru", {"Kubernetes", "New York"}).has_value());
  // Setting the key only for the second call lets the test compare requests with and without an
  // Authorization header.
  chat.api_key = "secret-key";
  ASSERT_TRUE(polish_with_chat(chat, "hello world", "en", {}).has_value());

  std::vector<testing::RecordedRequest> seen = server_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/v1/chat/completions");
  EXPECT_FALSE(seen[0].has_header("authorization"));
  EXPECT_EQ(seen[1].header("authorization"), "Bearer secret-key");
  // Only the first body is inspected. It was sent for "ru" with two dictionary words, so the
  // system prompt must name the language in English and list each word, besides the fixed
  // instructions.
  Json body = Json::parse(seen[0].body);
  EXPECT_EQ(body["model"], "small-model");
  EXPECT_EQ(body["temperature"], 0);
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  std::string prompt = body["messages"][0]["content"];
  for (const char* part : {"Russian", "Kubernetes", "New York", "Never answer", "cleaned text only"})
    EXPECT_NE(prompt.find(part), std::string::npos) << part;
  // The dictation goes verbatim as the second, user message, separate from the system prompt.
  EXPECT_EQ(body["messages"][1], Json({{"role", "user"}, {"content", "hello world"}}));
}

// A canned server reply that polish_with_chat must reject, and a fragment its error text must
// contain.
struct FailureCase {
  const char* name;
  testing::CannedReply reply;
  const char* error;
};

TEST_F(ChatPolish, FallsBackToTheRulesWhenTheModelFails) {
  const std::string dictated = "um what do you think about this";
  // The rules drop the filler, capitalise and add a full stop without detecting the question. This
  // is what Polisher must return whenever the model path fails.
  const std::string by_rules = "What do you think about this.";
  // The cases are: a reply refused by the cleanup guard, a 500 status, JSON without choices, blank
  // content, a non-JSON body, and a server that never answers, which only the 300 ms from
  // options() ends.
  const std::vector<FailureCase> cases = {
      {"answer",
       {200, completion("I think it is great, because it is simple.")},
       "reply is not a cleaned version of the dictation"},
      {"server error", {500, R"({"error":"boom"})"}, "status code 500"},
      {"no choices", {200, "{}"}, "no text"},
      {"empty content", {200, completion("  ")}, "no text"},
      {"not JSON", {200, "<html>"}, "no text"},
      {"hang past the time-out", {.hang = true}, "request failed"},
  };
  Polisher polisher(options());
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case installs its reply before both calls below: the direct call, then the one through
    // Polisher.
    server_.reply_with(c.reply);
    auto direct = polish_with_chat(options(), dictated, "en", {});
    ASSERT_FALSE(direct.has_value());
    EXPECT_NE(direct.error().find(c.error), std::string::npos) << direct.error();
    // A phrase from the dictation is searched for in the error, since the error must describe the
    // failure without quoting what was dictated.
    EXPECT_EQ(direct.error().find("think about"), std::string::npos) << "the dictation leaked into the error";
    EXPECT_EQ(polisher.polish(dictated, "en", {}), by_rules);
  }
}

TEST_F(ChatPolish, NoRequestForAllFillerText) {
  // Input the rules reduce to nothing is answered locally: the result is empty and the server
  // records no request.
  Polisher polisher(options());
  EXPECT_EQ(polisher.polish("um, uh", "en", {}), "");
  EXPECT_TRUE(server_.requests().empty());
}

TEST(Polisher, WithoutAModelUsesTheRules) {
  // A default-constructed Polisher has no model to call, so polish uses the rules alone,
  // dictionary included.
  EXPECT_EQ(Polisher().polish("uh i use postgresql", "en", {"PostgreSQL"}), "I use PostgreSQL.");
}

}  // namespace
}  // namespace sayvo::server
