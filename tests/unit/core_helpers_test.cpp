// Unicode properties and case mapping, JSON number printing and key order, and the event log file.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>

#include "core/event_log.h"
#include "core/json.h"
#include "core/unicode.h"
#include "support/temp_dir.h"

namespace sayvo {
namespace {

TEST(Unicode, PropertiesFollowTheUnicodeSetsNotCType) {
  EXPECT_TRUE(unicode::is_white_space(U'\u3000'));   // ideographic space
  EXPECT_TRUE(unicode::is_white_space(U'\u0085'));   // next line
  EXPECT_FALSE(unicode::is_white_space(U'\u200B'));  // zero-width space is not White_Space
  EXPECT_TRUE(unicode::is_alphabetic(U'ж'));
  EXPECT_TRUE(unicode::is_alphabetic(U'\u0345'));  // combining ypogegrammeni: Alphabetic, not a letter
  EXPECT_FALSE(unicode::is_alphabetic(U'7'));
}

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

TEST(Unicode, CountsTrimAndValidity) {
  EXPECT_EQ(unicode::count_scalars("a😀é"), 3u);
  EXPECT_EQ(unicode::count_utf16_units("a😀é"), 4u);
  EXPECT_EQ(unicode::trim("\u3000 word\u00A0\n"), "word");
  EXPECT_EQ(unicode::trim(" \t "), "");
  EXPECT_TRUE(unicode::is_valid_utf8("ok ✓"));
  EXPECT_FALSE(unicode::is_valid_utf8("\xC3\x28"));
  EXPECT_FALSE(unicode::is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
}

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
  testing::TempDir dir;
  std::string compile = "localedef -i ru_RU -f UTF-8 " + (dir / "ru_RU.UTF-8").string() + " 2>/dev/null";
  if (std::system(compile.c_str()) != 0) GTEST_SKIP() << "localedef cannot build ru_RU.UTF-8 here";
  testing::ScopedEnv locales("LOCPATH", dir.path().c_str());
  ASSERT_NE(std::setlocale(LC_ALL, "ru_RU.UTF-8"), nullptr);
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  std::string printed = float_json(0.25f).dump() + " " + float_json(-0.0123f).dump();
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(printed, "0.25 -0.0123");
}

TEST(Json, ObjectKeysAreWrittenInAscendingOrder) {
  Json object;
  object["usageTotal"] = 1;
  object["authed"] = true;
  object["feedbackDue"] = false;
  EXPECT_EQ(to_compact(object), R"({"authed":true,"feedbackDue":false,"usageTotal":1})");
}

class EventLogFile : public ::testing::Test {
 protected:
  testing::TempDir home;
  testing::ScopedEnv env{"HOME", home.path().c_str()};
};

TEST_F(EventLogFile, CreatesTheFoldersAndWritesStampedLinesAsGiven) {
  log_event("Sayvo starting");
  log_event("first\nsecond");
  log_event("");
  std::string text = testing::read_text(home / "Library/Logs/Sayvo/sayvo.log");
  // "[seconds] message\n" per call; continuation lines carry no stamp; an empty message leaves "[seconds] ".
  std::regex pattern(R"(\[\d+\] Sayvo starting\n\[\d+\] first\nsecond\n\[\d+\] \n)");
  EXPECT_TRUE(std::regex_match(text, pattern)) << text;
}

TEST_F(EventLogFile, LineFormatAndMissingHome) {
  EXPECT_EQ(format_log_line(0, "x"), "[0] x\n");
  testing::ScopedEnv no_home("HOME", nullptr);
  EXPECT_TRUE(event_log_path().empty());
  log_event("only to standard error");  // must not crash or create anything
  EXPECT_FALSE(std::filesystem::exists(home / "Library"));
}

}  // namespace
}  // namespace sayvo
