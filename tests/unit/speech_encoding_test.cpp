// 16 kHz preparation, the live box filter, WAV layout and the page-channel reader.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/wav_reader.h"
#include "core/wav_writer.h"
#include "speech/opus_encoder.h"
#include "speech/page_channel.h"
#include "speech/prepare_16k.h"
#include "support/temp_dir.h"

namespace sayvo::speech {
namespace {

// Input 48000 Hz is a whole multiple of 16 kHz, factor 3. One output per input position 0, 3, ...,
// 48000 gives 16001 outputs from 48002 samples.
TEST(Prepare16k, DecimatesWholeMultiplesWithUnitGain) {
  std::vector<float> constant(48000 + 2, 0.5f);
  PreparedAudio prepared = prepare_16k(constant, 48000);
  EXPECT_EQ(prepared.rate, 16000u);
  ASSERT_EQ(prepared.samples.size(), 16001u);  // ⌈L ÷ 3⌉
  // Only outputs at least 16 away from either end are checked. The filter reaches 16 outputs'
  // worth of input on each side, so nearer the ends it sees zeros and falls short of 0.5.
  for (std::size_t i = 16; i + 16 < prepared.samples.size(); ++i) ASSERT_NEAR(prepared.samples[i], 0.5f, 1e-4f) << i;
  EXPECT_LT(prepared.samples.front(), 0.49f);  // missing neighbours count as zero
  EXPECT_LT(prepared.samples.back(), 0.49f);

  // 2.0 lies outside [-1, 1]. With unit gain a constant 2.0 would come out as 2.0, so every output
  // at 96 kHz (factor 6) must have been clamped.
  std::vector<float> loud(960, 2.0f);
  for (float sample : prepare_16k(loud, 96000).samples) ASSERT_LE(sample, 1.0f);
}

// The filter written the plain way, one tap after another in double precision: the fast form must agree with it
// to float rounding, at the edges (where missing neighbours count as zero) as in the middle.
std::vector<float> reference_decimation(const std::vector<float>& samples, std::size_t factor) {
  // The filter has 32·factor + 1 taps centred on tap 16·factor; for factor 3 that is 97 taps
  // centred on 48. The cutoff 0.45/factor cycles per input sample stays below the output's half
  // rate of 0.5/factor.
  const std::size_t order = 32 * factor, centre = 16 * factor;
  const double cutoff = 0.45 / static_cast<double>(factor), pi = std::acos(-1.0);
  std::vector<double> taps(order + 1);
  double total = 0;
  for (std::size_t n = 0; n <= order; ++n) {
    double offset = static_cast<double>(n) - static_cast<double>(centre);
    // At the centre the offset is zero, so the sinc's limit 2·cutoff is used instead of dividing
    // by zero. Every tap is then weighted by a Hamming window.
    double ideal = n == centre ? 2 * cutoff : std::sin(2 * pi * cutoff * offset) / (pi * offset);
    taps[n] = ideal * (0.54 - 0.46 * std::cos(2 * pi * static_cast<double>(n) / static_cast<double>(order)));
    // The taps are divided by this sum when applied, so a constant input comes out unchanged.
    total += taps[n];
  }
  std::vector<float> out;
  // Output positions step by factor from 0, so the output count is the ceiling of size / factor,
  // as in prepare_16k.
  for (std::size_t position = 0; position < samples.size(); position += factor) {
    double sum = 0;
    for (std::size_t n = 0; n <= order; ++n) {
      // The input index is position + n − centre. Taps that land before 0 or past the end are
      // skipped, which equals padding with zeros.
      std::ptrdiff_t index = static_cast<std::ptrdiff_t>(position + n) - static_cast<std::ptrdiff_t>(centre);
      if (index >= 0 && index < static_cast<std::ptrdiff_t>(samples.size())) sum += taps[n] / total * samples[index];
    }
    // Same clamp to [-1, 1] as the fast form, so loud inputs agree too.
    out.push_back(static_cast<float>(std::clamp(sum, -1.0, 1.0)));
  }
  return out;
}

TEST(Prepare16k, AgreesWithThePlainFilterToFloatRounding) {
  for (std::uint32_t rate : {32000u, 48000u, 96000u}) {
    // The lengths rate/10 + 7 are not multiples of the factor, so the last output sits on a
    // partial run. At 48000 Hz: 4807 samples, factor 3, 1603 outputs.
    std::vector<float> samples(rate / 10 + 7);
    std::uint32_t state = 7;
    for (float& sample : samples) {
      // A fixed-seed integer recurrence gives the same samples every run. The top 24 bits, divided
      // by 2^24 and shifted by −0.5, fall in [−0.5, 0.5).
      state = state * 1664525u + 1013904223u;
      sample = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    std::vector<float> expected = reference_decimation(samples, rate / 16000);
    std::vector<float> prepared = prepare_16k(samples, rate).samples;
    ASSERT_EQ(prepared.size(), expected.size()) << rate;
    for (std::size_t i = 0; i < expected.size(); ++i)
      ASSERT_NEAR(prepared[i], expected[i], 2e-6f) << rate << " at " << i;
  }
}

TEST(Prepare16k, OtherRatesPassUnchanged) {
  struct Case {
    std::uint32_t rate;
    std::size_t length;
    std::uint32_t prepared_rate;
    std::size_t prepared_length;
  };
  // 44100 and 16000 come back as given. Rate 0 and an empty 8000 input are reported as 16000 with
  // the samples untouched. An empty 48000 input keeps its rate and has no samples.
  for (Case c : {Case{44100, 441, 44100, 441}, Case{16000, 160, 16000, 160}, Case{0, 10, 16000, 10},
                 Case{8000, 0, 16000, 0}, Case{48000, 0, 48000, 0}}) {
    std::vector<float> samples(c.length, 0.25f);
    PreparedAudio prepared = prepare_16k(samples, c.rate);
    EXPECT_EQ(prepared.rate, c.prepared_rate) << c.rate;
    EXPECT_EQ(prepared.samples, std::vector<float>(c.prepared_length, 0.25f)) << c.rate;
  }
}

TEST(StreamingDecimator, CarriesPartialRunsAcrossBlocks) {
  // 512 = 3·170 + 2, so each block leaves a remainder that the next block completes. That is why a
  // block yields either 170 or 171 outputs.
  auto decimator = StreamingDecimator::create(48000);
  ASSERT_TRUE(decimator);
  std::size_t total = 0;
  for (int block = 0; block < 10; ++block) {
    std::vector<float> samples(512, 0.3f);
    std::size_t produced = decimator->process(samples).size();
    EXPECT_TRUE(produced == 170 || produced == 171) << produced;
    total += produced;
  }
  EXPECT_EQ(total, 5120u / 3);
  auto tail = decimator->finish();  // 5120 = 3 × 1706 + 2
  ASSERT_TRUE(tail);
  // finish gives one output for the 2 samples left over, and for a constant input that output is
  // the constant itself. A second finish has nothing left to give.
  EXPECT_NEAR(*tail, 0.3f, 1e-6f);
  EXPECT_FALSE(decimator->finish());

  auto passthrough = StreamingDecimator::create(16000);
  std::vector<float> block = {0.1f, -0.2f, 0.3f};
  // At 16 kHz blocks pass through as they are. Rates that cannot be split into whole runs, such as
  // 44100, or that lie below 16 kHz, are refused when the decimator is created.
  EXPECT_EQ(passthrough->process(block), block);
  EXPECT_EQ(StreamingDecimator::create(44100).error(), "input sample rate 44100 cannot stream to 16 kHz");
  EXPECT_EQ(StreamingDecimator::create(8000).error(), "input sample rate 8000 cannot stream to 16 kHz");
}

TEST(Wav, LayoutRoundingAndPrivateExclusiveCreation) {
  // Full scale maps to ±32767, so −1 and 1 stay symmetric. Inputs beyond 1 are clamped and NaN
  // gives 0.
  EXPECT_EQ(to_pcm16(-1.0f), -32767);
  EXPECT_EQ(to_pcm16(1.0f), 32767);
  EXPECT_EQ(to_pcm16(0.5f), 16384);  // 16383.5 rounded away from zero
  EXPECT_EQ(to_pcm16(-0.5f), -16384);
  EXPECT_EQ(to_pcm16(3.0f), 32767);
  EXPECT_EQ(to_pcm16(std::nanf("")), 0);

  testing::TempDir dir;
  // No samples still gives the full 44-byte RIFF/WAVE header, with the data chunk tag at offset
  // 36.
  ASSERT_TRUE(write_wav_mono_f32(dir / "empty.wav", {}, 16000));
  std::string empty = testing::read_text(dir / "empty.wav");
  ASSERT_EQ(empty.size(), 44u);
  EXPECT_EQ(empty.substr(0, 4), "RIFF");
  EXPECT_EQ(empty.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(empty.substr(36, 4), "data");

  std::vector<float> samples = {0.0f, 0.5f, -1.0f};
  ASSERT_TRUE(write_wav_mono_f32(dir / "three.wav", samples, 44100));
  auto read = read_wav(dir / "three.wav");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rate, 44100u);
  EXPECT_EQ(read->interleaved.size(), 3u);
  struct stat info {};
  ::stat((dir / "three.wav").c_str(), &info);
  // Only the owner may read or write the recording.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A name planted by someone else (file or link) is refused, never written through.
  std::filesystem::create_symlink(dir / "target", dir / "planted.wav");
  auto refused = write_wav_mono_f32(dir / "planted.wav", samples, 16000);
  ASSERT_FALSE(refused);
  // The error carries the system text for EEXIST: the dangling link counts as an existing name,
  // and its target is not created.
  EXPECT_EQ(refused.error(), "create wav failed: File exists");
  EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

TEST(ChannelReader, StreamsPagesSkipsEmptyOnesAndReportsErrors) {
  auto [sender, receiver] = make_page_channel();
  // The producer sends "abc", an empty page, "d", then an error; the sender is owned by the
  // thread.
  std::thread producer([s = std::move(sender)]() mutable {
    s.send(std::vector<std::uint8_t>{'a', 'b', 'c'});
    s.send(std::vector<std::uint8_t>{});
    s.send(std::vector<std::uint8_t>{'d'});
    s.send(PageError{"encode Opus samples: invalid argument"});
  });
  ChannelReader reader(std::move(receiver));
  // A 2-byte buffer makes "abc" take two reads (2, then 1), so the rest of a page carries over to
  // the next read. The empty page never surfaces as a zero count, because 0 means the stream is
  // finished.
  char buffer[2];
  std::string got;
  for (;;) {
    auto count = reader.read(buffer);
    // Once the data is drained, the sent PageError arrives in place of a count. After that, reads
    // return 0.
    if (!count) {
      EXPECT_EQ(count.error(), "encode Opus samples: invalid argument");
      break;
    }
    ASSERT_GT(*count, 0u);
    got.append(buffer, *count);
  }
  EXPECT_EQ(got, "abcd");
  EXPECT_EQ(reader.read(buffer), 0u);  // finished
  producer.join();
}

TEST(OpusEncoder, LowLatencyReleasesAPageEveryHundredMilliseconds) {
  // The live stream's reason to exist: pages leave while the user is still speaking.
  auto count_pages_after_one_second = [](PageLatency latency) {
    auto [sender, receiver] = make_page_channel();
    // ten blocks are written and send_ready_pages is asked after each one without flushing, adding
    // the number of pages it sends to pages.
    auto encoder = OpusPageEncoder::create(latency);
    std::atomic<std::uint64_t> pages{0};
    // The drain thread takes and discards pages until recv reports the channel closed.
    std::thread drain([r = std::move(receiver)]() mutable {
      while (r.recv()) {
      }
    });
    std::vector<float> block(kOpusBlockSamples, 0.1f);
    for (int i = 0; i < 10; ++i) {
      encoder->write(block);
      encoder->send_ready_pages(sender, OpusPageEncoder::Flush::no, &pages);
    }
    { auto closed = std::move(sender); }
    drain.join();
    return pages.load();
  };
  EXPECT_LE(count_pages_after_one_second(PageLatency::library_default), 2u);  // only the two header pages
  // Low latency must release at least one page per written block, not just the headers.
  EXPECT_GE(count_pages_after_one_second(PageLatency::low), 10u);
}

}  // namespace
}  // namespace sayvo::speech
