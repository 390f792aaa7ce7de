// The Alt-key monitor thread with scripted key state: not-ready repeats while held, start once ready, one stop.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_state.h"
#include "app/ptt_triggers.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_shell.h"
#include "support/temp_dir.h"

namespace sayvo {
namespace {

class AltKeyMonitor : public ::testing::Test {
 protected:
  std::string log() const { return testing::read_text(dir / "Library/Logs/Sayvo/sayvo.log"); }

  testing::TempDir dir;
  testing::ScopedEnv home{"HOME", dir.path().c_str()};
  platform::FakeShell shell;
  platform::FakeServices fakes;
  AppState state{fakes.services()};
};

TEST_F(AltKeyMonitor, NotReadyRepeatsWhileHeldThenStartsOnceReady) {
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
  EXPECT_NE(log().find("] ptt-start via option polling\n"), std::string::npos);
  EXPECT_NE(log().find("] ptt-stop via option polling\n"), std::string::npos);
  EXPECT_EQ(log().find("audio-not-ready"), std::string::npos);  // not logged
}

// Alt+Tab, Alt+Shift, Alt+drag: the hold is cancelled once the other key or button shows, and nothing more
// happens until Alt is let go; Alt pressed into a chord already held never starts.
TEST_F(AltKeyMonitor, ChordsCancelTheHoldAndNeverStartOne) {
  state.microphone.capture->lock()->sample_rate = 48000;
  state.microphone.stream_live.store(true);
  state.push_to_talk.start_key_monitor(shell);

  fakes.input->alt.store(true);
  ASSERT_TRUE(shell.wait_for_events("ptt-start", 1));
  fakes.input->other.store(true);
  ASSERT_TRUE(shell.wait_for_events("ptt-cancel", 1));
  fakes.input->other.store(false);  // Tab let go while Alt stays down: still no new hold
  fakes.input->alt.store(false);
  fakes.input->other.store(true);  // Shift first, then Alt
  fakes.input->alt.store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // several looks with both down
  fakes.input->alt.store(false);
  fakes.input->other.store(false);
  state.threads.stop();
  EXPECT_EQ(shell.count_events("ptt-start"), 1u);
  EXPECT_EQ(shell.count_events("ptt-cancel"), 1u);
  EXPECT_EQ(shell.count_events("ptt-stop"), 0u);
  EXPECT_NE(log().find("] ptt-cancel via option polling"), std::string::npos);
}

}  // namespace
}  // namespace sayvo
