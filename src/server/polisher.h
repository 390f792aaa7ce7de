#pragma once
// Polish of a transcript: the deterministic rules, or an OpenAI-compatible chat endpoint (a local language model
// server) when one is configured, with the rules as the fallback whenever the model fails, is slow, or answers
// with something that is not a cleaned version of the dictation. Thread-safe; `polish` blocks on the network
// only when a chat endpoint is configured, at most for its time-out.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvo::server {

struct ChatPolisherOptions {
  std::string base_url;  // "http://127.0.0.1:8081": POST {base_url}/v1/chat/completions
  std::string model;
  std::string api_key;  // sent as a bearer token when not empty; never logged
  std::chrono::milliseconds timeout{5000};
};

// One chat call that only cleans the text. The model's cleaned text, or an error text (transport, status, a
// reply without text, or a reply refused by `looks_like_cleaned_version`).
std::expected<std::string, std::string> polish_with_chat(const ChatPolisherOptions& options, std::string_view text,
                                                         std::string_view lang,
                                                         const std::vector<std::string>& dictionary);

class Polisher {
 public:
  explicit Polisher(std::optional<ChatPolisherOptions> chat = std::nullopt) : chat_(std::move(chat)) {}
  std::string polish(std::string_view text, std::string_view lang, const std::vector<std::string>& dictionary) const;

 private:
  std::optional<ChatPolisherOptions> chat_;
};

}  // namespace sayvo::server
