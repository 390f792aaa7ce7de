/*
 * Turns a released push-to-talk recording into typed text. finish_recording first reads the focus
 * target, then stops the session and takes the samples and any live upload under their locks. It
 * goes no further unless there is at least a fifth of a second of audio. Recognition runs on a
 * worker thread, trying the live stream first and the whole recording as the fallback.
 * polish_stage then chooses the final text, insertion_stage types it only if the focus has not
 * moved and counts usage, and check_delivery reads the field back. Outcomes go to the history when
 * the user keeps one, and each normal return logs one latency line.
 */
#include "text/finish_recording.h"

#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "core/event_log.h"
#include "core/unicode.h"
#include "platform/shell.h"
#include "speech/kept_recording.h"
#include "speech/live_opus_upload.h"
#include "speech/transcribe_audio.h"
#include "store/dashboard.h"
#include "text/cleanup.h"
#include "text/delivery_check.h"
#include "text/insert_gate.h"
#include "text/insertion.h"
#include "text/polish.h"
#include "text/typing_policy.h"

namespace sayvo::text {
namespace {

using Transcript = std::expected<std::string, std::string>;

// Everything is moved out of the capture lock, so recognition runs without holding it.
struct TakenCapture {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  std::unique_ptr<speech::LiveOpusUpload> live;
};

std::string ms_or_dash(const std::optional<std::uint64_t>& ms) { return ms ? std::to_string(*ms) : "-"; }

// Example: 48,000 samples at 16,000 Hz give 3000 ms. A zero rate gives 0 instead of dividing by
// zero.
std::uint64_t audio_length_ms(std::size_t samples, std::uint32_t rate) {
  if (rate == 0) return 0;
  double ms = std::round(static_cast<double>(samples) / rate * 1000.0);
  // Converting a double beyond the uint64 range is undefined behaviour, so such values are clamped
  // to the maximum first.
  return ms >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(ms);
}

// What the pipeline needs of the store, read under its lock; a poisoned lock reads as signed out and empty.
struct UserContext {
  std::optional<std::string> token;
  std::vector<std::string> dictionary;
  bool keep_history = false;
};

UserContext read_user_context(AccountStore& account) {
  // Copies the fields out so the lock is released before any network work. A default UserContext
  // has no token, an empty dictionary and history off.
  auto store = account.record().lock();
  if (store.poisoned()) return {};
  return {store->token, store->dictionary, store->history_enabled};
}

// The dictation's history entry; a failed recognition keeps its recording for a retry.
void record_in_history(platform::Shell& shell, const Dictation& dictation, const RecordingSummary& summary,
                       std::optional<std::string> application, const TakenCapture* recording) {
  // Adds nothing without an open history or an outcome, which covers a tap, silence and an empty
  // transcript.
  if (dictation.history == nullptr || !dictation.history->is_open() || !summary.outcome) return;
  HistoryEntry entry{.id = History::new_id(),
                     .duration_ms = summary.duration_ms,
                     .text = summary.text,
                     .app = std::move(application),
                     .outcome = *summary.outcome};
  // Only the recognition-failure path passes the capture. The entry's recording flag is set only
  // when keeping the file succeeded, and history_retry needs that flag before it will send the
  // entry again.
  if (recording != nullptr) {
    if (auto path = dictation.history->recording_path(entry.id)) {
      auto kept = speech::keep_recording(recording->samples, recording->sample_rate, *path);
      entry.recording = kept.has_value();
      if (!kept) log_event("history: the recording could not be kept: " + kept.error());
    }
  }
  if (dictation.history->add(std::move(entry))) shell.emit("history-changed", nullptr);
}

// Runs blocking work on a worker thread and waits; a worker that throws gives its description.
template <typename Result, typename Work>
std::expected<Result, std::string> on_blocking_worker(Work work) {
  // std::launch::async forces a separate thread. get() waits for it, which keeps by-reference
  // captures in the caller's lambdas valid, and rethrows anything the worker threw.
  std::future<Result> future = std::async(std::launch::async, std::move(work));
  try {
    return future.get();
  } catch (const std::exception& error) {
    // The exception's message is wrapped in a fixed JoinError::Panic text; an exception not
    // derived from std::exception gets the text without details.
    return std::unexpected(std::string("JoinError::Panic(\"") + error.what() + "\")");
  } catch (...) {
    return std::unexpected(std::string("JoinError::Panic(..)"));
  }
}

Transcript transcribe(TakenCapture& capture, const std::optional<std::string>& token) {
  if (capture.live) {
    Transcript live = capture.live->finish();
    // The live upload is used once and released, so a fallback never touches it again. A failed
    // live stream falls through to uploading every sample with the same token.
    capture.live.reset();
    if (live) {
      log_event("live chunked Opus ASR completed");
      return live;
    }
    log_event("live chunked Opus ASR failed (" + live.error() + "); falling back");
  }
  return speech::transcribe_audio(capture.samples, capture.sample_rate, token);
}

// Step 7: the final text and the polish stage's time, per the decision table.
std::string polish_stage(AccountStore& account, const std::string& transcript, RecordingSummary& summary) {
  // With polish off, the transcript is returned as it is and polish_ms stays absent.
  if (!account.polish_enabled()) return transcript;
  const std::size_t chars = unicode::count_scalars(transcript);
  if (asr_inlines_polish()) {
    // When the recogniser already polishes, the stage is recorded as 0 ms and no local cleanup
    // runs.
    summary.polish_ms = 0;
    log_event("finish_recording polish inline_asr chars=" + std::to_string(chars));
    return transcript;
  }
  // The threshold counts scalars. Example: a 50-character transcript takes the short path, and a
  // 120-character one does not.
  const bool fast_short = chars <= kFastShortMaxChars;
  // The local cleanup is done before the request so it is ready if polishing fails.
  std::string locally_cleaned = fast_short ? fast_short_cleanup(transcript) : std::string();
  std::string lang = detect_lang(transcript);
  UserContext user = read_user_context(account);
  auto started = MonotonicClock::now();
  auto polished =
      on_blocking_worker<std::string>([&] { return polish_transcript(transcript, lang, user.dictionary, user.token); });
  summary.polish_ms = elapsed_ms(started);
  if (!fast_short) {
    log_event("finish_recording polish stage_ms=" + std::to_string(*summary.polish_ms));
    // Long texts are never tidied locally: a polish failure yields the raw transcript.
    return polished ? *polished : transcript;
  }
  // Short texts are tidied last in every case, so even a raw fallback reaches the user clean.
  std::string final_text = fast_short_cleanup(polished ? *polished : locally_cleaned);
  log_event("finish_recording polish fast_short chars=" + std::to_string(chars) +
            " threshold=" + std::to_string(kFastShortMaxChars) + " stage_ms=" + std::to_string(*summary.polish_ms) +
            " local_cleanup_changed=" + (final_text != transcript ? "true" : "false"));
  return final_text;
}

// Step 8 and 9; false when the store lock was poisoned after a successful insertion.
bool insertion_stage(platform::Shell& shell, const Dictation& dictation, RecordingSummary& summary,
                     std::optional<std::uint64_t> focus_at_release, std::optional<std::string>& typed_text) {
  auto started = MonotonicClock::now();
  platform::Accessibility& accessibility = dictation.accessibility;
  // The text is first cut to typing_limit for the audio length, then prepared for the focused
  // field.
  std::string prepared = prepare_insert_text(typable_text(summary.text, typing_limit(summary.audio_ms)), accessibility);
  InsertGateStatus gate = insert_gate_status(accessibility);
  log_event("insert gate: " + display(gate, executable_path_display(accessibility)));
  // A negative gate is only logged; typing is attempted regardless.
  if (!gate.attempt)
    log_event(
        "insert: AX probes negative — attempting keystrokes anyway (macOS TCC is per-binary; stale grants "
        "cause false blocks)");
  else if (!gate.strict)
    log_event("insert: strict AX check failed but broader trust/probe positive — attempting keystrokes");

  // Keys sent after the user moved on would land in another window (a chat, a terminal): none are sent.
  std::optional<std::uint64_t> focus_now = dictation.keyboard.focus_target();
  // Counts as moved only when both reads gave a target and they differ. An unknown focus on either
  // side lets typing go ahead.
  const bool focus_moved = focus_at_release && focus_now && *focus_at_release != *focus_now;
  if (focus_moved) log_event("insert skipped: the keyboard focus moved after the key was released");
  auto typed = focus_moved ? std::expected<void, std::string>(std::unexpected(std::string(kFocusMoved)))
                           : insert_text(dictation.keyboard, prepared);
  // Stays true when typing fails, so a failed insert still returns true and gets its stage time
  // logged.
  bool counted = true;
  if (typed) typed_text = prepared;
  if (!typed) {
    log_event("insert failed: " + typed.error());
    // A moved focus arrives here as kFocusMoved and is recorded and emitted like any other
    // insertion failure.
    summary.insert_error = typed.error();
    shell.emit("insert-blocked", typed.error());
  } else {
    if (!gate.strict) log_event("insert succeeded despite strict AX probe false — TCC identity mismatch likely");
    OrderedJson dashboard;
    {
      auto store = dictation.account.record().lock();
      // With a poisoned lock, usage is not counted, persisted or announced. insert_ms is still
      // set, and the caller turns the false result into "store lock poisoned".
      if (store.poisoned()) {
        counted = false;
      } else {
        store->usage_total += 1;
        dashboard = dashboard_value(*store);
      }
    }
    if (counted) {
      dictation.account.persist();
      shell.emit("usage-updated", dashboard);
    }
  }
  summary.insert_ms = elapsed_ms(started);
  if (counted) log_event("finish_recording insert stage_ms=" + std::to_string(*summary.insert_ms));
  return counted;
}

void log_latency(const RecordingSummary& summary) {
  // Stages that did not run count as 0 in the sum and show as "-".
  std::uint64_t after_release =
      summary.asr_ms.value_or(0) + summary.polish_ms.value_or(0) + summary.insert_ms.value_or(0);
  log_event("finish_recording latency summary after_release_ms=" + std::to_string(after_release) +
            " asr_ms=" + ms_or_dash(summary.asr_ms) + " polish_ms=" + ms_or_dash(summary.polish_ms) + " insert_ms=" +
            ms_or_dash(summary.insert_ms) + " text_chars=" + std::to_string(unicode::count_scalars(summary.text)));
}

}  // namespace

// Optional members are written only when present; the outcome is written by its name.
OrderedJson to_json(const RecordingSummary& summary) {
  OrderedJson json = OrderedJson::object();
  json["duration_ms"] = summary.duration_ms;
  json["audio_ms"] = summary.audio_ms;
  if (summary.asr_ms) json["asr_ms"] = *summary.asr_ms;
  if (summary.polish_ms) json["polish_ms"] = *summary.polish_ms;
  if (summary.insert_ms) json["insert_ms"] = *summary.insert_ms;
  json["text"] = summary.text;
  if (summary.asr_error) json["asr_error"] = *summary.asr_error;
  if (summary.insert_error) json["insert_error"] = *summary.insert_error;
  if (summary.outcome) json["outcome"] = outcome_name(*summary.outcome);
  return json;
}

std::expected<RecordingSummary, std::string> finish_recording(platform::Shell& shell, const Dictation& dictation) {
  RecordingSummary summary;
  // Where the user was when they let go: the text goes there or nowhere.
  const std::optional<std::uint64_t> focus_at_release = dictation.keyboard.focus_target();
  {
    auto session = dictation.microphone.session.lock();
    if (session.poisoned()) return std::unexpected("session lock poisoned");
    // Without a start time, duration stays 0, which is_tap treats as a tap.
    if (session->started_at) summary.duration_ms = elapsed_ms(*session->started_at);
    session->recording = false;
    session->started_at.reset();
  }
  TakenCapture capture;
  {
    auto guard = dictation.microphone.capture->lock();
    if (guard.poisoned()) return std::unexpected("audio lock poisoned");
    guard->recording = false;
    capture.samples = std::move(guard->samples);
    // Explicitly empties the moved-from vector so the next recording starts with no samples.
    guard->samples.clear();
    capture.sample_rate = guard->sample_rate;
    capture.live = std::move(guard->live);
  }
  summary.audio_ms = audio_length_ms(capture.samples.size(), capture.sample_rate);
  log_event("finish_recording duration_ms=" + std::to_string(summary.duration_ms) +
            " audio_ms=" + std::to_string(summary.audio_ms) + " samples=" + std::to_string(capture.samples.size()) +
            " sr=" + std::to_string(capture.sample_rate));

  // Needs at least sample_rate / 5 samples (integer division), a fifth of a second. Example: at
  // 16,000 Hz that is 3,200 samples. A zero rate always fails the check.
  const bool enough_audio = capture.sample_rate != 0 && capture.samples.size() >= capture.sample_rate / 5;
  if (!enough_audio) {
    capture.live.reset();  // released unfinished; no recognition request from here
    // A hold of 400 ms or less is only logged. A longer hold sets asr_error and emits
    // audio-not-ready, but sets no outcome, so no history entry is made.
    if (is_tap(summary.duration_ms)) {
      log_event("finish_recording skipped: captured audio too short");
    } else {
      log_event("finish_recording skipped: captured audio too short (mic not ready?)");
      summary.asr_error = "audio_too_short";
      shell.emit("audio-not-ready", nullptr);
    }
    log_latency(summary);
    return summary;
  }

  const UserContext user = read_user_context(dictation.account);
  // A reference into `user`, which lives until the function returns, so it stays valid while the
  // worker runs.
  const std::optional<std::string>& token = user.token;
  auto asr_started = MonotonicClock::now();
  auto transcript = on_blocking_worker<Transcript>([&] { return transcribe(capture, token); });
  summary.asr_ms = elapsed_ms(asr_started);
  log_event("finish_recording ASR stage_ms=" + std::to_string(*summary.asr_ms));
  // Only a worker that threw fails the whole call; no latency line is logged then.
  if (!transcript) return std::unexpected("transcription task failed: " + transcript.error());

  if (!*transcript) {
    const std::string& error = transcript->error();
    log_event("finish_recording ASR failed: " + error);
    summary.asr_error = error;
    // The built-in service may have ended: have it running again for the next dictation.
    if (dictation.on_recognition_failed) dictation.on_recognition_failed();
    shell.emit("asr-error", error);
    summary.outcome = DictationOutcome::recognition_failed;
    if (user.keep_history) record_in_history(shell, dictation, summary, std::nullopt, &capture);
  } else if ((*transcript)->empty()) {
    log_event("finish_recording: ASR returned empty transcript");
    summary.asr_error = "empty_transcript";
    shell.emit("asr-error", "empty_transcript");
  } else {
    summary.text = polish_stage(dictation.account, **transcript, summary);
    std::optional<std::string> typed;
    // An empty final text skips insertion: `typed` stays empty and the outcome is not_typed.
    if (!summary.text.empty() && !insertion_stage(shell, dictation, summary, focus_at_release, typed))
      return std::unexpected("store lock poisoned");
    Delivery delivery{.outcome = DictationOutcome::not_typed};
    // The field is read back only when typing succeeded; otherwise the outcome stays not_typed and
    // no application is known.
    if (typed) delivery = check_delivery(dictation.accessibility, *typed);
    summary.outcome = delivery.outcome;
    if (user.keep_history) record_in_history(shell, dictation, summary, delivery.application, nullptr);
  }
  log_latency(summary);
  return summary;
}

}  // namespace sayvo::text
