/*
 * Presents the pages arriving through the page channel as one continuous byte stream for a request
 * body.
 */
#include "speech/page_channel.h"

#include <algorithm>
#include <cstring>

namespace sayvo::speech {

std::expected<std::size_t, std::string> ChannelReader::read(std::span<char> out) {
  if (out.empty()) return 0;
  while (position_ >= buffer_.size()) {
    // After the end or an error, every later read returns 0 without touching the channel.
    if (finished_) return 0;
    std::optional<PageMessage> message = receiver_.recv();
    if (!message) {
      finished_ = true;
      return 0;
    }
    if (auto* error = std::get_if<PageError>(&*message)) {
      finished_ = true;
      return std::unexpected(error->message);
    }
    buffer_ = std::move(std::get<std::vector<std::uint8_t>>(*message));
    position_ = 0;  // an empty page leaves the loop waiting for the next one
  }
  // A page longer than the caller's span is handed out over several reads, e.g. 300 bytes as 256,
  // then 44.
  std::size_t count = std::min(out.size(), buffer_.size() - position_);
  std::memcpy(out.data(), buffer_.data() + position_, count);
  position_ += count;
  if (position_ == buffer_.size()) {
    buffer_.clear();
    position_ = 0;
  }
  return count;
}

}  // namespace sayvo::speech
