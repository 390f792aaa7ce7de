#pragma once
// Real speech for recognition tests, made at test time with festival's HTS voice (pocketsphinx understands it;
// it cannot understand espeak-ng), and a word error rate to judge what a recogniser heard.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace sayvo::testing {

// Speaks `text` into a 16-bit mono 16 kHz WAV inside `dir` and returns its path. The error says what is missing
// (festival, the cmu_us_slt_arctic_hts voice, sox) so a test can skip with it.
std::expected<std::filesystem::path, std::string> make_speech_wav(const std::filesystem::path& dir,
                                                                  const std::string& text);

// The samples of a 16-bit WAV, exactly as stored (mono files only; other channel counts are averaged).
std::expected<std::vector<std::int16_t>, std::string> read_pcm16(const std::filesystem::path& path);

// Word-level edit distance between the lower-cased, whitespace-split texts, divided by the reference's word
// count (an empty reference gives 0 for an empty hypothesis, else 1).
double word_error_rate(const std::string& reference, const std::string& hypothesis);

}  // namespace sayvo::testing
