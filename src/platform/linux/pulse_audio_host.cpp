// Audio input through libpulse: PulseAudio and PipeWire's pulse server both speak it, and it reports what the
// monitor announces (the source's description, channels, rate and native sample format) and fails through state
// callbacks. Each query uses a short-lived connection; each stream owns its threaded main loop, whose thread is
// the audio thread.

#include <pulse/pulseaudio.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_host.h"

namespace sayvo::platform {
namespace {

// The device's own format, in the names the log and "audio-ready" use.
std::string describe_format(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_FLOAT32LE: return "F32";
    case PA_SAMPLE_S16LE: return "I16";
    case PA_SAMPLE_U8: return "U8";
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE: return "I32";
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE: return "I24";
    case PA_SAMPLE_S16BE: return "I16BE";
    case PA_SAMPLE_FLOAT32BE: return "F32BE";
    case PA_SAMPLE_ALAW: return "ALAW";
    case PA_SAMPLE_ULAW: return "ULAW";
    default: return "unknown";
  }
}

// A sound server that accepts the connection and then says nothing must not hold the caller: each wait on it
// ends after this long.
constexpr pa_usec_t kAnswerWait = 2 * PA_USEC_PER_SEC;
constexpr char kNoAnswer[] = "the sound server did not answer within 2 s";

// A connected context on its own threaded main loop.
class PulseConnection {
 public:
  static std::expected<std::unique_ptr<PulseConnection>, std::string> connect() {
    std::unique_ptr<PulseConnection> connection(new PulseConnection);
    connection->loop_ = pa_threaded_mainloop_new();
    if (connection->loop_ == nullptr) return std::unexpected("cannot create the audio main loop");
    connection->context_ = pa_context_new(pa_threaded_mainloop_get_api(connection->loop_), "Sayvo");
    if (connection->context_ == nullptr) return std::unexpected("cannot create the audio context");
    pa_context_set_state_callback(
        connection->context_,
        [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        connection->loop_);
    if (pa_threaded_mainloop_start(connection->loop_) < 0) return std::unexpected("cannot start the audio main loop");
    pa_threaded_mainloop_lock(connection->loop_);
    std::expected<void, std::string> ready = connection->connect_locked();
    pa_threaded_mainloop_unlock(connection->loop_);
    if (!ready) return std::unexpected(ready.error());
    return connection;
  }

  ~PulseConnection() {
    if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
  }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // Runs an operation to completion while holding the loop lock. An operation the server did not finish in time
  // is cancelled.
  std::expected<void, std::string> wait_for(pa_operation* operation) {
    if (operation == nullptr) return std::unexpected(pa_strerror(pa_context_errno(context_)));
    const bool settled = wait_until([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    if (!settled) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (!settled) return std::unexpected(kNoAnswer);
    if (!done) return std::unexpected(pa_strerror(pa_context_errno(context_)));  // the connection went away
    return {};
  }

  // Waits on the loop, its lock held, until `settled` holds; false when the server did not answer in time.
  template <class Settled>
  bool wait_until(Settled settled) {
    Deadline deadline(*this);
    while (!settled()) {
      if (deadline.passed) return false;
      pa_threaded_mainloop_wait(loop_);
    }
    return true;
  }

 private:
  PulseConnection() = default;

  // A timer on the connection's own loop that wakes the waiting caller; armed and freed with the loop lock held.
  struct Deadline {
    explicit Deadline(PulseConnection& connection) : api(pa_threaded_mainloop_get_api(connection.loop_)) {
      timeval when{};
      pa_timeval_add(pa_gettimeofday(&when), kAnswerWait);
      loop = connection.loop_;
      event = api->time_new(api, &when, &Deadline::expire, this);
    }
    ~Deadline() {
      if (event != nullptr) api->time_free(event);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    static void expire(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
      auto* self = static_cast<Deadline*>(data);
      self->passed = true;
      pa_threaded_mainloop_signal(self->loop, 0);
    }

    pa_mainloop_api* api;
    pa_threaded_mainloop* loop = nullptr;
    pa_time_event* event = nullptr;
    bool passed = false;
  };

  std::expected<void, std::string> connect_locked() {
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return std::unexpected(pa_strerror(pa_context_errno(context_)));
    const bool settled = wait_until([&] {
      pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) return std::unexpected(kNoAnswer);
    if (pa_context_get_state(context_) != PA_CONTEXT_READY)
      return std::unexpected(pa_strerror(pa_context_errno(context_)));
    return {};
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

struct SourceDescription {
  std::optional<std::string> description;  // none: no default source
  pa_sample_spec sample_spec{};
};

std::expected<SourceDescription, std::string> describe_default_source() {
  auto connection = PulseConnection::connect();
  if (!connection) return std::unexpected(connection.error());
  struct Query {
    pa_threaded_mainloop* loop;
    std::string default_source;
    SourceDescription result;
  } query{(*connection)->loop(), {}, {}};
  pa_threaded_mainloop_lock(query.loop);
  std::expected<void, std::string> answered =
      (*connection)
          ->wait_for(pa_context_get_server_info((*connection)->context(),
                                                [](pa_context*, const pa_server_info* info, void* data) {
                                                  auto* q = static_cast<Query*>(data);
                                                  if (info != nullptr && info->default_source_name != nullptr)
                                                    q->default_source = info->default_source_name;
                                                  pa_threaded_mainloop_signal(q->loop, 0);
                                                },
                                                &query));
  if (answered && !query.default_source.empty()) {
    answered = (*connection)
                   ->wait_for(pa_context_get_source_info_by_name(
                       (*connection)->context(), query.default_source.c_str(),
                       [](pa_context*, const pa_source_info* info, int eol, void* data) {
                         auto* q = static_cast<Query*>(data);
                         // A sink's monitor hears the speakers, not the user.
                         if (eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
                           q->result.description = info->description != nullptr ? info->description : info->name;
                           q->result.sample_spec = info->sample_spec;
                         }
                         pa_threaded_mainloop_signal(q->loop, 0);
                       },
                       &query));
  }
  pa_threaded_mainloop_unlock(query.loop);
  if (!answered) return std::unexpected(answered.error());
  return query.result;
}

class PulseInputStream final : public InputStream {
 public:
  PulseInputStream(std::unique_ptr<PulseConnection> connection, pa_sample_spec sample_spec, InputCallbacks callbacks)
      : connection_(std::move(connection)), sample_spec_(sample_spec), callbacks_(std::move(callbacks)) {}

  ~PulseInputStream() override {
    pa_threaded_mainloop_lock(connection_->loop());
    if (stream_ != nullptr) {
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    pa_context_set_state_callback(connection_->context(), nullptr, nullptr);
    pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
    pa_threaded_mainloop_unlock(connection_->loop());
  }

  std::expected<void, std::string> play() override {
    pa_threaded_mainloop* loop = connection_->loop();
    pa_threaded_mainloop_lock(loop);
    stream_ = pa_stream_new(connection_->context(), "Sayvo microphone", &sample_spec_, nullptr);
    if (stream_ == nullptr) return unlock_with(pa_strerror(pa_context_errno(connection_->context())));
    pa_stream_set_state_callback(stream_, on_stream_state, this);
    pa_stream_set_read_callback(stream_, on_read, this);
    pa_context_set_state_callback(connection_->context(), on_context_state, this);
    // Small fragments: blocks of about 20 ms, so the level display and the live stream follow the voice.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(-1);
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20000, &sample_spec_));
    if (pa_stream_connect_record(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
      return unlock_with(pa_strerror(pa_context_errno(connection_->context())));
    const bool settled = connection_->wait_until([&] {
      pa_stream_state_t state = pa_stream_get_state(stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled) return unlock_with(kNoAnswer);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
      return unlock_with(pa_strerror(pa_context_errno(connection_->context())));
    playing_ = true;
    // The stream follows the server's default source: a change of default is reported, and the monitor opens
    // the new one (and says which it is).
    pa_operation_unref(pa_context_get_server_info(connection_->context(), on_server_info, this));
    pa_context_set_subscribe_callback(connection_->context(), on_server_event, this);
    if (pa_operation* subscribed =
            pa_context_subscribe(connection_->context(), PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
      pa_operation_unref(subscribed);
    pa_threaded_mainloop_unlock(loop);
    return {};
  }

 private:
  std::expected<void, std::string> unlock_with(std::string error) {
    pa_threaded_mainloop_unlock(connection_->loop());
    return std::unexpected(std::move(error));
  }

  // Reports the first failure only: a dying server must not cause a storm of errors.
  void fail_once() {
    if (!playing_ || failed_) return;
    failed_ = true;
    if (callbacks_.on_error) callbacks_.on_error(pa_strerror(pa_context_errno(connection_->context())));
  }

  static void on_context_state(pa_context* context, void* data) {
    auto* self = static_cast<PulseInputStream*>(data);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) self->fail_once();
    pa_threaded_mainloop_signal(self->connection_->loop(), 0);
  }

  static void on_stream_state(pa_stream* stream, void* data) {
    auto* self = static_cast<PulseInputStream*>(data);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) self->fail_once();
    pa_threaded_mainloop_signal(self->connection_->loop(), 0);
  }

  static void on_server_event(pa_context* context, pa_subscription_event_type_t type, uint32_t, void* data) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    if (pa_operation* query = pa_context_get_server_info(context, on_server_info, data)) pa_operation_unref(query);
  }

  // The first answer names the default source the stream opened; a later different one is a change.
  static void on_server_info(pa_context*, const pa_server_info* info, void* data) {
    auto* self = static_cast<PulseInputStream*>(data);
    if (info == nullptr || self->failed_ || self->device_changed_) return;
    std::string source = info->default_source_name != nullptr ? info->default_source_name : "";
    if (!self->default_source_) {
      self->default_source_ = source;
    } else if (*self->default_source_ != source) {
      self->device_changed_ = true;
      if (self->callbacks_.on_default_device_changed) self->callbacks_.on_default_device_changed();
    }
  }

  static void on_read(pa_stream* stream, size_t, void* data) {
    auto* self = static_cast<PulseInputStream*>(data);
    const void* bytes = nullptr;
    size_t length = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) return;
      if (bytes != nullptr && !self->failed_) self->deliver(static_cast<const char*>(bytes), length);
      pa_stream_drop(stream);
    }
  }

  // Whole samples only; a split sample waits for the next fragment.
  void deliver(const char* bytes, size_t length) {
    pending_.insert(pending_.end(), bytes, bytes + length);
    const size_t sample_bytes = pa_sample_size(&sample_spec_);
    const size_t frame_bytes = sample_bytes * std::max<uint8_t>(sample_spec_.channels, 1);
    const size_t usable = pending_.size() / frame_bytes * frame_bytes;
    if (usable == 0) return;
    const size_t count = usable / sample_bytes;
    if (sample_spec_.format == PA_SAMPLE_FLOAT32LE) {
      floats_.resize(count);
      std::memcpy(floats_.data(), pending_.data(), usable);
      if (callbacks_.on_f32) callbacks_.on_f32(floats_);
    } else if (sample_spec_.format == PA_SAMPLE_S16LE) {
      shorts_.resize(count);
      std::memcpy(shorts_.data(), pending_.data(), usable);
      if (callbacks_.on_i16) callbacks_.on_i16(shorts_);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(usable));
  }

  std::unique_ptr<PulseConnection> connection_;
  pa_sample_spec sample_spec_;
  InputCallbacks callbacks_;
  pa_stream* stream_ = nullptr;
  bool playing_ = false;
  bool failed_ = false;
  std::optional<std::string> default_source_;  // loop thread only
  bool device_changed_ = false;
  std::vector<char> pending_;
  std::vector<float> floats_;
  std::vector<int16_t> shorts_;
};

class PulseAudioHost final : public AudioHost {
 public:
  std::expected<std::optional<std::string>, std::string> default_input_device() override {
    auto source = describe_default_source();
    if (!source) return std::unexpected(source.error());
    return source->description;
  }

  std::expected<InputConfig, std::string> default_input_config() override {
    auto source = describe_default_source();
    if (!source) return std::unexpected(source.error());
    if (!source->description) return std::unexpected("no default input source");
    // libpulse converts whatever the device delivers: the stream is always float32, at the device's rate when
    // that streams to 16 kHz (16, 32, 48, 96 kHz) and at 48 kHz otherwise (44.1 kHz), so the live upload runs.
    // The format named is the device's own.
    InputConfig config;
    config.channels = source->sample_spec.channels;
    config.sample_rate = source->sample_spec.rate % 16000 == 0 ? source->sample_spec.rate : 48000;
    config.format_name = describe_format(source->sample_spec.format);
    config.format = SampleFormat::f32;
    return config;
  }

  std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const InputConfig& config,
                                                                              InputCallbacks callbacks) override {
    pa_sample_spec sample_spec{};
    sample_spec.format = config.format == SampleFormat::f32 ? PA_SAMPLE_FLOAT32LE : PA_SAMPLE_S16LE;
    sample_spec.rate = config.sample_rate;
    sample_spec.channels = static_cast<uint8_t>(config.channels);
    if (config.format == SampleFormat::u16 || config.format == SampleFormat::other ||
        !pa_sample_spec_valid(&sample_spec))
      return std::unexpected(pa_strerror(PA_ERR_NOTSUPPORTED));
    auto connection = PulseConnection::connect();
    if (!connection) return std::unexpected(connection.error());
    return std::make_unique<PulseInputStream>(std::move(*connection), sample_spec, std::move(callbacks));
  }
};

}  // namespace

std::shared_ptr<AudioHost> make_system_audio_host() {
  if (const char* file = std::getenv("SAYVO_AUDIO_FILE"); file != nullptr && file[0] != '\0')
    return make_file_audio_host(file);
  return std::make_shared<PulseAudioHost>();
}

}  // namespace sayvo::platform
