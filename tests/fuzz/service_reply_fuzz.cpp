// The reading of every service reply (GraphQL, admin API, recognition, polish all go through parse_reply) on
// arbitrary bytes. What it accepts is no deeper than the limit (copying and printing recurse per level), and what
// it refuses is named by position only: its error never quotes the reply, which may hold dictated words.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "core/json.h"

namespace {

int depth(const sayvo::Json& value) {
  int deepest = 0;
  if (value.is_structured())
    for (const auto& member : value) deepest = std::max(deepest, depth(member));
  return value.is_structured() ? deepest + 1 : 0;
}

// The fields the reply handlers read, read the way they read them.
void read_like_the_handlers(const sayvo::Json& answer) {
  if (!answer.is_object()) return;
  auto errors = answer.find("errors");
  if (errors != answer.end() && errors->is_array() && !errors->empty() && errors->front().is_object()) {
    auto message = errors->front().find("message");
    if (message != errors->front().end() && message->is_string()) (void)message->get<std::string>();
  }
  for (const char* key : {"data", "text", "detail"}) {
    auto member = answer.find(key);
    if (member != answer.end() && member->is_string()) (void)member->get<std::string>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = sayvo::parse_reply(text);
  if (!parsed) {
    static const std::regex kPositionOnly(
        "empty document|invalid document|(syntax error|unexpected end|nested deeper than 64 levels) at byte [0-9]+");
    if (!std::regex_match(parsed.error(), kPositionOnly)) std::abort();
    return 0;
  }
  if (depth(*parsed) > sayvo::kMaxReplyDepth) std::abort();
  read_like_the_handlers(*parsed);
  // What was accepted prints and reads back as itself (the handlers log and forward parts of it).
  auto again = sayvo::parse_reply(sayvo::to_compact(*parsed));
  if (!again || *again != *parsed) std::abort();
  return 0;
}
