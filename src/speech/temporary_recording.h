#pragma once
// Recordings on disk while an upload needs them (ffmpeg and the file upload read a file). They hold the user's
// voice, so they live in $XDG_RUNTIME_DIR (the user's own memory-backed folder) when it is usable, else in the
// temporary directory; they are created 0600 and exclusively, and removed by their guard however the upload ends.
// Each is named "sayvo-{pid}-{random}.wav" so that a later start can tell the files of a process that died.
//
// Any thread; blocks only on the file system.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "core/temporary_file.h"

namespace sayvo::speech {

// $XDG_RUNTIME_DIR when it is an absolute path to a folder of this user that only they may write in; else the
// temporary directory.
std::filesystem::path recording_directory();

// The samples as a 16-bit WAV file in `directory`, removed when the returned guard goes; a file that could not be
// written whole is removed at once. Errors: "create wav failed: {}", "wav too large" or the write error text.
std::expected<TemporaryFile, std::string> write_temporary_recording(std::span<const float> samples, std::uint32_t rate,
                                                                    const std::filesystem::path& directory);

// Removes the recordings (and their AAC copies) that processes now gone left in `directory`: a crash or a kill
// skips every guard. Only this user's regular files named as ours are touched; a live process keeps its files.
// Returns how many were removed.
std::size_t sweep_stale_recordings_in(const std::filesystem::path& directory);

// The sweep over recording_directory() and the temporary directory (where earlier releases kept recordings);
// logs the count when there was anything to remove. Meant for start-up.
void sweep_stale_recordings();

}  // namespace sayvo::speech
