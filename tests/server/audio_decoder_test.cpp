/*
 * Checks the server's Ogg Opus, WAV and ffmpeg-backed decoders and its streaming resampler against
 * audio the test makes itself: a one-second 440 Hz tone after 100 ms of silence. The tone is
 * encoded with libopusenc, built byte by byte as WAV, or turned into M4A by ffmpeg. The decode
 * helper feeds a body whole, byte by byte or in seeded random splits, collects the 16-bit samples
 * each decoder hands its sink, and then calls finish. Outputs are judged by length at 16 kHz, tone
 * onset and a single-bin DFT amplitude, and split feeding must match whole feeding exactly.
 */
#include "server/audio_decoder.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <opusenc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/child_process.h"
#include "server/resampler.h"
#include "support/temp_dir.h"

namespace sayvo::server {
namespace {

using testing::TempDir;

constexpr double kToneHz = 440.0;
constexpr double kToneAmplitude = 0.5;
constexpr double kSilenceSeconds = 0.1;  // the tone starts late, so misaligned output shows

// One second: 100 ms of silence, then a 440 Hz tone. Interleaved; only the channels in `tone_channels` carry it.
std::vector<float> tone_fixture(std::uint32_t rate, int channels, std::vector<int> tone_channels = {0}) {
  // One second of frames at any rate. The tone starts at frame rate × 0.1, which is 1600 at 16
  // kHz, and channels not listed stay silent.
  std::size_t frames = rate;
  std::vector<float> samples(frames * channels, 0.0f);
  for (std::size_t frame = std::size_t(rate * kSilenceSeconds); frame < frames; ++frame) {
    // The phase comes from the frame index, so every channel carrying the tone gets the same value
    // at a given frame.
    float value = float(kToneAmplitude * std::sin(2.0 * std::numbers::pi * kToneHz * double(frame) / rate));
    for (int channel : tone_channels) samples[frame * channels + channel] = value;
  }
  return samples;
}

// A plain sine from sample 0 with no leading silence, used where the resampler is tested alone.
std::vector<float> sine(double frequency_hz, std::uint32_t rate, std::size_t count, double amplitude = 0.5) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i)
    samples[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * frequency_hz * double(i) / rate));
  return samples;
}

// The amplitude of one frequency within [begin, end) by a single-bin DFT; full scale is 1.0.
template <typename Sample>
double amplitude_at(const std::vector<Sample>& samples, double frequency_hz, std::uint32_t rate, std::size_t begin,
                    std::size_t end, double full_scale) {
  double real = 0.0, imaginary = 0.0;
  for (std::size_t i = begin; i < end; ++i) {
    double angle = 2.0 * std::numbers::pi * frequency_hz * double(i) / rate;
    real += samples[i] / full_scale * std::cos(angle);
    imaginary += samples[i] / full_scale * std::sin(angle);
  }
  // The sums correlate the window with a cosine and a sine at the frequency. Twice their magnitude
  // over the window length gives the amplitude, so a 0.5 sine over the window reads about 0.5.
  return 2.0 * std::hypot(real, imaginary) / double(end - begin);
}

// The 440 Hz amplitude in the steady part of a decoded fixture (16 kHz).
double tone_amplitude(const std::vector<std::int16_t>& samples) {
  // The window runs from 0.2 s to 0.9 s at 16 kHz, clear of the onset at 0.1 s and of the last 0.1
  // s. Samples are divided by 32768 so that full scale is 1.0.
  return amplitude_at(samples, kToneHz, kRecognitionRate, 3200, 14400, 32768.0);
}

// The first sample loud enough to be a tone of that amplitude.
std::size_t onset(const std::vector<std::int16_t>& samples, double amplitude = kToneAmplitude) {
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (std::abs(samples[i]) > amplitude * 32768 / 4) return i;
  return samples.size();
}

enum class Feeding { whole, byte_by_byte, random_splits };

// Feeds the body in the given way and finishes; the samples, or the first error.
std::expected<std::vector<std::int16_t>, std::string> decode(AudioDecoder& decoder, std::string_view body,
                                                             Feeding feeding = Feeding::whole) {
  std::vector<std::int16_t> samples;
  SampleSink sink = [&samples](std::span<const std::int16_t> block) -> std::expected<void, std::string> {
    samples.insert(samples.end(), block.begin(), block.end());
    return {};
  };
  // A fixed seed makes the random splits the same on every run. A draw of 0 feeds an empty span,
  // which a decoder must accept because the helper returns any error it reports.
  std::mt19937 random(7);
  std::size_t offset = 0;
  while (offset < body.size()) {
    std::size_t length = body.size() - offset;
    if (feeding == Feeding::byte_by_byte) length = 1;
    if (feeding == Feeding::random_splits) length = std::min(length, std::size_t(random() % 3000));
    // The first failed feed ends decoding with that error, and finish is not called.
    auto fed = decoder.feed(std::span<const char>(body.data() + offset, length), sink);
    if (!fed) return std::unexpected(fed.error());
    offset += length;
  }
  // finish hands whatever the decoder still holds to the same sink.
  auto finished = decoder.finish(sink);
  if (!finished) return std::unexpected(finished.error());
  return samples;
}

// ---- Ogg Opus ----

std::string encode_ogg_opus(const std::vector<float>& interleaved, std::uint32_t rate, int channels) {
  std::string bytes;
  // The write callback appends each block of encoded bytes to the string passed as user data. The
  // close callback has nothing to release.
  OpusEncCallbacks callbacks{[](void* user, const unsigned char* data, opus_int32 length) {
                               static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(data),
                                                                       std::size_t(length));
                               return 0;
                             },
                             [](void*) { return 0; }};
  OggOpusComments* comments = ope_comments_create();
  int error = 0;
  OggOpusEnc* encoder =
      ope_encoder_create_callbacks(&callbacks, &bytes, comments, opus_int32(rate), channels, 0, &error);
  EXPECT_EQ(error, OPE_OK);
  // A page per ~100 ms, as a live upload sends them, rather than one page for the whole second.
  EXPECT_EQ(ope_encoder_ctl(encoder, OPE_SET_MUXING_DELAY(4800)), OPE_OK);
  // The frame count is the interleaved count divided by the channel count.
  EXPECT_EQ(ope_encoder_write_float(encoder, interleaved.data(), int(interleaved.size() / channels)), OPE_OK);
  // Draining flushes the final packets and pages, so the last page's granule position is written.
  EXPECT_EQ(ope_encoder_drain(encoder), OPE_OK);
  ope_encoder_destroy(encoder);
  ope_comments_destroy(comments);
  return bytes;
}

// Pages of one logical stream holding the given packets, each packet flushed onto its own page.
std::string ogg_pages(const std::vector<std::string>& packets) {
  ogg_stream_state stream;
  // Uses a fixed serial number. b_o_s marks the first packet and e_o_s the last, and flushing
  // after each packetin puts every packet on a page of its own.
  ogg_stream_init(&stream, 1234);
  std::string bytes;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    ogg_packet packet{};
    packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packets[i].data()));
    packet.bytes = long(packets[i].size());
    packet.b_o_s = i == 0;
    packet.e_o_s = i + 1 == packets.size();
    packet.packetno = ogg_int64_t(i);
    ogg_stream_packetin(&stream, &packet);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) {
      bytes.append(reinterpret_cast<const char*>(page.header), std::size_t(page.header_len));
      bytes.append(reinterpret_cast<const char*>(page.body), std::size_t(page.body_len));
    }
  }
  ogg_stream_clear(&stream);
  return bytes;
}

// Builds an OpusHead packet by hand so the refusal cases can state any channel count and mapping
// family. For a nonzero family, the stream counts and one mapping byte per channel follow.
std::string opus_head(int channels, int mapping_family) {
  std::string head = "OpusHead";
  head += {char(1), char(channels), char(0x38), char(1)};  // version 1, pre-skip 312
  head += {char(0x80), char(0x3E), char(0), char(0)};      // 16000 Hz input
  head += {char(0), char(0), char(mapping_family)};        // no gain
  if (mapping_family != 0) {
    head += {char(channels), char(channels - 1)};  // streams, coupled streams
    for (int channel = 0; channel < channels; ++channel) head += char(channel);
  }
  return head;
}

// Encoded once: the mono fixture at 16 and 48 kHz, and a stereo one where only the left channel
// carries the tone.
struct OpusFixtures {
  std::string mono_16k = encode_ogg_opus(tone_fixture(16000, 1), 16000, 1);
  std::string mono_48k = encode_ogg_opus(tone_fixture(48000, 1), 48000, 1);
  std::string stereo_left_only = encode_ogg_opus(tone_fixture(48000, 2, {0}), 48000, 2);
};

const OpusFixtures& opus_fixtures() {
  // A function-local static, built on first use and shared by every test below.
  static const OpusFixtures fixtures;
  return fixtures;
}

TEST(OggOpusDecoderTest, DecodesToneAtEitherInputRateWithPreSkipAndEndTrimmed) {
  for (const std::string* body : {&opus_fixtures().mono_16k, &opus_fixtures().mono_48k}) {
    auto samples = decode(*make_ogg_opus_decoder(), *body);
    ASSERT_TRUE(samples) << samples.error();
    // The last page's position trims the encoder's padding; the pre-skip drops its warm-up.
    EXPECT_EQ(samples->size(), 16000u);
    // The onset must fall within 16 samples, 1 ms at 16 kHz, of sample 1600.
    EXPECT_NEAR(double(onset(*samples)), kSilenceSeconds * 16000, 16);
    EXPECT_NEAR(tone_amplitude(*samples), kToneAmplitude, 0.05);
  }
}

TEST(OggOpusDecoderTest, SplitsAnywhereGiveTheSameSamples) {
  auto whole = decode(*make_ogg_opus_decoder(), opus_fixtures().mono_48k, Feeding::whole);
  ASSERT_TRUE(whole) << whole.error();
  for (Feeding feeding : {Feeding::byte_by_byte, Feeding::random_splits}) {
    auto split = decode(*make_ogg_opus_decoder(), opus_fixtures().mono_48k, feeding);
    ASSERT_TRUE(split) << split.error();
    // Splitting must not change a single sample.
    EXPECT_EQ(*split, *whole);
  }
}

TEST(OggOpusDecoderTest, DeliversEachPacketAsItCompletes) {
  const std::string& body = opus_fixtures().mono_48k;
  auto decoder = make_ogg_opus_decoder();
  std::size_t delivered = 0;
  SampleSink sink = [&delivered](std::span<const std::int16_t> block) -> std::expected<void, std::string> {
    delivered += block.size();
    return {};
  };
  // Half the body is fed: about half the audio must be out before the end is known.
  ASSERT_TRUE(decoder->feed(std::span<const char>(body.data(), body.size() / 2), sink));
  // Half of the one-second body should give roughly half of 16000 samples before finish is called,
  // so packets are decoded as their pages complete.
  EXPECT_GT(delivered, 4000u);
  EXPECT_LT(delivered, 12000u);
}

TEST(OggOpusDecoderTest, StereoIsMixedToMono) {
  auto samples = decode(*make_ogg_opus_decoder(), opus_fixtures().stereo_left_only, Feeding::random_splits);
  ASSERT_TRUE(samples) << samples.error();
  // Stereo input still yields 16000 mono samples at 16 kHz.
  EXPECT_EQ(samples->size(), 16000u);
  // Only the left channel carries the tone: the average has half its amplitude.
  EXPECT_NEAR(tone_amplitude(*samples), kToneAmplitude / 2, 0.04);
}

TEST(OggOpusDecoderTest, SinkErrorIsReturnedUnchanged) {
  auto decoder = make_ogg_opus_decoder();
  SampleSink failing = [](std::span<const std::int16_t>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("recording too long"));
  };
  // The sink's error comes back from feed itself, not only from finish.
  auto fed = decoder->feed(opus_fixtures().mono_16k, failing);
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error(), "recording too long");
}

TEST(OggOpusDecoderTest, RefusesWhatIsNotWholeOggOpus) {
  const std::string& good = opus_fixtures().mono_16k;
  std::string flipped = good;
  // XOR with 0x55 changes one byte two thirds of the way in, which the Ogg page checksum catches.
  flipped[good.size() * 2 / 3] ^= 0x55;
  struct Case {
    const char* name;
    std::string body;
    const char* error;
  };
  // Expected errors are matched as substrings. The Vorbis case is a valid Ogg stream whose first
  // packet is not OpusHead. A body cut short reports "truncated" whether it ends in the header or
  // in the last page.
  const Case cases[] = {
      {"garbage", std::string(200, 'x'), "not an Ogg Opus stream"},
      {"a WAV file", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), "not an Ogg Opus stream"},
      {"Ogg Vorbis", ogg_pages({std::string("\x01vorbis") + std::string(23, '\0'), "\x03vorbis"}),
       "not an Ogg Opus stream"},
      {"surround mapping", ogg_pages({opus_head(6, 1), "OpusTags"}), "mapping family 1"},
      {"second packet not OpusTags", ogg_pages({opus_head(1, 0), "NotTags!", "x"}), "OpusTags"},
      {"empty body", "", "truncated"},
      {"cut inside the header", good.substr(0, 40), "truncated"},
      {"cut inside the last page", good.substr(0, good.size() - 10), "truncated"},
      {"a damaged page", flipped, "corrupt"},
  };
  for (const Case& test : cases) {
    auto samples = decode(*make_ogg_opus_decoder(), test.body, Feeding::random_splits);
    ASSERT_FALSE(samples) << test.name;
    EXPECT_NE(samples.error().find(test.error), std::string::npos) << test.name << ": " << samples.error();
  }
}

TEST(OggOpusDecoderTest, GarbageIsRefusedAtTheFirstBytes) {
  auto decoder = make_ogg_opus_decoder();
  SampleSink sink = [](std::span<const std::int16_t>) -> std::expected<void, std::string> { return {}; };
  // "Og" could still begin "OggS", so it is accepted; "g!" completes "Ogg!" and is refused.
  EXPECT_TRUE(decoder->feed(std::string_view("Og"), sink));
  EXPECT_FALSE(decoder->feed(std::string_view("g!"), sink));
  // Once failed, a decoder keeps failing.
  EXPECT_FALSE(decoder->feed(std::string_view("OggS"), sink));
  EXPECT_FALSE(decoder->finish(sink));
}

// ---- WAV ----

struct WavLayout {
  std::uint16_t format_tag = 1;  // 1 integer PCM, 3 float
  std::uint16_t channels = 1;
  std::uint32_t rate = 16000;
  std::uint16_t bits = 16;
  // When set, the fmt chunk says 0xFFFE, and format_tag moves into the extension.
  bool extensible = false;
  bool extra_chunks = false;               // an odd-sized chunk before "data" and one after it
  std::optional<std::uint32_t> data_size;  // what the header claims; the real size by default
};

// Writes the low byte first, as WAV stores integers; put_u32 writes two such halves, low half
// first.
void put_u16(std::string& out, std::uint32_t value) {
  out += char(value & 0xFF);
  out += char((value >> 8) & 0xFF);
}

void put_u32(std::string& out, std::uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}

std::string make_wav(const WavLayout& layout, const std::vector<float>& interleaved) {
  std::string data;
  for (float value : interleaved) {
    // Integer formats use the clamped value, but float samples are written raw.
    double clamped = std::clamp(double(value), -1.0, 1.0);
    if (layout.format_tag == 3) {
      char raw[4];
      std::memcpy(raw, &value, 4);
      data.append(raw, 4);
    } else if (layout.bits == 8) {
      // 8-bit WAV is unsigned with 128 as zero: 0.5 becomes lround(63.5) + 128 = 192.
      data += char(std::lround(clamped * 127.0) + 128);
    } else {
      // Scaled by 2^(bits−1) − 1 and written low byte first: for 16 bits, 0.5 becomes
      // llround(16383.5) = 16384.
      std::int64_t scaled = std::llround(clamped * double((std::int64_t{1} << (layout.bits - 1)) - 1));
      for (int byte = 0; byte < layout.bits / 8; ++byte) data += char((scaled >> (8 * byte)) & 0xFF);
    }
  }
  std::string fmt;
  put_u16(fmt, layout.extensible ? 0xFFFE : layout.format_tag);
  put_u16(fmt, layout.channels);
  put_u32(fmt, layout.rate);
  // Byte rate, then block align: 16 kHz mono 16-bit gives 32000 and 2.
  put_u32(fmt, layout.rate * layout.channels * layout.bits / 8);
  put_u16(fmt, layout.channels * layout.bits / 8);
  put_u16(fmt, layout.bits);
  if (layout.extensible) {
    // The extension is 22 bytes: the valid bits, channel mask 3, then a subformat whose first two
    // bytes are the real format tag, followed by its fixed remainder.
    put_u16(fmt, 22);
    put_u16(fmt, layout.bits);
    put_u32(fmt, 3);
    put_u16(fmt, layout.format_tag);
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string body = "WAVE";
  // Each chunk is an id, a stated size and its content. Odd content gets a pad byte that the
  // stated size leaves out, so "LIST" with "INFOx" states 5 but takes 6 bytes.
  auto chunk = [&body](std::string_view id, const std::string& content, std::uint32_t size) {
    body += id;
    put_u32(body, size);
    body += content;
    if (content.size() % 2) body += '\0';
  };
  if (layout.extra_chunks) chunk("LIST", "INFOx", 5);
  chunk("fmt ", fmt, std::uint32_t(fmt.size()));
  chunk("data", data, layout.data_size.value_or(std::uint32_t(data.size())));
  if (layout.extra_chunks) chunk("LIST", "trailing metadata, not audio", 28);
  // A stated data size of 0xFFFFFFFF marks a streamed file, so the RIFF size says the same.
  // Otherwise the RIFF size is the real body length, including "WAVE".
  std::uint32_t riff_size = layout.data_size == 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(body.size());
  std::string file = "RIFF";
  put_u32(file, riff_size);
  return file + body;
}

std::vector<std::int16_t> as_int16(const std::vector<float>& samples) {
  std::vector<std::int16_t> out;
  // Uses the same rounding as make_wav's 16-bit path, so the exact cases compare equal sample for
  // sample.
  for (float value : samples) out.push_back(std::int16_t(std::lround(value * 32767.0)));
  return out;
}

TEST(WavDecoderTest, DecodesEveryLayoutToTheToneAt16kHzWhateverTheSplits) {
  struct Case {
    const char* name;
    WavLayout layout;
    std::vector<int> tone_channels;
    double amplitude;
    bool exact;  // 16 kHz mono 16-bit: the samples pass through unchanged
  };
  // The amplitude is halved where only one of two channels carries the tone, since channels are
  // averaged; extensible stereo has the tone on both channels and keeps it. The stated sizes
  // 0xFFFFFFFF and 0 make the decoder read data up to the end of the body.
  const Case cases[] = {
      {"16-bit 16 kHz mono", {}, {0}, kToneAmplitude, true},
      {"16-bit 48 kHz stereo, tone on the left", {.channels = 2, .rate = 48000}, {0}, kToneAmplitude / 2, false},
      {"float 44.1 kHz mono", {.format_tag = 3, .rate = 44100, .bits = 32}, {0}, kToneAmplitude, false},
      {"24-bit 16 kHz mono", {.bits = 24}, {0}, kToneAmplitude, false},
      {"32-bit 8 kHz mono", {.rate = 8000, .bits = 32}, {0}, kToneAmplitude, false},
      {"extensible 16-bit stereo", {.channels = 2, .extensible = true}, {0, 1}, kToneAmplitude, false},
      {"extensible float 22.05 kHz",
       {.format_tag = 3, .rate = 22050, .bits = 32, .extensible = true},
       {0},
       kToneAmplitude,
       false},
      {"chunks around data", {.extra_chunks = true}, {0}, kToneAmplitude, true},
      {"streamed, size 0xFFFFFFFF", {.data_size = 0xFFFFFFFFu}, {0}, kToneAmplitude, true},
      {"streamed 48 kHz, size 0", {.rate = 48000, .data_size = 0u}, {0}, kToneAmplitude, false},
  };
  for (const Case& test : cases) {
    std::vector<float> source = tone_fixture(test.layout.rate, test.layout.channels, test.tone_channels);
    std::string body = make_wav(test.layout, source);
    auto whole = decode(*make_wav_decoder(), body);
    ASSERT_TRUE(whole) << test.name << ": " << whole.error();
    // Every layout comes out as 16000 samples at 16 kHz, with the onset within 2 samples of 1600.
    EXPECT_EQ(whole->size(), 16000u) << test.name;
    EXPECT_NEAR(tone_amplitude(*whole), test.amplitude, 0.01) << test.name;
    EXPECT_NEAR(double(onset(*whole, test.amplitude)), kSilenceSeconds * 16000, 2) << test.name;
    if (test.exact) {
      EXPECT_EQ(*whole, as_int16(source)) << test.name;
    }
    for (Feeding feeding : {Feeding::byte_by_byte, Feeding::random_splits}) {
      auto split = decode(*make_wav_decoder(), body, feeding);
      ASSERT_TRUE(split) << test.name << ": " << split.error();
      EXPECT_EQ(*split, *whole) << test.name;
    }
  }
}

TEST(WavDecoderTest, SampleFormatsKeepTheirPrecision) {
  // A ramp through the 16-bit range: 24-bit and float carry it exactly, 32-bit within rounding.
  std::vector<float> ramp;
  // Steps of 97 from −32768 give 676 values below 32768, each a whole 16-bit level.
  for (int value = -32768; value < 32768; value += 97) ramp.push_back(float(value) / 32768.0f);
  for (WavLayout layout : {WavLayout{.bits = 24}, WavLayout{.bits = 32}, WavLayout{.format_tag = 3, .bits = 32}}) {
    auto samples = decode(*make_wav_decoder(), make_wav(layout, ramp));
    ASSERT_TRUE(samples) << samples.error();
    ASSERT_EQ(samples->size(), ramp.size());
    for (std::size_t i = 0; i < ramp.size(); ++i)
      ASSERT_NEAR((*samples)[i], ramp[i] * 32768.0f, 1.0) << layout.bits << " bits, sample " << i;
  }
}

TEST(WavDecoderTest, RefusesWhatItCannotRead) {
  std::vector<float> tone = tone_fixture(16000, 1);
  std::string good = make_wav({}, tone);
  // After the 12-byte RIFF header comes a "junk" chunk with 100000 filler bytes behind it, which
  // keeps any data chunk out of the first 64 KB.
  std::string huge_chunk = good.substr(0, 12) + "junk" + std::string("\xA0\x86\x01\x00", 4) + std::string(100000, 'j');
  // A data chunk comes right after "WAVE", before any fmt chunk.
  std::string data_first = good.substr(0, 12) + "data" + std::string(4, '\0');
  struct Case {
    const char* name;
    std::string body;
    const char* error;
  };
  // Errors are matched as substrings. 8-bit PCM is a layout make_wav writes, yet the decoder
  // refuses it; the 64-bit float and ADPCM cases carry no samples, since their headers alone are
  // refused.
  const Case cases[] = {
      {"garbage", "hello, this is not audio at all", "not a WAV file"},
      {"another RIFF type",
       std::string("RIFF\x24\x00\x00\x00"
                   "AVI LIST",
                   16),
       "not a WAV file"},
      {"empty body", "", "truncated"},
      {"cut inside the header", good.substr(0, 30), "truncated WAV header"},
      {"cut inside the data", good.substr(0, good.size() / 2), "truncated WAV data"},
      {"8-bit PCM", make_wav({.bits = 8}, tone), "unsupported WAV format"},
      {"64-bit float", make_wav({.format_tag = 3, .bits = 64}, {}), "unsupported WAV format"},
      {"ADPCM", make_wav({.format_tag = 2, .bits = 4}, {}), "unsupported WAV format"},
      {"data before fmt", data_first, "data chunk before fmt"},
      {"no data in the first 64 KB", huge_chunk, "header too large"},
  };
  for (const Case& test : cases) {
    auto samples = decode(*make_wav_decoder(), test.body, Feeding::random_splits);
    ASSERT_FALSE(samples) << test.name;
    EXPECT_NE(samples.error().find(test.error), std::string::npos) << test.name << ": " << samples.error();
  }
}

TEST(WavDecoderTest, SinkErrorIsReturnedUnchanged) {
  auto decoder = make_wav_decoder();
  SampleSink failing = [](std::span<const std::int16_t>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("recording too long"));
  };
  // A 48 kHz body passes through resampling before reaching the sink, and the sink's error still
  // comes back from feed.
  auto fed = decoder->feed(make_wav({.rate = 48000}, tone_fixture(48000, 1)), failing);
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error(), "recording too long");
}

// ---- The resampler on its own ----

std::vector<float> resample(const std::vector<float>& input, std::uint32_t from, std::uint32_t to,
                            std::size_t block = 0) {
  StreamingResampler resampler(from, to);
  std::vector<float> output;
  // A block of 0 means one call with the whole input; finish then flushes what the resampler holds
  // back.
  if (block == 0) block = input.size();
  for (std::size_t offset = 0; offset < input.size(); offset += block)
    resampler.process(std::span(input).subspan(offset, std::min(block, input.size() - offset)), output);
  resampler.finish(output);
  return output;
}

TEST(StreamingResamplerTest, KeepsSpeechBandAndRemovesWhatWouldAlias) {
  struct Case {
    std::uint32_t from;
    double frequency_hz;
    double expected_amplitude;  // at the same frequency after resampling
    double alias_hz;            // where a missing low-pass would put it (0: nothing to check)
  };
  // At 16 kHz everything above 8 kHz must be removed: 12 kHz from 48 kHz would fold to 16000 −
  // 12000 = 4000 Hz, and 10 kHz from 44.1 kHz to 6000 Hz. When upsampling from 8 kHz, 1 kHz keeps
  // its amplitude, and its image at 8000 − 1000 = 7000 Hz must stay below 0.005.
  const Case cases[] = {
      {48000, 4000, 0.5, 0},     {48000, 12000, 0.0, 4000}, {44100, 1000, 0.5, 0},
      {44100, 10000, 0.0, 6000}, {8000, 1000, 0.5, 7000},   {22050, 3000, 0.5, 0},
  };
  for (const Case& test : cases) {
    auto output = resample(sine(test.frequency_hz, test.from, test.from), test.from, 16000);
    // One second in gives 16000 samples out at every source rate.
    ASSERT_EQ(output.size(), 16000u) << test.from;
    if (test.expected_amplitude > 0) {
      // The window from 2000 to 14000 stays clear of the edges.
      EXPECT_NEAR(amplitude_at(output, test.frequency_hz, 16000, 2000, 14000, 1.0), test.expected_amplitude, 0.01)
          << test.from << " Hz, " << test.frequency_hz << " Hz";
    }
    if (test.alias_hz > 0) {
      EXPECT_LT(amplitude_at(output, test.alias_hz, 16000, 2000, 14000, 1.0), 0.005)
          << test.from << " Hz, " << test.frequency_hz << " Hz";
    }
  }
}

TEST(StreamingResamplerTest, BlocksOfAnySizeGiveTheSameOutput) {
  std::vector<float> input = sine(523.0, 44100, 30000);
  std::vector<float> whole = resample(input, 44100, 16000);
  // 30000 × 160 / 441 = 10884.35, so 10885 samples come out.
  EXPECT_EQ(whole.size(), std::size_t(std::ceil(30000.0 * 160 / 441)));
  // Blocks of 1, 7, 441 and 4096 samples must give output identical to a single call.
  for (std::size_t block : {1, 7, 441, 4096}) EXPECT_EQ(resample(input, 44100, 16000, block), whole) << block;
}

TEST(StreamingResamplerTest, ConstantInputStaysConstantAtEveryFraction) {
  // One second of a constant 0.25 at 11025 Hz lands on output positions at many fractional offsets
  // between input samples, and each must stay at 0.25.
  auto output = resample(std::vector<float>(11025, 0.25f), 11025, 16000);
  // Away from the edges, where silence is assumed beyond the input.
  for (std::size_t i = 200; i + 200 < output.size(); ++i) ASSERT_NEAR(output[i], 0.25f, 1e-4) << i;
}

// ---- ffmpeg ----

bool ffmpeg_on_path() {
  // Splits PATH at ':' and returns true at the first directory holding an executable ffmpeg; an
  // unset PATH finds none.
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    std::string_view directory = rest.substr(0, rest.find(':'));
    // Drops the directory and its colon. The clamp lets the last entry, which has no colon, empty
    // the rest.
    rest.remove_prefix(std::min(rest.size(), directory.size() + 1));
    if (::access((std::filesystem::path(directory) / "ffmpeg").c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::size_t entries(const std::filesystem::path& directory) {
  // Counts directory entries, so a leftover upload file shows as nonzero.
  return std::size_t(std::distance(std::filesystem::directory_iterator(directory), {}));
}

class FfmpegDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp skips the whole test body where ffmpeg is absent.
    if (!ffmpeg_on_path()) GTEST_SKIP() << "ffmpeg is not installed; the ffmpeg decoder cannot be tested";
  }

  // The tone fixture as AAC in an M4A container, made by ffmpeg from a WAV.
  std::string make_m4a() {
    // The WAV is written at 48 kHz mono, and ffmpeg encodes it to AAC at 96 kbit/s.
    std::filesystem::path wav = sources_ / "tone.wav", m4a = sources_ / "tone.m4a";
    testing::write_text(wav, make_wav({.rate = 48000}, tone_fixture(48000, 1)));
    auto status = run_to_completion(
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", wav.string(), "-c:a", "aac", "-b:a", "96k", m4a.string()},
        true);
    EXPECT_TRUE(status && status->success());
    return testing::read_text(m4a);
  }

  // sources_ holds inputs made for a test; uploads_ is the folder handed to the decoder and is
  // checked to be emptied.
  TempDir sources_;
  TempDir uploads_;
};

TEST_F(FfmpegDecoderTest, DecodesM4aThroughAPrivateFileItRemoves) {
  std::string m4a = make_m4a();
  ASSERT_GT(m4a.size(), 1000u);
  auto decoder = make_ffmpeg_decoder(uploads_.path());
  SampleSink sink = [](std::span<const std::int16_t>) -> std::expected<void, std::string> { return {}; };
  // Feeding only the first 100 bytes is enough for the decoder to create its file.
  ASSERT_TRUE(decoder->feed(std::string_view(m4a).substr(0, 100), sink));
  // While the body arrives it sits in one file only its owner can read.
  auto file = std::filesystem::directory_iterator(uploads_.path())->path();
  struct stat info {};
  // lstat rather than stat, so a symlink could not pass as the regular file checked below.
  ASSERT_EQ(::lstat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // Destroying the decoder without finish must remove its file.
  decoder.reset();
  EXPECT_EQ(entries(uploads_.path()), 0u) << "a decoder dropped without finish leaves its file";

  auto samples = decode(*make_ffmpeg_decoder(uploads_.path()), m4a, Feeding::random_splits);
  ASSERT_TRUE(samples) << samples.error();
  // AAC's priming and padding are trimmed by ffmpeg to within a frame.
  EXPECT_NEAR(double(samples->size()), 16000.0, 1024.0);
  EXPECT_NEAR(tone_amplitude(*samples), kToneAmplitude, 0.05);
  EXPECT_EQ(entries(uploads_.path()), 0u);
}

TEST_F(FfmpegDecoderTest, RefusesWhatFfmpegCannotDecode) {
  // A playlist would make ffmpeg open other files; it is not an audio format it may read.
  std::string playlist =
      "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + (sources_ / "tone.wav").string() + "\n#EXT-X-ENDLIST\n";
  // The playlist names this WAV, written before decoding, so a decoder that followed the playlist
  // would find real audio.
  testing::write_text(sources_ / "tone.wav", make_wav({}, tone_fixture(16000, 1)));
  // Filler, the playlist and an empty body all fail as undecodable, and each leaves the upload
  // folder empty.
  for (const std::string& body : {std::string(5000, 'x'), playlist, std::string()}) {
    auto samples = decode(*make_ffmpeg_decoder(uploads_.path()), body);
    ASSERT_FALSE(samples);
    EXPECT_NE(samples.error().find("undecodable audio"), std::string::npos) << samples.error();
    EXPECT_EQ(entries(uploads_.path()), 0u);
  }
}

TEST(FfmpegDecoderMissingTest, SaysFfmpegIsNotFound) {
  TempDir empty_path, uploads;
  // PATH holds only an empty folder, so no ffmpeg can be found, and the failure leaves no file
  // behind.
  testing::ScopedEnv path("PATH", empty_path.path().c_str());
  auto samples = decode(*make_ffmpeg_decoder(uploads.path()), std::string(100, 'x'));
  ASSERT_FALSE(samples);
  EXPECT_NE(samples.error().find("ffmpeg not found"), std::string::npos) << samples.error();
  EXPECT_EQ(entries(uploads.path()), 0u);
}

}  // namespace
}  // namespace sayvo::server
