#pragma once
// The command line of sayvo-service. Secrets (API keys of external engines) come from the environment, never
// from arguments, which any user of the machine can read in the process list.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "server/polisher.h"
#include "server/recognition_engine.h"

namespace sayvo::server {

constexpr int kDefaultServicePort = 47631;

enum class EngineKind { pocketsphinx, openai };

struct ServiceOptions {
  std::string listen_host = "127.0.0.1";
  int listen_port = kDefaultServicePort;  // 0: any free port (printed at start)
  std::filesystem::path data_dir;
  std::size_t http_threads = 8;
  std::size_t max_audio_bytes = 32 * 1024 * 1024;  // a 60 s recording at 48 kHz stereo float is 23 MB
  std::size_t max_audio_seconds = 600;
  EngineKind engine = EngineKind::pocketsphinx;
  PocketsphinxOptions pocketsphinx;
  OpenAiTranscriptionOptions openai;
  std::optional<ChatPolisherOptions> chat_polish;
  std::optional<int> exit_with_pid;  // the app that started us: when it ends, so do we
};

struct ShowHelp {};
struct ShowVersion {};
using CommandLine = std::variant<ServiceOptions, ShowHelp, ShowVersion>;

// Reads the environment through `getenv` so tests can give their own.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The options, or a message for standard error ("unknown option --x", "--listen needs HOST:PORT", ...).
std::expected<CommandLine, std::string> parse_service_command_line(const std::vector<std::string>& arguments,
                                                                   const EnvironmentLookup& getenv);

// $XDG_DATA_HOME/app.sayvo.desktop/service, or ~/.local/share/... when unset; empty when neither is known.
std::filesystem::path default_data_dir(const EnvironmentLookup& getenv);

std::string service_usage();

}  // namespace sayvo::server
