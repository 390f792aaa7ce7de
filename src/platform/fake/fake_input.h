/*
 * Test doubles for key and mouse state, accessibility queries and typing: each answers what the
 * test stored, behind atomics or a mutex so the code under test can poll from other threads.
 */
#pragma once
// Scripted input, accessibility and keyboard for tests.

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/accessibility.h"
#include "platform/input_state.h"
#include "platform/keyboard.h"

namespace sayvo::platform {

class FakeInputState final : public InputState {
 public:
  // The chosen key is only stored for inspection; trigger_held reads alt whatever key was set.
  void set_trigger_key(TriggerKey key) override { trigger_key.store(key); }
  bool trigger_held() override { return alt.load(); }
  bool primary_mouse_down() override { return mouse.load(); }
  bool other_input_down() override { return other.load(); }
  // Masks nothing, only counts the calls so a test can check how often masking was asked for.
  void mask_lone_alt() override { masks.fetch_add(1); }
  std::atomic<bool> alt{false};  // the push-to-talk key, whichever it is
  std::atomic<TriggerKey> trigger_key{kDefaultTriggerKey};
  std::atomic<int> masks{0};
  std::atomic<bool> mouse{false};
  std::atomic<bool> other{false};
};

class FakeAccessibility final : public Accessibility {
 public:
  struct Script {
    bool trusted = true;
    bool post_events = true;
    bool focus = true;
    bool listen = true;
    std::optional<CaretContext> caret;
    std::optional<std::string> executable = "/opt/sayvo/bin/sayvo";
    std::optional<std::string> bundle;
    bool ad_hoc = false;
    ReadBack read_back;               // what the field shows after typing (whole, cut to max_chars from the end)
    std::optional<std::string> hint;  // this desktop's words for every issue
  };
  void set_script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }
  bool process_trusted() override { return read().trusted; }
  bool can_post_events() override { return read().post_events; }
  bool focused_element_readable() override { return read().focus; }
  bool can_listen_events() override { return read().listen; }
  // Counts every request, then answers the scripted trust without changing it.
  bool request_trust() override {
    ++trust_requests;
    return read().trusted;
  }
  std::optional<CaretContext> caret_context() override { return read().caret; }
  std::optional<std::string> executable_path() override { return read().executable; }
  std::optional<std::string> bundle_identifier() override { return read().bundle; }
  bool ad_hoc_signed() override { return read().ad_hoc; }
  // Keeps the last max_chars bytes before the caret: with "hello world" and max_chars 5 the answer
  // is "world".
  ReadBack read_back(std::size_t max_chars) override {
    ReadBack answer = read().read_back;
    if (answer.before_caret && answer.before_caret->size() > max_chars)
      answer.before_caret = answer.before_caret->substr(answer.before_caret->size() - max_chars);
    return answer;
  }
  std::optional<std::string> issue_hint(std::string_view, const std::string&) override { return read().hint; }
  std::atomic<int> trust_requests{0};

 private:
  // Returns a copy of the whole script under the lock, so each answer stays consistent even while
  // set_script runs on another thread.
  Script read() {
    std::lock_guard lock(mutex_);
    return script_;
  }
  std::mutex mutex_;
  Script script_;
};

class RecordingKeyboard final : public Keyboard {
 public:
  std::expected<void, std::string> type_text(const std::string& text) override {
    std::lock_guard lock(mutex_);
    // A set failure makes every call fail without recording the text, until it is cleared with
    // nullopt.
    if (failure_) return std::unexpected(*failure_);
    typed_.push_back(text);
    return {};
  }
  std::string name() const override { return "recorder"; }
  // Answers the focus targets in turn, the last one from then on; none set: unknown.
  std::optional<std::uint64_t> focus_target() override {
    std::lock_guard lock(mutex_);
    if (focus_.empty()) return std::nullopt;
    std::uint64_t target = focus_.front();
    // The last target is never removed, so with targets {1, 2} the answers are 1, then 2 on every
    // later call.
    if (focus_.size() > 1) focus_.erase(focus_.begin());
    return target;
  }
  // Replaces any targets not yet answered.
  void set_focus_targets(std::vector<std::uint64_t> targets) {
    std::lock_guard lock(mutex_);
    focus_ = std::move(targets);
  }
  void set_failure(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }
  std::vector<std::string> typed() const {
    std::lock_guard lock(mutex_);
    return typed_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> typed_;
  std::optional<std::string> failure_;
  std::vector<std::uint64_t> focus_;
};

}  // namespace sayvo::platform
