#pragma once
// The programs this OS offers for encoding whole recordings. Linux: ffmpeg from the distribution (or a local
// build in /usr/local), and no system AAC encoder; a macOS build names Homebrew's ffmpeg and /usr/bin/afconvert.

#include <string>
#include <vector>

namespace sayvo::platform {

// Where ffmpeg may be, tried in order; a bare name is looked up on PATH.
std::vector<std::string> ffmpeg_locations();

// The system's own AAC encoder, run as {encoder, "-f", "m4af", "-d", "aac", "-b", bitrate, wav, m4a}; empty where
// the system has none.
std::string system_aac_encoder();

}  // namespace sayvo::platform
