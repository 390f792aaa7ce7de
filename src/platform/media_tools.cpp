/*
 * Lists a local ffmpeg before the one on PATH, and no system AAC encoder.
 */
#include "platform/media_tools.h"

namespace sayvo::platform {

std::vector<std::string> ffmpeg_locations() { return {"/usr/local/bin/ffmpeg", "ffmpeg"}; }

std::string system_aac_encoder() { return ""; }

}  // namespace sayvo::platform
