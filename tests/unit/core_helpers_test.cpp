// Unicode properties and case mapping, JSON number printing, key order and replies from other programs, session
// tokens, and the event log: its text and its file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>

#include "core/event_log.h"
#include "core/json.h"
#include "core/log_text.h"
#include "core/session_token.h"
#include "core/unicode.h"
#include "support/temp_dir.h"

namespace sayvo {
namespace {

// White space and alphabetic follow the Unicode property sets: U+3000 and U+0085 count as white
// space, and a combining mark can be alphabetic.
TEST(Unicode, PropertiesFollowTheUnicodeSetsNotCType) {
  EXPECT_TRUE(unicode::is_white_space(U'\u3000'));   // ideographic space
  EXPECT_TRUE(unicode::is_white_space(U'\u0085'));   // next line
  EXPECT_FALSE(unicode::is_white_space(U'\u200B'));  // zero-width space is not White_Space
  EXPECT_TRUE(unicode::is_alphabetic(U'ж'));
  EXPECT_TRUE(unicode::is_alphabetic(U'\u0345'));  // combining ypogegrammeni: Alphabetic, not a letter
  EXPECT_FALSE(unicode::is_alphabetic(U'7'));
}

// Full case mapping can change length: "ß" upper-cases to "SS", and "İ" lower-cases to "i" plus a
// combining dot above.
TEST(Unicode, FullCaseMapping) {
  struct Case {
    const char* input;
    const char* upper;
    const char* lower;
  };
  for (const Case& c : {Case{"straße", "STRASSE", "straße"}, Case{"ΟΔΟΣ", "ΟΔΟΣ", "οδος"},
                        Case{"İstanbul", "İSTANBUL", "i̇stanbul"}, Case{"Ünïcödé", "ÜNÏCÖDÉ", "ünïcödé"}}) {
    EXPECT_EQ(unicode::to_upper(c.input), c.upper) << c.input;
    EXPECT_EQ(unicode::to_lower(c.input), c.lower) << c.input;
  }
  EXPECT_EQ(unicode::to_lower("ΟΔΟΣ"), "οδος");  // final sigma by context
}

// "😀" is one scalar but two UTF-16 units, hence 3 against 4. C3 28 is a lead byte without a
// continuation byte. ED A0 80 is the encoding of a surrogate, so both are invalid.
TEST(Unicode, CountsTrimAndValidity) {
  EXPECT_EQ(unicode::count_scalars("a😀é"), 3u);
  EXPECT_EQ(unicode::count_utf16_units("a😀é"), 4u);
  EXPECT_EQ(unicode::trim("\u3000 word\u00A0\n"), "word");
  EXPECT_EQ(unicode::trim(" \t "), "");
  EXPECT_TRUE(unicode::is_valid_utf8("ok ✓"));
  EXPECT_FALSE(unicode::is_valid_utf8("\xC3\x28"));
  EXPECT_FALSE(unicode::is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
}

// Json(float) widens to double and prints its full digits. float_json prints the shortest text
// that reads back as the same float, and null for NaN or infinity.
TEST(Json, FloatsPrintInShortestRoundTripFormAndNonFiniteAsNull) {
  EXPECT_EQ(Json(0.1f).dump(), "0.10000000149011612");  // what the plain double path would print
  EXPECT_EQ(float_json(0.1f).dump(), "0.1");
  EXPECT_EQ(float_json(-0.0123f).dump(), "-0.0123");
  EXPECT_EQ(float_json(0.5f).dump(), "0.5");
  EXPECT_EQ(float_json(std::numeric_limits<float>::quiet_NaN()).dump(), "null");
  EXPECT_EQ(float_json(-std::numeric_limits<float>::infinity()).dump(), "null");
}

// GTK sets the user's locale at start-up; under a decimal-comma one every level once read back as 0.
TEST(Json, FloatsIgnoreADecimalCommaLocale) {
  // Builds a ru_RU locale into the temporary directory with localedef, and skips when that cannot
  // be done. LOCPATH then makes setlocale find it.
  testing::TempDir dir;
  std::string compile = "localedef -i ru_RU -f UTF-8 " + (dir / "ru_RU.UTF-8").string() + " 2>/dev/null";
  if (std::system(compile.c_str()) != 0) GTEST_SKIP() << "localedef cannot build ru_RU.UTF-8 here";
  testing::ScopedEnv locales("LOCPATH", dir.path().c_str());
  ASSERT_NE(std::setlocale(LC_ALL, "ru_RU.UTF-8"), nullptr);
  // Confirms that the locale really uses a decimal comma, so the check below means something.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  std::string printed = float_json(0.25f).dump() + " " + float_json(-0.0123f).dump();
  // The C locale is restored before the expectation, so a failure cannot leave the rest of the run
  // under the comma locale.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(printed, "0.25 -0.0123");
}

// Keys come out sorted ascending whatever the order of insertion.
TEST(Json, ObjectKeysAreWrittenInAscendingOrder) {
  Json object;
  object["usageTotal"] = 1;
  object["authed"] = true;
  object["feedbackDue"] = false;
  EXPECT_EQ(to_compact(object), R"({"authed":true,"feedbackDue":false,"usageTotal":1})");
}

// For example, depth 3 gives "[[[]]]".
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Json, RepliesNestedUpToTheLimitParse) {
  // Exactly kMaxReplyDepth levels parse and print back unchanged.
  EXPECT_EQ(parse_reply(nested_arrays(kMaxReplyDepth)).value().dump(), nested_arrays(kMaxReplyDepth));
  // Brackets inside strings, escaped quotes included, are text, not nesting.
  std::string brackets(200, '[');
  // The text is {"a":"\"[[[…"}: the escaped quote does not end the string, so the 200 brackets
  // stay text.
  std::string text = R"({"a":"\")" + brackets + R"("})";
  EXPECT_EQ(parse_reply(text).value(), (Json{{"a", "\"" + brackets}}));
}

// The parser's own messages end with the last bytes read ("last read: '…'"), which may be dictated words.
TEST(Json, ReplyErrorsSayWhatAndWhereButNeverQuoteTheText) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Positions are 1-based offsets of the byte where parsing failed. The unterminated string is 21
  // bytes, so the end is reported at 22. The outer object counts as a level: it opens at byte 1
  // and the arrays at byte 19, so level 65 is the 64th bracket, at byte 82.
  const Case cases[] = {
      {"", "empty document"},
      {" \r\n\t", "empty document"},
      {"<html>secret</html>", "syntax error at byte 1"},
      {R"({"text":"secret words)", "unexpected end at byte 22"},
      {R"({"text":"secret words"} secret)", "syntax error at byte 25"},
      {"{\"text\":\"secret \xff words\"}", "syntax error at byte 17"},
      {nested_arrays(kMaxReplyDepth + 1), "nested deeper than 64 levels at byte 65"},
      {R"({"a":"secret","b":)" + nested_arrays(100), "nested deeper than 64 levels at byte 82"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_reply(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

// A valid token is non-empty printable ASCII with no spaces (0x21–0x7E, so "!~" tests both ends),
// no longer than kMaxSessionTokenBytes. Only such a token becomes a "Bearer" header.
TEST(SessionToken, OnlyPrintableAsciiWithoutSpacesUpToTheLimitGoesIntoAHeader) {
  for (std::string valid :
       {std::string("tok-123"), std::string("!~"), std::string(service::kMaxSessionTokenBytes, 'x')}) {
    EXPECT_TRUE(service::is_valid_session_token(valid)) << valid;
    auto header = service::authorization_header(valid);
    ASSERT_TRUE(header) << valid;
    EXPECT_EQ(header->name, "Authorization");
    EXPECT_EQ(header->value, "Bearer " + valid);
  }
  // Covers line breaks that would add header lines, space, tab, DEL, non-ASCII bytes, an embedded
  // NUL and one byte over the limit. The NUL string is built with an explicit length of 6 so it is
  // not cut at the NUL.
  for (std::string invalid :
       {std::string(""), std::string("tok\r\nX-Injected: 1"), std::string("tok\n"), std::string("tok en"),
        std::string("tok\t"), std::string("tok\x7f"), std::string("t\xc3\xb6k"), std::string("tok\0en", 6),
        std::string(service::kMaxSessionTokenBytes + 1, 'x')}) {
    EXPECT_FALSE(service::is_valid_session_token(invalid)) << invalid;
    EXPECT_EQ(service::authorization_header(invalid), std::nullopt) << invalid;
  }
  EXPECT_EQ(service::authorization_header(std::nullopt), std::nullopt);
}

TEST(LogText, ControlsLayoutCharactersAndBrokenUtf8BecomeVisibleEscapes) {
  struct Case {
    std::string message;
    std::string logged;
  };
  const Case cases[] = {
      {"plain ✓ текст → 12", "plain ✓ текст → 12"},
      {"a\nb\r\tc", R"(a\nb\r\tc)"},
      {"\x1b[31mred\x1b[0m \x1b]0;title\x07", R"(\x1b[31mred\x1b[0m \x1b]0;title\x07)"},
      {std::string("nul\0here", 8), R"(nul\x00here)"},
      {"del\x7f", R"(del\x7f)"},
      {"\u0085next \u009b2J", R"(\u0085next \u009b2J)"},
      {"abc\u202Edcba \u2066x\u2069 \u202A\u202B\u202C\u202D \u2067\u2068", R"(abc\u202edcba \u2066x\u2069 )"
                                                                            R"(\u202a\u202b\u202c\u202d \u2067\u2068)"},
      {"one\u2028two\u2029", R"(one\u2028two\u2029)"},
      {"\xff\xfe ok", R"(\xff\xfe ok)"},
      {"\xc3(", R"(\xc3()"},
      {"\xed\xa0\x80", R"(\xed\xa0\x80)"},  // an encoded surrogate
      {"end\xe2\x82", R"(end\xe2\x82)"},    // a sequence cut short
      {"\xc0\xaf", R"(\xc0\xaf)"},          // an overlong "/"
  };
  for (const Case& c : cases) EXPECT_EQ(log_safe_text(c.message), c.logged) << c.logged;
}

// The limit applies to the escaped output. A character or escape that would cross it is left out
// whole, and the marker is appended.
TEST(LogText, LongMessagesAreCutAtACharacterBoundaryWithAMarker) {
  const std::string fill(kMaxLogMessageBytes - 1, 'a');
  const std::string cut = fill + std::string(kLogCutMarker);
  struct Case {
    std::string message;
    std::string logged;
  };
  const Case cases[] = {
      {fill + "b", fill + "b"},                                // exactly the limit
      {fill + "bc", fill + "b" + std::string(kLogCutMarker)},  // one byte over
      {fill + "жz", cut},                                      // a two-byte letter is never split
      {fill + "\n", cut},                                      // nor an escape
      {fill + "\xff", cut},
  };
  for (const Case& c : cases) EXPECT_EQ(log_safe_text(c.message), c.logged) << c.message.substr(fill.size());
  // Ten million newlines still yield exactly the limit plus the marker, not twenty million bytes
  // of escapes.
  EXPECT_EQ(log_safe_text(std::string(10'000'000, '\n')).size(), kMaxLogMessageBytes + kLogCutMarker.size());
}

// Keeps only the permission, setuid, setgid and sticky bits, so modes compare as plain 0600.
mode_t file_mode(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// HOME points at a fresh temporary directory, so the log folders are created under it and removed
// with it.
class EventLogFile : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return home / "Library/Logs/Sayvo/sayvo.log"; }
  std::filesystem::path older_file() const { return home / "Library/Logs/Sayvo/sayvo.log.1"; }

  testing::TempDir home;
  testing::ScopedEnv env{"HOME", home.path().c_str()};
};

TEST_F(EventLogFile, CreatesTheFoldersAndWritesOneStampedLinePerMessage) {
  ::testing::internal::CaptureStderr();
  log_event("Sayvo starting");
  log_event("first\nsecond\x1b[2J");
  log_event("");
  // Standard error gets the same escaped message without the time stamp, one line per call.
  std::string echoed = ::testing::internal::GetCapturedStderr();
  std::string text = testing::read_text(file());
  // "[seconds] message\n" per call, whatever the message holds; an empty message leaves "[seconds] ".
  std::regex pattern(R"(\[\d+\] Sayvo starting\n\[\d+\] first\\nsecond\\x1b\[2J\n\[\d+\] \n)");
  EXPECT_TRUE(std::regex_match(text, pattern)) << text;
  EXPECT_EQ(echoed, "Sayvo starting\nfirst\\nsecond\\x1b[2J\n\n");
}

TEST_F(EventLogFile, IsOwnerOnlyWhateverTheUmaskAndNarrowsAWiderFile) {
  // A umask of 0 would give any default mode in full, so a 0600 result shows that the mode is set
  // explicitly. The umask is restored before the checks.
  const mode_t saved_umask = ::umask(0);
  log_event("created");
  const mode_t created = file_mode(file());
  // Widening the file to 0644 and appending must narrow it back to 0600.
  std::filesystem::permissions(file(), std::filesystem::perms(0644));
  log_event("appended");
  ::umask(saved_umask);
  EXPECT_EQ(created, 0600u);
  EXPECT_EQ(file_mode(file()), 0600u);
  EXPECT_NE(testing::read_text(file()).find("] appended\n"), std::string::npos);
}

TEST_F(EventLogFile, AFileTheLineWouldTakePastTheLimitMovesAsideReplacingTheOlderOne) {
  struct Case {
    std::uintmax_t size_before;
    bool moved;
  };
  // "[seconds] fresh\n" is 19 bytes until the year 2286.
  for (Case c : {Case{kEventLogRotateBytes - 19, false}, Case{kEventLogRotateBytes - 18, true},
                 Case{kEventLogRotateBytes, true}, Case{kEventLogRotateBytes + 1000, true}}) {
    // Each case starts from an older file holding "the oldest" and a current file of exactly
    // size_before bytes.
    std::filesystem::create_directories(file().parent_path());
    testing::write_text(older_file(), "the oldest\n");
    testing::write_text(file(), "");
    // resize_file pads the empty file with zero bytes up to the wanted size.
    std::filesystem::resize_file(file(), c.size_before);
    log_event("fresh");
    // At limit − 19 the 19-byte line ends exactly on the limit and stays. At limit − 18 it would
    // pass the limit, so the current file becomes the older one and the new file holds only the
    // fresh line.
    if (c.moved) {
      EXPECT_EQ(std::filesystem::file_size(older_file()), c.size_before) << c.size_before;
      EXPECT_TRUE(std::regex_match(testing::read_text(file()), std::regex(R"(\[\d+\] fresh\n)")));
      EXPECT_EQ(file_mode(file()), 0600u);
    } else {
      EXPECT_EQ(testing::read_text(older_file()), "the oldest\n");
      EXPECT_EQ(std::filesystem::file_size(file()), kEventLogRotateBytes) << c.size_before;
    }
  }
}

TEST_F(EventLogFile, LineFormatAndMissingHome) {
  EXPECT_EQ(format_log_line(0, "x"), "[0] x\n");
  // With HOME unset there is no log path. log_event then writes only to standard error.
  testing::ScopedEnv no_home("HOME", nullptr);
  EXPECT_TRUE(event_log_path().empty());
  log_event("only to standard error");  // must not crash or create anything
  EXPECT_FALSE(std::filesystem::exists(home / "Library"));
}

}  // namespace
}  // namespace sayvo
