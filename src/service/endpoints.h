#pragma once
// Service addresses, read from the environment at every request so that a change applies to the next one.
// A set variable (to any value) replaces the built-in default whole.

#include <string>
#include <string_view>

namespace sayvo::service {

std::string api_url();        // TEMBRO_API_URL, or https://{host}/api/graphql
std::string admin_api_url();  // TEMBRO_ADMIN_URL, or https://{host}/admin-api (untrimmed)
std::string asr_url();        // TEMBRO_ASR_URL, or https://{host}/asr-mix/transcribe?polish=fast
std::string polish_url();     // TEMBRO_POLISH_URL, or https://{host}/polish/enhance

// Every trailing "/" removed; a text of slashes only becomes empty.
std::string trim_trailing_slashes(std::string_view text);

// "Bearer {token}"
std::string bearer(std::string_view token);

}  // namespace sayvo::service
