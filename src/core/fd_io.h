#pragma once
// The retry loops around read(2) and write(2), written once: an interrupted call is retried, a short write
// continued. Errors come back as the system's text.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace sayvo {

// Every byte, or the reason it stopped.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// One read of up to out.size() bytes; 0 at the end.
std::expected<std::size_t, std::string> read_some(int fd, std::span<char> out);

}  // namespace sayvo
