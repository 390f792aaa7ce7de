/*
 * Gives each service address from its environment variable when that is set, and otherwise from
 * the build's base URL with a fixed path appended.
 */
#include "core/endpoints.h"

#include <cstdlib>

namespace sayvo::service {
namespace {

std::string resolve(const char* variable, std::string_view default_path) {
  // A variable set even to an empty value wins, and is returned untrimmed.
  if (const char* value = std::getenv(variable)) return value;
  return service_base_url() + std::string(default_path);
}

}  // namespace

std::string service_base_url() { return trim_trailing_slashes(SAYVO_SERVICE_URL); }

std::string api_url() { return resolve("TEMBRO_API_URL", "/api/graphql"); }
std::string admin_api_url() { return resolve("TEMBRO_ADMIN_URL", "/admin-api"); }
std::string asr_url() { return resolve("TEMBRO_ASR_URL", "/asr-mix/transcribe?polish=fast"); }
std::string polish_url() { return resolve("TEMBRO_POLISH_URL", "/polish/enhance"); }

std::string trim_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

std::string bearer(std::string_view token) { return "Bearer " + std::string(token); }

}  // namespace sayvo::service
