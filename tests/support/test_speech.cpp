/*
 * Makes spoken test audio by running festival's text2wave and then sox, reads 16-bit samples back,
 * and scores a transcript against its reference. The programs are checked on PATH first, so a
 * missing tool becomes an error string rather than a failed run. Text goes to a file, text2wave
 * writes a raw WAV from it, and sox resamples that into the final file. Word error rate uses the
 * same lower-casing and whitespace split for both texts.
 */
#include "support/test_speech.h"

#include "core/child_process.h"
#include "core/unicode.h"
#include "core/wav_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace sayvo::testing {
namespace {

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  // With PATH unset, only /usr/bin and /bin are searched.
  std::stringstream dirs(path == nullptr ? "/usr/bin:/bin" : path);
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
  return false;
}

std::expected<void, std::string> run(const std::vector<std::string>& argv, const std::string& failure_hint) {
  auto status = run_to_completion(argv, /*search_path=*/true);
  if (!status) return std::unexpected(argv[0] + " could not start: " + status.error());
  // The hint is added only when the program started but exited badly, since only then can a
  // missing voice be the cause.
  if (!status->success()) return std::unexpected(argv[0] + " failed (" + status->display() + ")" + failure_hint);
  return {};
}

std::vector<std::string> lower_words(const std::string& text) {
  std::vector<std::string> words;
  std::u32string word;
  // Only whitespace separates words, so punctuation stays attached: "hello," and "hello" count as
  // different words.
  for (char32_t c : unicode::to_utf32(unicode::to_lower(text))) {
    if (unicode::is_white_space(c)) {
      if (!word.empty()) words.push_back(unicode::to_utf8(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(unicode::to_utf8(word));
  return words;
}

}  // namespace

std::expected<std::filesystem::path, std::string> make_speech_wav(const std::filesystem::path& dir,
                                                                  const std::string& text) {
  if (!on_path("text2wave")) return std::unexpected("festival's text2wave is not installed (package festival)");
  if (!on_path("sox")) return std::unexpected("sox is not installed (package sox)");

  // One set of files per text, so several sentences can share a directory.
  std::string stem = "speech-" + std::to_string(std::hash<std::string>{}(text));
  auto text_path = dir / (stem + ".txt");
  auto raw_path = dir / (stem + "-raw.wav");
  auto wav_path = dir / (stem + ".wav");
  {
    std::ofstream out(text_path, std::ios::binary | std::ios::trunc);
    out << text << "\n";
    // The stream is checked while still open, so a failed write is reported before any program
    // runs.
    if (!out) return std::unexpected("cannot write " + text_path.string());
  }
  auto spoken =
      run({"text2wave", "-eval", "(voice_cmu_us_slt_arctic_hts)", text_path.string(), "-o", raw_path.string()},
          " - is the voice package festvox-us-slt-hts installed?");
  if (!spoken) return std::unexpected(spoken.error());
  // The festival output is converted to 16 kHz, one channel and 16 bits, the format promised to
  // callers.
  auto converted = run({"sox", raw_path.string(), "-r", "16000", "-c", "1", "-b", "16", wav_path.string()}, "");
  if (!converted) return std::unexpected(converted.error());
  return wav_path;
}

std::expected<std::vector<std::int16_t>, std::string> read_pcm16(const std::filesystem::path& path) {
  auto audio = read_wav(path);
  if (!audio) return std::unexpected(audio.error());
  std::vector<std::int16_t> samples;
  for (float sample : audio->mono())  // the reader scales 16-bit samples by 1/32768: this undoes it exactly
    samples.push_back(static_cast<std::int16_t>(std::clamp(std::lround(sample * 32768.0f), -32768L, 32767L)));
  return samples;
}

double word_error_rate(const std::string& reference, const std::string& hypothesis) {
  auto expected = lower_words(reference);
  auto heard = lower_words(hypothesis);
  // With no reference words there is nothing to divide by, so any heard word counts as a total
  // miss.
  if (expected.empty()) return heard.empty() ? 0.0 : 1.0;
  // Levenshtein distance over words, one row at a time.
  std::vector<std::size_t> previous(heard.size() + 1), current(heard.size() + 1);
  for (std::size_t j = 0; j <= heard.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= expected.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= heard.size(); ++j) {
      // Example: reference "a b c" and hypothesis "a c" have distance 1 (one deletion), giving
      // 1/3.
      std::size_t substitution = previous[j - 1] + (expected[i - 1] == heard[j - 1] ? 0 : 1);
      current[j] = std::min({substitution, previous[j] + 1, current[j - 1] + 1});
    }
    // After the swap, previous holds the row just finished, so after the last row the distance is
    // previous[heard.size()].
    std::swap(previous, current);
  }
  return static_cast<double>(previous[heard.size()]) / static_cast<double>(expected.size());
}

}  // namespace sayvo::testing
