#pragma once
// The audio of one push-to-talk recording, shared (behind AppState's capture mutex) between the input callback
// and the recording commands.

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/pre_roll.h"
#include "speech/live_opus_upload.h"

namespace sayvo::audio {

struct CaptureState {
  std::unique_ptr<speech::LiveOpusUpload> live;  // the current recording's live upload, if any
  PreRoll pre_roll;                              // the latest ≤ 0.45 s of mono input, kept at all times
  std::vector<float> samples;                    // mono audio of the current recording, ≤ 60 s, reserved at start
  std::vector<float> mono;                       // the callback's down-mix scratch, grown once
  std::uint32_t sample_rate = 0;                 // rate of the last callback block; 0 before the first
  bool recording = false;
};

}  // namespace sayvo::audio
