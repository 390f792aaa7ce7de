#include "app/history_upkeep.h"

#include <chrono>

#include "app/app_state.h"
#include "core/endpoints.h"
#include "platform/shell.h"
#include "service/service_client.h"
#include "text/history_retry.h"

namespace sayvo {
namespace {

// Often enough that a dictation made offline is there soon after the connection returns; a probe costs one small
// request, and only while something waits.
constexpr std::chrono::seconds kRetryInterval{20};
constexpr std::chrono::seconds kProbeTimeout{3};

}  // namespace

void open_history(platform::Shell& shell, AppState& state) {
  std::optional<std::filesystem::path> folder = shell.data_dir();
  if (folder) state.history.open(*folder / "history", state.account.snapshot().history_limits);
}

void start_history_retries(platform::Shell& shell, AppState& state) {
  state.threads.start([&shell, &state] {
    text::AutomaticRetries retries;
    while (state.threads.sleep_unless_stopping(kRetryInterval)) {
      if (!state.history.is_open() || !retries.pending(state.history)) continue;
      if (!service::server_health(service::service_base_url(), kProbeTimeout)) continue;
      std::optional<std::string> token;
      {
        auto store = state.account.record().lock();
        if (!store.poisoned()) token = store->token;
      }
      if (retries.run(state.history, token) > 0) shell.emit("history-changed", nullptr);
    }
  });
}

}  // namespace sayvo
