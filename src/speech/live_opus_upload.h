#pragma once
// The live Opus upload of one recording: audio pushed while the user speaks is encoded and streamed to the
// recognition service. Declared here so the capture state can own one; the encoder and upload land with the
// speech subsystem.

namespace sayvo::speech {

class LiveOpusUpload {
 public:
  virtual ~LiveOpusUpload() = default;
};

}  // namespace sayvo::speech
