// Local cleanup and the polish chunking, as pure text functions.

#include <gtest/gtest.h>

#include "text/cleanup.h"
#include "text/polish.h"

namespace sayvo::text {
namespace {

struct Example {
  const char* input;
  const char* output;
};

// Each example pins exact output: whitespace runs collapse, the first letter and each letter after
// a sentence end are capitalised, a space is added when a letter follows a stop directly, and a
// final full stop is added unless the text already ends in a terminator, colon or semicolon. A
// stop inside a number is left alone, while the space after a stop is dropped before a digit or a
// quote; ß capitalises to SS.
TEST(BasicSentenceFormat, WorkedExamplesAndEdges) {
  const Example examples[] = {
      {"hello. how are you", "Hello. How are you."},
      {"hello.how are you?", "Hello. How are you?"},
      {"wait... ok", "Wait... Ok."},
      {"it costs 3.50 now", "It costs 3.50 now."},
      {"done. 5 more", "Done.5 more."},
      {"note:", "Note:"},
      {"  hello   \n world  ", "Hello world."},
      {"", ""},
      {" \t\n ", ""},
      {"ok. \"quoted\" text", "Ok.\"quoted\" text."},
      {"\"hello\" she said", "\"hello\" she said."},
      {"(aside) fine", "(aside) fine."},
      {"he said \"stop.\"", "He said \"stop.\"."},
      {"ßig", "SSig."},
      {"list; more;", "List; more;"},
      {"why?no", "Why? No."},
      {"ok !", "Ok !"},
  };
  for (const Example& e : examples) EXPECT_EQ(basic_sentence_format(e.input), e.output) << e.input;
}

// Immediate repeats collapse regardless of case or punctuation, a restarted phrase whose words
// share a stem replaces the earlier try, and the result gets sentence format; the four-letter word
// in its row is too short to start that replacement.
TEST(FastShortCleanup, WorkedExamplesAndEdges) {
  const Example examples[] = {
      {"the the cat", "The cat."},
      {"Hello, hello world", "Hello, world."},
      {"очень хороший очень хорошая идея", "Очень хорошая идея."},
      {"привет", "Привет."},
      {"", ""},
      {"   ", ""},
      {"cat cat cat cat", "Cat."},
      {"очень вкус очень вкусно", "Очень вкус очень вкусно."},  // a 4-letter word: no self-correction
      {"12 34 done", "12 done."},                               // two tokens without letters count as repeats
      {"- - ok", "- ok."},
      {"очень хороший очень хорошая хорошая идея", "Очень хорошая идея."},
  };
  for (const Example& e : examples) EXPECT_EQ(fast_short_cleanup(e.input), e.output) << e.input;
}

// Surrounding punctuation and quotes are stripped and the word lowercased, an inner apostrophe
// stays, and tokens without letters give an empty string. "hello мир" has 5 Latin letters against
// 3 Cyrillic, so it is English; "abc где" is 3 against 3 and a tie goes to Russian, as does text
// with no letters.
TEST(TextHelpers, NormalizedWordAndLanguage) {
  EXPECT_EQ(normalized_word("«Привет!»"), "привет");
  EXPECT_EQ(normalized_word("don't,"), "don't");
  EXPECT_EQ(normalized_word("123"), "");
  EXPECT_EQ(normalized_word("—"), "");
  EXPECT_EQ(detect_lang("hello мир"), "en");
  EXPECT_EQ(detect_lang("abc где"), "ru");  // a tie is Russian
  EXPECT_EQ(detect_lang(""), "ru");
  EXPECT_EQ(detect_lang("12 345 !"), "ru");
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Chunks hold at most 180 characters; 181 give one of 180 and one of 1. A break is looked for from
// index 90 to 178: a full stop stays with its chunk, a space or line feed is dropped, and with no
// break the cut falls hard at 180.
TEST(PolishChunks, SentenceAlignedWithHardCuts) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> chunks;
  };
  std::string full_stop_at_120 = repeat('a', 120) + "." + repeat('b', 179);
  std::string unbroken_300 = repeat('x', 300);
  std::string stop_at_179 = repeat('c', 150) + " " + repeat('d', 28) + "." + repeat('e', 120);
  const Case cases[] = {
      {"180 characters: one chunk", repeat('a', 180), {repeat('a', 180)}},
      {"181 characters: chunked", repeat('a', 181), {repeat('a', 180), "a"}},
      {"first full stop at index 120", full_stop_at_120, {repeat('a', 120) + ".", repeat('b', 179)}},
      {"no break between 90 and 179: hard cut at 180", unbroken_300, {repeat('x', 180), repeat('x', 120)}},
      {"a terminator at 179 does not count; the space at 150 does",
       stop_at_179,
       {repeat('c', 150), repeat('d', 28) + "." + repeat('e', 120)}},
      {"a line feed is a sentence break",
       repeat('f', 100) + "\n" + repeat('g', 100),
       {repeat('f', 100), repeat('g', 100)}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_polish_chunks(c.text), c.chunks) << c.name;
}

}  // namespace
}  // namespace sayvo::text
