/*
 * Derives the recognizer description address from the transcription address and fetches it with a
 * time limit and a size cap. A reply is kept only if it is a 200 whose JSON object has a non-empty
 * string "engine" and a "languages" array; every other case gives null.
 */
#include "service/recognizer_info.h"

#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/url_policy.h"

namespace sayvo::service {
namespace {

constexpr std::size_t kMaxDescriptionBytes = 16 * 1024;

}  // namespace

std::optional<std::string> recognizer_url(std::string_view transcribe_url) {
  std::string_view path = transcribe_url.substr(0, transcribe_url.find_first_of("?#"));
  constexpr std::string_view kTranscribe = "/transcribe";
  if (!path.ends_with(kTranscribe)) return std::nullopt;
  path.remove_suffix(kTranscribe.size());
  return std::string(path) + "/recognizer";
}

Json recognizer_info(std::chrono::milliseconds timeout) {
  std::optional<std::string> url = recognizer_url(asr_url());
  if (!url) return nullptr;
  HttpRequest request;
  request.url = *url;
  request.timeout = timeout;
  // The reply is capped at 16 KiB.
  request.max_response_bytes = kMaxDescriptionBytes;
  HttpResult reply = http_fetch(request);
  if (!reply || reply->status != 200) return nullptr;
  std::expected<Json, std::string> body = parse_reply(reply->body);
  if (!body || !body->is_object()) return nullptr;
  auto engine = body->find("engine");
  auto languages = body->find("languages");
  if (engine == body->end() || !engine->is_string() || engine->get<std::string>().empty() || languages == body->end() ||
      !languages->is_array())
    return nullptr;
  Json codes = Json::array();
  // Non-string entries are dropped instead of rejecting the whole description.
  for (const Json& language : *languages)
    if (language.is_string()) codes.push_back(language);
  return Json{{"engine", *engine}, {"languages", std::move(codes)}, {"local", url_on_this_computer(*url)}};
}

}  // namespace sayvo::service
