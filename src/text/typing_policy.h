#pragma once
// What may be typed into another application: text from a service is shown to whatever has the focus as key
// presses, so nothing in it may act as a command there.
//
// - Control characters (C0, DEL, C1) are dropped: as keys they would be Escape, Backspace or worse.
// - A line break or tab becomes one space. Return sends a chat message or runs a half-typed shell command, Tab
//   moves the focus, and Shift+Return is a line break only in some applications (a terminal reads it as Return).
// - Bidirectional overrides and isolates are dropped: they reorder what the user sees without being seen.
// - The length is capped by the recording's duration (no one says more than about 25 characters a second), so a
//   runaway reply cannot type for minutes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sayvo::text {

// Characters typed at most for a recording of `audio_ms`: 40 a second plus 200.
std::size_t typing_limit(std::uint64_t audio_ms);

// Only for text not tied to a recording (the insert_text command).
constexpr std::size_t kTypingLimitWithoutAudio = 4000;

// The text as it may be typed: the rules above, then at most `limit` characters.
std::string typable_text(std::string_view text, std::size_t limit);

}  // namespace sayvo::text
