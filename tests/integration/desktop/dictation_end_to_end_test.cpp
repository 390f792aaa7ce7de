// The whole road on a real desktop: the real app with its embedded pages starts the real sayvo-service; a new
// user signs up and walks the onboarding with the keyboard; another application's text field has the focus;
// Alt is held while a voice plays into the virtual microphone; the words arrive in the field, polished. When the
// service dies, the next dictation fails quickly and the one after works again; the failed one is recognised
// from its kept recording once the service is back, and waits in the history.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/child_process.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "core/unicode.h"
#include "service/service_client.h"
#include "support/eventually.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_speech.h"
#include "support/virtual_microphone.h"

namespace sayvo {
namespace {

using namespace std::chrono_literals;

// Another process's state: polled, for up to 30 s unless said otherwise.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 30s) {
  return testing::eventually(condition, limit, 100ms);
}

std::string run(const std::vector<std::string>& argv) { return testing::run_process(argv).out; }

std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The process id of the sayvo-service that `parent` started, from /proc.
pid_t service_child_of(pid_t parent) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string cmdline = contents(entry.path() / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find("sayvo-service ") != std::string::npos &&
        cmdline.find("--exit-with " + std::to_string(parent)) != std::string::npos)
      return std::stoi(entry.path().filename().string());
  }
  return -1;
}

class DictationEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = std::getenv("SAYVO_NO_DISPLAY")) GTEST_SKIP() << "no desktop: " << why;
    if (service::server_health(service::service_base_url(), 1000ms))
      GTEST_SKIP() << "a service already answers on " << service::service_base_url();
    for (const char* sentence :
         {"hello world this is a dictation test", "thank you very much", "please call me back tomorrow morning"}) {
      auto speech = testing::make_speech_wav(dir.path(), sentence);
      if (!speech) GTEST_SKIP() << "no test speech: " << speech.error();
      speeches.push_back(*speech);
    }
    std::string why_not;
    microphone = testing::VirtualMicrophone::start(48000, 2, why_not);
    if (!microphone) GTEST_SKIP() << "no virtual microphone: " << why_not;
  }
  void TearDown() override {
    if (field_ > 0) ::kill(field_, SIGTERM), ::waitpid(field_, nullptr, 0);
    if (app_ > 0) ::kill(app_, SIGTERM), ::waitpid(app_, nullptr, 0);
  }

  void start_app() {
    auto child = ChildProcess::start({"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "HOME=" + dir.path().string(),
                                      "XDG_CONFIG_HOME=" + (dir / "config").string(), "/bin/sh", "-c",
                                      "exec \"$0\" >\"$1\" 2>&1", SAYVO_APP_PATH, (dir / "app.out").string()},
                                     {});
    ASSERT_TRUE(child);
    app_ = child->release();
  }
  // The app's event log, then whatever else it printed.
  std::string app_output() {
    return contents(dir / "Library" / "Logs" / "Sayvo" / "sayvo.log") + "\n--- output:\n" + contents(dir / "app.out");
  }
  std::string main_window() {
    std::string ids = run({"/usr/bin/xdotool", "search", "--name", "^Sayvo$"});
    return ids.substr(0, ids.find('\n'));
  }
  void key(const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    run(argv);
  }
  void open_text_field() {
    auto child = ChildProcess::start({SAYVO_TEXT_FIELD_APP, (dir / "field.txt").string(), ""}, {});
    ASSERT_TRUE(child);
    field_ = child->release();
    key({"search", "--sync", "--name", "sayvo-typing-target", "windowactivate", "--sync"});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir / "field.txt.focused"); }));
  }
  // Holds Alt while the voice plays, then lets go; returns when the key is up. Like a person, it first lets the
  // HUD sink back after the previous dictation (its "done" state lasts 520 ms and ignores presses by design).
  void dictate(const std::filesystem::path& speech) {
    std::this_thread::sleep_for(1200ms);
    key({"keydown", "alt"});
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(microphone->play(speech));
    std::this_thread::sleep_for(300ms);
    key({"keyup", "alt"});
  }

  testing::TempDir dir;
  std::vector<std::filesystem::path> speeches;
  std::unique_ptr<testing::VirtualMicrophone> microphone;
  pid_t app_ = -1;
  pid_t field_ = -1;
};

TEST_F(DictationEndToEnd, SignUpOnboardHoldAltSpeakAndTheWordsArrive) {
  start_app();
  ASSERT_TRUE(eventually([&] { return service::server_health(service::service_base_url(), 1000ms); }))
      << "the app did not start its service\n"
      << app_output();
  ASSERT_TRUE(eventually([&] { return !main_window().empty(); })) << app_output();

  // Sign up by typing into the page, as a user does.
  const std::filesystem::path store = dir / "config" / "app.sayvo.desktop" / "store.json";
  key({"windowactivate", "--sync", main_window()});
  // The page says when its first screen is drawn; its first field takes the focus 90 ms later.
  ASSERT_TRUE(eventually([&] { return app_output().find("main window drawn") != std::string::npos; })) << app_output();
  std::this_thread::sleep_for(200ms);
  key({"type", "--delay", "20", "Ana"});
  key({"key", "Tab", "type", "--delay", "20", "ana@example.com"});
  key({"key", "Tab", "type", "--delay", "20", "secret-pw"});
  key({"key", "Return"});
  ASSERT_TRUE(eventually([&] { return contents(store).find("ana@example.com") != std::string::npos; })) << app_output();

  // The onboarding: each step's button holds the focus; Enter goes on until the store says it is complete.
  ASSERT_TRUE(eventually(
      [&] {
        key({"key", "Return"});
        std::this_thread::sleep_for(600ms);
        return contents(store).find("\"onboarding_complete\": true") != std::string::npos;
      },
      60s))
      << contents(store) << app_output();
  ASSERT_TRUE(eventually([&] { return app_output().find("audio monitor ready") != std::string::npos; }))
      << app_output();

  open_text_field();
  dictate(speeches[0]);
  // Typed key by key: done when the sentence's end has arrived.
  ASSERT_TRUE(eventually([&] { return contents(dir / "field.txt").ends_with("."); }))
      << contents(dir / "field.txt") << app_output();
  // An empty field gives the caret nothing to read, and then a separating space is the designed guess.
  std::string first(unicode::trim(contents(dir / "field.txt")));
  EXPECT_LE(testing::word_error_rate("hello world this is a dictation test", first), 0.3) << first;
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(first.front()))) << first;
  EXPECT_EQ(first.back(), '.') << first;
  EXPECT_NE(app_output().find("live chunked Opus ASR completed"), std::string::npos) << app_output();

  // The second dictation in the same field follows the first after one space.
  dictate(speeches[1]);
  ASSERT_TRUE(eventually([&] {
    std::string now(unicode::trim(contents(dir / "field.txt")));
    return now.size() > first.size() && now.ends_with(".");
  })) << contents(dir / "field.txt")
      << app_output();
  std::string both(unicode::trim(contents(dir / "field.txt")));
  ASSERT_TRUE(both.starts_with(first + " ")) << both;
  ASSERT_NE(both[first.size() + 1], ' ') << "exactly one space between the dictations: " << both;
  EXPECT_LE(testing::word_error_rate("thank you very much", both.substr(first.size() + 1)), 0.5) << both;

  // The service dies: the next dictation fails within seconds, and the one after works again.
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::filesystem::path history =
      (data != nullptr ? std::filesystem::path(data) : dir / ".local/share") / "app.sayvo.desktop" / "history";
  pid_t service = service_child_of(app_);
  ASSERT_GT(service, 0);
  ::kill(service, SIGKILL);
  dictate(speeches[2]);
  auto released = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return app_output().find("finish_recording ASR failed") != std::string::npos; }, 20s))
      << app_output();
  EXPECT_LT(std::chrono::steady_clock::now() - released, 6s);
  // It is the history's newest entry, with its recording until the service is back (the retry may already have
  // run by the time it is looked at).
  auto entries = [&] {
    auto document = Json::parse(contents(history / "history.json"), nullptr, false);
    return document.is_discarded() || !document.contains("entries") ? Json::array() : document["entries"];
  };
  ASSERT_TRUE(eventually([&] { return entries().size() == 3; })) << contents(history / "history.json");
  const std::string failed_id = entries().at(0).at("id");
  // The recording is there unless the retry has already recognised it (it deletes the file, then the entry says so).
  EXPECT_TRUE(std::filesystem::exists(history / "recordings" / (failed_id + ".ogg")) ||
              eventually([&] { return entries().at(0).at("outcome") == "not_typed"; }, 5s));
  ASSERT_TRUE(eventually([&] { return service::server_health(service::service_base_url(), 1000ms); }))
      << "the app did not start its service again\n"
      << app_output();
  // A press while the HUD still shows the failure is ignored, as designed: the user presses again.
  std::size_t before = contents(dir / "field.txt").size();
  EXPECT_TRUE(eventually(
      [&] {
        dictate(speeches[1]);
        return eventually([&] { return contents(dir / "field.txt").size() > before; }, 10s);
      },
      40s))
      << app_output();

  // The dictation made while the service was down waits in the history with its recording, and is recognised
  // once the service answers again: its text waits there, typed nowhere.
  auto entry_named = [&](const std::string& id) -> std::optional<Json> {
    for (const Json& entry : entries())
      if (entry.value("id", "") == id) return entry;
    return std::nullopt;
  };
  const std::string id = failed_id;
  ASSERT_TRUE(eventually([&] { return entry_named(id) && entry_named(id)->at("outcome") == "not_typed"; }, 90s))
      << contents(history / "history.json") << app_output();
  const std::string retried = entry_named(id)->at("text");
  EXPECT_LE(testing::word_error_rate("please call me back tomorrow morning", retried), 0.5) << retried;
  EXPECT_FALSE(std::filesystem::exists(history / "recordings" / (id + ".ogg")));
  EXPECT_EQ(contents(dir / "field.txt").find(retried), std::string::npos) << contents(dir / "field.txt");

  // Quitting the app ends the service it started.
  ::kill(app_, SIGTERM);
  ::waitpid(app_, nullptr, 0);
  app_ = -1;
  EXPECT_FALSE(service::server_health(service::service_base_url(), 1000ms));
}

}  // namespace
}  // namespace sayvo
