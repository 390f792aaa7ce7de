/*
 * Turns the service's argument list into ServiceOptions, a help request, a version request or a
 * one-line error message. Defaults are set first: the data directory from the environment lookup,
 * and the thread and decoder counts from the core count. Each option and value pair then
 * overwrites them in order, so a repeated option keeps its last value. Checks that need every
 * option seen, the URL schemes and a known data directory, run after the loop, and API keys are
 * read from the environment only at the end.
 */
#include "server/service_options.h"

#include <charconv>
#include <thread>

namespace sayvo::server {
namespace {

// Accepts only decimal digits that fill the whole text and give a value above zero: "8" gives 8,
// while "8x", "-1", "" and "0" all give the same message naming the option. from_chars also fails
// on values too large for size_t.
std::expected<std::size_t, std::string> parse_count(const std::string& option, const std::string& text) {
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0)
    return std::unexpected(option + " needs a positive whole number");
  return value;
}

// "HOST:PORT", "[::1]:PORT" or ":PORT" (all interfaces).
std::expected<void, std::string> parse_listen(const std::string& text, ServiceOptions& options) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return std::unexpected("--listen needs HOST:PORT");
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "0.0.0.0";
  int port = -1;
  std::string port_text = text.substr(colon + 1);
  auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // Port 0 is accepted; ServiceOptions reads it as any free port.
  if (error != std::errc() || end != port_text.data() + port_text.size() || port < 0 || port > 65535)
    return std::unexpected("--listen needs a port from 0 to 65535");
  options.listen_host = host;
  options.listen_port = port;
  return {};
}

// An unset variable becomes an empty string.
std::string env_or_empty(const EnvironmentLookup& getenv, const char* name) {
  const char* value = getenv(name);
  return value == nullptr ? "" : value;
}

}  // namespace

// XDG_DATA_HOME counts only when it is absolute, starting with '/'; otherwise a non-empty HOME
// gives HOME/.local/share. With neither, the empty path makes parse_service_command_line fail.
std::filesystem::path default_data_dir(const EnvironmentLookup& getenv) {
  std::filesystem::path base;
  if (const char* data_home = getenv("XDG_DATA_HOME"); data_home != nullptr && *data_home == '/')
    base = data_home;
  else if (const char* home = getenv("HOME"); home != nullptr && *home != '\0')
    base = std::filesystem::path(home) / ".local" / "share";
  else
    return {};
  return base / "app.sayvo.desktop" / "service";
}

std::string service_usage() {
  return "usage: sayvo-service [OPTIONS]\n"
         "\n"
         "The Sayvo service: speech recognition, polish, accounts, tickets and feedback.\n"
         "\n"
         "  --listen HOST:PORT        where to listen (default 127.0.0.1:47631; use 0.0.0.0:PORT to serve a team)\n"
         "  --data-dir DIR            database and temporary files (default $XDG_DATA_HOME/app.sayvo.desktop/service)\n"
         "  --threads N               HTTP worker threads (default: 4 per core, at least 8)\n"
         "  --decoders N              offline recognisers, loaded when a dictation needs one; also the most at once "
         "(default: cores)\n"
         "  --decoder-idle-minutes N  free a recogniser unused this long (default 5; 0 keeps them)\n"
         "  --model-dir DIR           pocketsphinx model (default /usr/share/pocketsphinx/model/en-us)\n"
         "  --max-audio-mb N          largest upload accepted (default 32)\n"
         "  --asr-url URL             use an OpenAI-compatible transcription server instead of pocketsphinx\n"
         "  --asr-model NAME          its model (default whisper-1)\n"
         "  --asr-language CODE       the language to ask it for (default: its own detection)\n"
         "  --polish-url URL          polish with an OpenAI-compatible chat server (rules are the fallback)\n"
         "  --polish-model NAME       its model\n"
         "  --exit-with PID           end when process PID ends (used by the app that starts the service)\n"
         "  --help, --version\n"
         "\n"
         "Environment: SAYVO_ASR_API_KEY and SAYVO_POLISH_API_KEY, bearer keys of those servers.\n";
}

std::expected<CommandLine, std::string> parse_service_command_line(const std::vector<std::string>& arguments,
                                                                   const EnvironmentLookup& getenv) {
  ServiceOptions options;
  options.data_dir = default_data_dir(getenv);
  // hardware_concurrency may report 0, so cores is at least 1. With 2 cores http_threads is max(8,
  // 8) = 8; with 4 cores it is 16.
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  options.http_threads = std::max<std::size_t>(8, 4 * cores);
  options.pocketsphinx.pool_size = cores;
  std::string polish_url;
  std::string polish_model;

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "--help" || option == "-h") return ShowHelp{};
    if (option == "--version") return ShowVersion{};
    // Every remaining option takes a value, so a last argument without one is an error.
    // "--threads" alone reports an unknown option or missing value, while a stray word or a bare
    // "--" is an unexpected argument.
    if (i + 1 >= arguments.size())
      return std::unexpected(option.starts_with("--") && option.size() > 2
                                 ? "unknown option or missing value: " + option
                                 : "unexpected argument: " + option);
    // Consumes the value as is, even when it looks like another option.
    const std::string& value = arguments[++i];
    if (option == "--listen") {
      if (auto parsed = parse_listen(value, options); !parsed) return std::unexpected(parsed.error());
    } else if (option == "--data-dir") {
      // Made absolute against the current directory at parse time.
      options.data_dir = std::filesystem::absolute(value);
    } else if (option == "--threads") {
      auto count = parse_count(option, value);
      if (!count) return std::unexpected(count.error());
      // Fewer than 2 is raised to 2; run gives uploads half the threads, so 2 threads allow 1
      // upload.
      options.http_threads = std::max<std::size_t>(*count, 2);
    } else if (option == "--decoders") {
      auto count = parse_count(option, value);
      if (!count) return std::unexpected(count.error());
      options.pocketsphinx.pool_size = *count;
    } else if (option == "--decoder-idle-minutes") {
      // Unlike the counts, 0 is accepted here, which the usage text describes as keeping
      // recognisers loaded.
      unsigned minutes = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), minutes);
      if (error != std::errc() || end != value.data() + value.size())
        return std::unexpected("--decoder-idle-minutes needs a whole number");
      options.pocketsphinx.idle_release = std::chrono::minutes(minutes);
    } else if (option == "--model-dir") {
      options.pocketsphinx.model_dir = value;
    } else if (option == "--max-audio-mb") {
      auto count = parse_count(option, value);
      if (!count) return std::unexpected(count.error());
      // Megabytes become bytes: 32 gives 33554432.
      options.max_audio_bytes = *count * 1024 * 1024;
    } else if (option == "--asr-url") {
      // Only a URL switches the engine; --asr-model or --asr-language alone leave pocketsphinx in
      // use.
      options.engine = EngineKind::openai;
      options.openai.base_url = value;
    } else if (option == "--asr-model") {
      options.openai.model = value;
    } else if (option == "--asr-language") {
      options.openai.language = value;
    } else if (option == "--exit-with") {
      auto pid = parse_count(option, value);
      // Process ids are int, so anything above 0x7fffffff is refused; parse_count already refuses
      // 0.
      if (!pid || *pid > 0x7fffffff) return std::unexpected("--exit-with needs a process id");
      options.exit_with_pid = static_cast<int>(*pid);
    } else if (option == "--polish-url") {
      polish_url = value;
    } else if (option == "--polish-model") {
      polish_model = value;
    } else {
      return std::unexpected("unknown option " + option);
    }
  }
  // Checked after the loop, so option order does not matter; an empty URL means that server is not
  // used.
  for (const std::string* url : {&options.openai.base_url, &polish_url})
    if (!url->empty() && !url->starts_with("http://") && !url->starts_with("https://"))
      return std::unexpected("a server address must begin with http:// or https://: " + *url);
  if (options.data_dir.empty()) return std::unexpected("no data directory: set --data-dir, XDG_DATA_HOME or HOME");
  options.openai.api_key = env_or_empty(getenv, "SAYVO_ASR_API_KEY");
  // The chat polisher is configured only when a URL was given, so --polish-model alone has no
  // effect.
  if (!polish_url.empty())
    options.chat_polish = ChatPolisherOptions{
        .base_url = polish_url, .model = polish_model, .api_key = env_or_empty(getenv, "SAYVO_POLISH_API_KEY")};
  return options;
}

}  // namespace sayvo::server
