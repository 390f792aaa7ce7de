/*
 * Sends transcripts to the polish service. Text of up to 180 scalars goes in one request; longer
 * text is cut by split_polish_chunks and sent with one polish_chunk call per chunk. The answers
 * are joined, and the raw chunk is kept wherever a request fails. A chunk prefers to end after a
 * sentence mark, then after white space, somewhere between 90 and 180 characters.
 */
#include "text/polish.h"

#include "core/endpoints.h"
#include "core/event_log.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/session_token.h"
#include "core/unicode.h"

namespace sayvo::text {
namespace {

// These are offsets from a chunk's start. chunk_end only sees windows with more text after them,
// so every offset up to 179 is inside the string.
constexpr std::size_t kBreakSearchFrom = 90;
constexpr std::size_t kLastSentenceBreak = 178;
constexpr std::size_t kLastSpaceBreak = 179;

bool is_sentence_break(char32_t c) { return c == U'.' || c == U'!' || c == U'?' || c == U'\n'; }

// Where the chunk starting at `start` ends, given that text remains after a full window.
std::size_t chunk_end(const std::u32string& text, std::size_t start) {
  // The first sentence mark from offset 90 to 178 ends the chunk, so a '.' at 120 gives 121
  // characters. Failing that, the first white space from 90 to 179 ends it, and otherwise the
  // chunk is cut at 180.
  for (std::size_t i = start + kBreakSearchFrom; i <= start + kLastSentenceBreak; ++i)
    if (is_sentence_break(text[i])) return i + 1;
  for (std::size_t i = start + kBreakSearchFrom; i <= start + kLastSpaceBreak; ++i)
    if (unicode::is_white_space(text[i])) return i + 1;
  return start + kPolishChunkChars;
}

}  // namespace

bool asr_inlines_polish() { return service::asr_url().find("polish=") != std::string::npos; }

std::vector<std::string> split_polish_chunks(std::string_view trimmed_text) {
  std::u32string text = unicode::to_utf32(trimmed_text);
  std::vector<std::string> chunks;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(start + kPolishChunkChars, text.size());
    // Only a window with text after it looks for a break; the last window runs to the end of the
    // text.
    if (start + kPolishChunkChars < text.size()) end = chunk_end(text, start);
    std::string chunk(unicode::trim(unicode::to_utf8(std::u32string_view(text).substr(start, end - start))));
    if (!chunk.empty()) chunks.push_back(std::move(chunk));
    start = end;
  }
  // When every window trims to nothing, the input itself is kept as the one chunk.
  if (chunks.empty()) chunks.emplace_back(trimmed_text);
  return chunks;
}

std::expected<std::string, std::string> polish_chunk(std::string_view chunk, const std::string& lang,
                                                     const std::vector<std::string>& dictionary,
                                                     const std::optional<std::string>& token) {
  std::string_view trimmed = unicode::trim(chunk);
  // Blank input succeeds with an empty string and sends no request.
  if (trimmed.empty()) return std::string();

  auto attempt = [&]() -> std::expected<std::string, std::string> {
    HttpRequest request;
    request.method = "POST";
    request.url = service::polish_url();
    request.timeout = kAgentTimeout;
    request.headers.push_back({"Content-Type", "application/json"});
    if (auto authorization = service::authorization_header(token)) request.headers.push_back(*authorization);
    OrderedJson body = {{"dictionary", dictionary}, {"lang", lang}, {"text", std::string(trimmed)}};
    request.body = to_compact(body);

    HttpResult reply = shared_agent().fetch(request);
    if (!reply) return std::unexpected(reply.error().message);
    if (reply->status >= 400) return std::unexpected(describe_status(request.url, reply->status));
    auto parsed = parse_reply(reply->body);
    if (!parsed) return std::unexpected("invalid JSON reply: " + parsed.error());
    const Json& answer = *parsed;
    auto text = answer.is_object() ? answer.find("text") : answer.end();
    // The reply must be a JSON object whose "text" is a string that is not empty after trimming.
    // Anything else is an error, and the caller then keeps the raw chunk.
    if (!answer.is_object() || text == answer.end() || !text->is_string()) return std::unexpected("no text");
    std::string polished(unicode::trim(text->get<std::string>()));
    if (polished.empty()) return std::unexpected("empty reply");
    return polished;
  };

  auto result = attempt();
  if (result)
    log_event("polish ok [" + lang + "]: " + std::to_string(unicode::count_scalars(trimmed)) + " → " +
              std::to_string(unicode::count_scalars(*result)) + " chars");
  else
    log_event("polish skipped (" + result.error() + ") — using raw chunk");
  return result;
}

std::string polish_transcript(std::string_view text, const std::string& lang,
                              const std::vector<std::string>& dictionary, const std::optional<std::string>& token) {
  std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) return std::string(text);
  // On failure the untrimmed input comes back as it was.
  if (unicode::count_scalars(trimmed) <= kPolishChunkChars) {
    auto polished = polish_chunk(trimmed, lang, dictionary, token);
    return polished ? *polished : std::string(text);
  }
  std::string result;
  for (const std::string& chunk : split_polish_chunks(trimmed)) {
    auto polished = polish_chunk(chunk, lang, dictionary, token);
    std::string piece = polished ? *polished : chunk;
    // Pieces are joined with one space unless the text so far ends with a space or the piece
    // starts with one.
    if (!result.empty() && result.back() != ' ' && !piece.starts_with(' ')) result.push_back(' ');
    result += piece;
  }
  return result.empty() ? std::string(text) : result;
}

}  // namespace sayvo::text
