#pragma once
// The polish service client: long transcripts in sentence-aligned chunks of at most 180 characters, each posted
// with the language and the personal dictionary through the shared agent. Best effort: polish_transcript never
// fails, a failed chunk is replaced by its raw text.
//
// Blocking and stateless; the pipeline calls it on its blocking pool.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvo::text {

constexpr std::size_t kPolishChunkChars = 180;

// The recognition URL already asks the service to polish ("polish=" anywhere in it).
bool asr_inlines_polish();

// The chunks polish_transcript sends, in order: sentence-aligned, trimmed, non-empty.
std::vector<std::string> split_polish_chunks(std::string_view trimmed_text);

std::string polish_transcript(std::string_view text, const std::string& lang,
                              const std::vector<std::string>& dictionary, const std::optional<std::string>& token);

// The trimmed reply, or the error ("no text", "empty reply", "invalid JSON reply: {}", the client's description);
// logged either way with counts, never the text.
std::expected<std::string, std::string> polish_chunk(std::string_view chunk, const std::string& lang,
                                                     const std::vector<std::string>& dictionary,
                                                     const std::optional<std::string>& token);

}  // namespace sayvo::text
