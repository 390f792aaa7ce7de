#pragma once
// Service addresses, read from the environment at every request so that a change applies to the next one.
// A set variable (to any value) replaces the built-in default whole.

#include <string>
#include <string_view>

namespace sayvo::service {

// The build's service base without a trailing "/": the built-in sayvo-service on loopback
// ("http://127.0.0.1:47631") unless the build names a deployment's "https://…" base.
std::string service_base_url();

std::string api_url();        // TEMBRO_API_URL, or {base}/api/graphql
std::string admin_api_url();  // TEMBRO_ADMIN_URL, or {base}/admin-api (untrimmed)
std::string asr_url();        // TEMBRO_ASR_URL, or {base}/asr-mix/transcribe?polish=fast
std::string polish_url();     // TEMBRO_POLISH_URL, or {base}/polish/enhance

// Every trailing "/" removed; a text of slashes only becomes empty.
std::string trim_trailing_slashes(std::string_view text);

// "Bearer {token}"
std::string bearer(std::string_view token);

}  // namespace sayvo::service
