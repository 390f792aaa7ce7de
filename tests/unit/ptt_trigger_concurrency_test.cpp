// The Alt-key monitor thread with scripted key state: not-ready repeats while held, start once ready, one stop.

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/ptt_triggers.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_shell.h"
#include "support/temp_dir.h"

namespace sayvo {
namespace {

TEST(AltKeyMonitor, NotReadyRepeatsWhileHeldThenStartsOnceReady) {
  testing::TempDir dir;
  testing::ScopedEnv home("HOME", dir.path().c_str());
  platform::FakeShell shell;
  platform::FakeServices fakes;
  AppState state(fakes.services());
  state.push_to_talk.start_key_monitor(shell);

  fakes.input->alt.store(true);
  ASSERT_TRUE(shell.wait_for_events("audio-not-ready", 3));  // every poll while the capture is not ready
  EXPECT_EQ(shell.count_events("ptt-start"), 0u);

  state.microphone.capture->lock()->sample_rate = 48000;
  state.microphone.stream_live.store(true);
  ASSERT_TRUE(shell.wait_for_events("ptt-start", 1));
  fakes.input->alt.store(false);
  ASSERT_TRUE(shell.wait_for_events("ptt-stop", 1));
  state.threads.stop();
  EXPECT_EQ(shell.count_events("ptt-start"), 1u);
  EXPECT_EQ(shell.count_events("ptt-stop"), 1u);
  std::string log = testing::read_text(dir / "Library/Logs/Sayvo/sayvo.log");
  EXPECT_NE(log.find("] ptt-start via option polling\n"), std::string::npos);
  EXPECT_NE(log.find("] ptt-stop via option polling\n"), std::string::npos);
  EXPECT_EQ(log.find("audio-not-ready"), std::string::npos);  // not logged
}

}  // namespace
}  // namespace sayvo
