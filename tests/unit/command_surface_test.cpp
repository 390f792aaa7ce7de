// The dispatcher and the store commands as a page calls them: argument conversion, rejections, effects.

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "app/app_state.h"
#include "app/commands/command_table.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_shell.h"
#include "store/dictionary.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace sayvo {
namespace {

// Points the account store at a file inside the temporary directory. Saves then land where the
// tests read them, and a test can check that no file was written.
class CommandSurface : public testing::AppFixture {
 protected:
  CommandSurface() { state.account.set_path(dir / "store.json"); }

  // Takes the record lock and throws while the guard is alive. The guard is released during
  // unwinding, which poisons the store mutex. The exception is caught at once, so only the
  // poisoned flag remains.
  void poison_store() {
    try {
      auto store = state.account.record().lock();
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }
};

// Each case must fail while its arguments are converted or its name is looked up, before the
// handler runs.
TEST_F(CommandSurface, ShellRejectsUnknownNamesAndBadArgumentsBeforeAnyEffect) {
  struct Case {
    const char* command;
    Json arguments;
    const char* error;
  };
  // Error text has the form "invalid args `key` for command `name`: reason". A null argument value
  // behaves like an empty object. "App_State" is not found even though app_state exists, so names
  // are matched exactly, case included.
  const Case cases[] = {
      {"App_State", Json::object(), "command App_State not found"},
      {"set_polish", Json::object(),
       "invalid args `enabled` for command `set_polish`: command set_polish missing required key enabled"},
      {"set_polish",
       {{"enabled", "true"}},
       "invalid args `enabled` for command `set_polish`: invalid type: a string, expected a boolean"},
      {"set_polish", nullptr,
       "invalid args `enabled` for command `set_polish`: command set_polish missing required key enabled"},
      {"dict_set",
       {{"words", {"ok", 1}}},
       "invalid args `words` for command `dict_set`: invalid type: an integer, expected a string"},
      {"dict_set",
       {{"words", "ok"}},
       "invalid args `words` for command `dict_set`: invalid type: a string, expected a sequence"},
  };
  for (const Case& c : cases) {
    auto result = call(c.command, c.arguments);
    ASSERT_FALSE(result) << c.command;
    EXPECT_EQ(result.error(), c.error);
  }
  // None of the rejected calls changed anything: the switch is still off, the record equals a
  // default Store, and no store file was written.
  EXPECT_FALSE(state.account.polish_enabled());
  EXPECT_EQ(*state.account.record().lock(), Store{});
  EXPECT_FALSE(std::filesystem::exists(dir / "store.json"));
}

// number() accepts integers and fractions alike. u8() accepts only integers in 0..255. It rejects
// 256, −1, 2.5 and the string "5", with no conversion from text.
TEST_F(CommandSurface, NumberAndUnsignedByteConversions) {
  const Json integer = {{"height", 500}};
  EXPECT_EQ(CommandArgs("set_window_height", integer).number("height"), 500.0);
  const Json fractional = {{"height", 512.5}};
  EXPECT_EQ(CommandArgs("set_window_height", fractional).number("height"), 512.5);

  for (int accepted : {0, 5, 255}) {
    const Json arguments = {{"rating", accepted}};
    EXPECT_EQ(CommandArgs("submit_feedback", arguments).u8("rating"), accepted);
  }
  for (Json rejected : {Json(256), Json(-1), Json(2.5), Json("5")}) {
    const Json arguments = {{"rating", rejected}};
    auto rating = CommandArgs("submit_feedback", arguments).u8("rating");
    ASSERT_FALSE(rating) << rejected;
    EXPECT_TRUE(rating.error().starts_with("invalid args `rating` for command `submit_feedback`: ")) << rating.error();
  }
}

// set_polish replies with JSON null, writes the pretty-printed store with the new value, and
// writes one event-log line naming the command and its argument.
TEST_F(CommandSurface, SetPolishStoresTheSwitchAndSaves) {
  ASSERT_EQ(call("set_polish", {{"enabled", true}}), Json(nullptr));
  EXPECT_TRUE(state.account.polish_enabled());
  ASSERT_EQ(call("set_polish", {{"enabled", false}}), Json(nullptr));
  EXPECT_FALSE(state.account.polish_enabled());
  EXPECT_NE(testing::read_text(dir / "store.json").find("\"polish\": false"), std::string::npos);
  EXPECT_NE(testing::read_text(dir / "Library/Logs/Sayvo/sayvo.log").find("] set_polish false\n"), std::string::npos);
}

// With the store lock poisoned, every command that saves reports "store lock poisoned". set_polish
// still turns the switch on, so the switch is set outside the poisoned record. app_state still
// answers, with the signed-out fallback (authed false).
TEST_F(CommandSurface, PoisonedStoreFailsChangesButTheSwitchStillFlips) {
  poison_store();
  EXPECT_EQ(call("set_polish", {{"enabled", true}}).error(), "store lock poisoned");
  EXPECT_TRUE(state.account.polish_enabled());
  EXPECT_EQ(call("dict_set", {{"words", {"a"}}}).error(), "store lock poisoned");
  EXPECT_EQ(call("complete_onboarding").error(), "store lock poisoned");
  EXPECT_EQ(call("app_state").value()["authed"], false);
}

// Entries are trimmed of Unicode white space, and empty results are dropped. Duplicates are found
// after full lower-casing, and the first spelling is kept. "STRASSE" lowers to "strasse" and
// "Straße" to "straße", so they differ, while "straße" repeats "Straße".
TEST_F(CommandSurface, DictionaryCleaning) {
  struct Case {
    const char* name;
    std::vector<std::string> input;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"blanks, case duplicates and empties", {" Sayvo\u3000", "sayvo", "SAYVO", "", "  "}, {"Sayvo"}},
      {"full lower-casing finds the duplicate", {"STRASSE", "Straße", "straße"}, {"STRASSE", "Straße"}},
      {"60 characters kept, 61 dropped", {std::string(60, 'x'), std::string(61, 'y')}, {std::string(60, 'x')}},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_dictionary(c.input), c.kept) << c.name;

  std::string cyrillic_60;  // 60 characters, 120 bytes: characters are counted, not bytes
  for (int i = 0; i < 60; ++i) cyrillic_60 += "ж";
  EXPECT_EQ(clean_dictionary({cyrillic_60}), std::vector<std::string>{cyrillic_60});
  std::vector<std::string> many;
  for (int i = 0; i < 600; ++i) many.push_back("word" + std::to_string(i));
  // Only the first 500 entries survive, in input order, so word0…word499 are kept and the last 100
  // dropped.
  auto kept = clean_dictionary(many);
  ASSERT_EQ(kept.size(), 500u);
  EXPECT_EQ(kept.back(), "word499");
}

// dict_set replies with the cleaned list rather than the input, keeps it in the record and saves
// it with two-space indentation.
TEST_F(CommandSurface, DictSetAnswersAndSavesTheCleanedList) {
  auto result = call("dict_set", {{"words", {" Sayvo ", "sayvo", "SAYVO", "", "  "}}});
  EXPECT_EQ(result, Json({"Sayvo"}));
  EXPECT_EQ(state.account.record().lock()->dictionary, std::vector<std::string>{"Sayvo"});
  EXPECT_NE(testing::read_text(dir / "store.json").find("\"dictionary\": [\n    \"Sayvo\"\n  ]"), std::string::npos);
}

// After the file is removed, the second call writes it again, so completing onboarding saves every
// time, even when the flag is already set. The log must show no deferred save.
TEST_F(CommandSurface, CompleteOnboardingTwiceSavesAndAnswersBothTimes) {
  for (int i = 0; i < 2; ++i) {
    auto dashboard = call("complete_onboarding");
    ASSERT_TRUE(dashboard);
    EXPECT_EQ((*dashboard)["onboardingComplete"], true);
    EXPECT_NE(testing::read_text(dir / "store.json").find("\"onboarding_complete\": true"), std::string::npos);
    std::filesystem::remove(dir / "store.json");
  }
  EXPECT_EQ(testing::read_text(dir / "Library/Logs/Sayvo/sayvo.log").find("deferred"), std::string::npos);
}

// A worker command runs on another thread and replies through the callback. The promise lets the
// caller wait for that reply.
TEST_F(CommandSurface, WorkerCommandsRunOffTheCallingThreadAndReplyOnce) {
  std::thread::id worker_thread;
  CommandTable custom;
  custom.add(
      "slow",
      [&](CommandContext&, const CommandArgs&) -> CommandResult {
        // The thread id is written before the reply is set and read after get() returns, so the
        // read sees the write.
        worker_thread = std::this_thread::get_id();
        return Json("done");
      },
      CommandThread::worker);
  // An exception from a handler becomes the error "command fails panicked". It is checked right
  // after dispatch without waiting, so a command that is not marked as a worker replies before
  // dispatch returns.
  custom.add("fails", [](CommandContext&, const CommandArgs&) -> CommandResult { throw std::runtime_error("boom"); });
  std::promise<CommandResult> reply;
  custom.dispatch({shell, state}, "slow", Json::object(), [&](CommandResult r) { reply.set_value(std::move(r)); });
  EXPECT_EQ(reply.get_future().get(), Json("done"));
  EXPECT_NE(worker_thread, std::this_thread::get_id());

  std::optional<CommandResult> failed;
  custom.dispatch({shell, state}, "fails", Json::object(), [&](CommandResult r) { failed = std::move(r); });
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error(), "command fails panicked");
}

}  // namespace
}  // namespace sayvo
