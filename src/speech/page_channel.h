#pragma once
// The page channel between an Opus encoder and the upload that streams its pages: capacity 4, messages are one
// Ogg page or an error message that aborts the upload. ChannelReader turns its receiving end into a request body.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.h"

namespace sayvo::speech {

struct PageError {
  std::string message;
};

using PageMessage = std::variant<std::vector<std::uint8_t>, PageError>;
using PageSender = Sender<PageMessage>;
using PageReceiver = Receiver<PageMessage>;

constexpr std::size_t kPageChannelCapacity = 4;

inline std::pair<PageSender, PageReceiver> make_page_channel() {
  return make_channel<PageMessage>(kPageChannelCapacity);
}

// Reads the pages as one byte stream. Blocks in read() until a page arrives; 0 marks the end (the encoder
// closed the channel); an error message in the channel is returned as the read error. One reader thread.
class ChannelReader {
 public:
  explicit ChannelReader(PageReceiver receiver) : receiver_(std::move(receiver)) {}

  std::expected<std::size_t, std::string> read(std::span<char> out);

 private:
  PageReceiver receiver_;
  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0;
  bool finished_ = false;
};

}  // namespace sayvo::speech
