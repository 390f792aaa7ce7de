/*
 * Implements the scripted audio host: every query answers from the current Script under the host
 * mutex, and each built stream gets a shared StreamState that the host tracks only weakly. The
 * test pushes sample blocks or a stream failure, which go to the newest stream that plays and is
 * not released, running its callback under that stream's mutex. Destroying a FakeStream marks its
 * state released under the same mutex, so it waits out a callback in progress and no later
 * delivery reaches it.
 */
#include "platform/fake/fake_audio_host.h"

#include <thread>

namespace sayvo::platform {

struct FakeAudioHost::StreamState {
  std::mutex mutex;  // held while a block is delivered, so release waits for the callback to return
  InputCallbacks callbacks;
  // Set by a successful play, cleared by fail_stream or by releasing the stream.
  bool playing = false;
  bool released = false;
};

class FakeAudioHost::FakeStream final : public InputStream {
 public:
  // The play error is taken from the script at build time, so a later set_script does not change
  // how an existing stream plays.
  FakeStream(std::shared_ptr<StreamState> state, std::optional<std::string> play_error)
      : state_(std::move(state)), play_error_(std::move(play_error)) {}
  ~FakeStream() override {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->playing = false;
  }
  std::expected<void, std::string> play() override {
    // A scripted play error leaves the stream not playing, so deliveries skip it.
    if (play_error_) return std::unexpected(*play_error_);
    std::lock_guard lock(state_->mutex);
    state_->playing = true;
    return {};
  }

 private:
  std::shared_ptr<StreamState> state_;
  std::optional<std::string> play_error_;
};

std::expected<std::optional<std::string>, std::string> FakeAudioHost::default_input_device() {
  std::lock_guard lock(mutex_);
  if (script_.device_error) return std::unexpected(*script_.device_error);
  return script_.device;
}

std::expected<InputConfig, std::string> FakeAudioHost::default_input_config() {
  std::lock_guard lock(mutex_);
  if (script_.config_error) return std::unexpected(*script_.config_error);
  // A config error is reported ahead of a device error; with neither, a missing device still
  // fails.
  if (script_.device_error) return std::unexpected(*script_.device_error);
  if (!script_.device) return std::unexpected("no default input source");
  return script_.config;
}

std::expected<std::unique_ptr<InputStream>, std::string> FakeAudioHost::build_input_stream(const InputConfig&,
                                                                                           InputCallbacks callbacks) {
  std::lock_guard lock(mutex_);
  if (script_.build_error) return std::unexpected(*script_.build_error);
  auto state = std::make_shared<StreamState>();
  state->callbacks = std::move(callbacks);
  // Only a weak reference is kept, so a stream whose owner dropped it expires and is skipped by
  // newest_playing and streams_alive.
  streams_.push_back(state);
  // Counts successful builds only; a build error returns before this.
  ++built_;
  return std::make_unique<FakeStream>(state, script_.play_error);
}

void FakeAudioHost::set_script(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::shared_ptr<FakeAudioHost::StreamState> FakeAudioHost::newest_playing() const {
  std::lock_guard lock(mutex_);
  // Walks from the most recently built stream backwards, so after a rebuild the new stream
  // receives blocks even while the old one is still alive.
  for (auto it = streams_.rbegin(); it != streams_.rend(); ++it) {
    auto state = it->lock();
    if (!state) continue;
    std::lock_guard stream_lock(state->mutex);
    if (state->playing && !state->released) return state;
  }
  return nullptr;
}

template <typename Sample>
bool FakeAudioHost::deliver(std::span<const Sample> block,
                            std::function<void(std::span<const Sample>)> InputCallbacks::*callback) {
  // The host lock is already released when the stream lock is taken here, so the released check
  // below is repeated: the stream may have been destroyed in between.
  auto state = newest_playing();
  if (!state) return false;
  std::lock_guard lock(state->mutex);
  auto& on_block = state->callbacks.*callback;
  if (state->released || !on_block) return false;
  on_block(block);
  return true;
}

bool FakeAudioHost::deliver_f32(std::span<const float> block) { return deliver(block, &InputCallbacks::on_f32); }
bool FakeAudioHost::deliver_i16(std::span<const std::int16_t> block) { return deliver(block, &InputCallbacks::on_i16); }
bool FakeAudioHost::deliver_u16(std::span<const std::uint16_t> block) {
  return deliver(block, &InputCallbacks::on_u16);
}

bool FakeAudioHost::fail_stream(const std::string& error) {
  auto state = newest_playing();
  if (!state) return false;
  std::lock_guard lock(state->mutex);
  // The error callback runs under the stream mutex, and the stream stops playing even without a
  // callback, so later blocks go to an older playing stream or to none.
  if (state->callbacks.on_error) state->callbacks.on_error(error);
  state->playing = false;
  return true;
}

std::size_t FakeAudioHost::streams_built() const {
  std::lock_guard lock(mutex_);
  return built_;
}

std::size_t FakeAudioHost::streams_alive() const {
  std::lock_guard lock(mutex_);
  std::size_t alive = 0;
  for (const auto& weak : streams_)
    if (auto state = weak.lock()) {
      std::lock_guard stream_lock(state->mutex);
      alive += state->released ? 0 : 1;
    }
  return alive;
}

// Polls every millisecond; true as soon as the count matches exactly, false once the deadline
// passes with it still different.
bool FakeAudioHost::wait_for_streams_alive(std::size_t count, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (streams_alive() != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // another thread's release, not ours to signal
  }
  return true;
}

}  // namespace sayvo::platform
