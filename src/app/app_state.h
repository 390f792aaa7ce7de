#pragma once
// The one process-wide state record: the composition of the subsystems. Created once in main before the shell,
// alive until the process ends; command adapters get it by reference, background threads through the objects
// they were started with.
//
// Lock order where locks nest: the recording session, then the capture, then the record. No lock is held across
// a network request, a thread join or a store file write.

#include <atomic>

#include "app/ptt_triggers.h"
#include "audio/microphone.h"
#include "core/background_threads.h"
#include "platform/platform_services.h"
#include "service/service_connection.h"
#include "store/account_store.h"
#include "store/history.h"

namespace sayvo {

struct AppState {
  explicit AppState(platform::PlatformServices services)
      : platform(std::move(services)),
        account(platform.credentials),
        microphone(platform.audio, threads),
        push_to_talk(*platform.input, microphone, threads) {}
  // The threads use the objects below and the shell: they stop first.
  ~AppState() { threads.stop(); }
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  platform::PlatformServices platform;
  BackgroundThreads threads;
  AccountStore account;
  audio::Microphone microphone;
  PushToTalk push_to_talk;
  service::ServiceConnection service;
  History history;
  std::atomic<bool> tray_missing{false};  // the desktop has no StatusNotifier host to show the tray icon
};

}  // namespace sayvo
