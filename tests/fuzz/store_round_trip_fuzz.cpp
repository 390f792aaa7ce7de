// The store file parser on arbitrary bytes. Whatever it accepts must survive a save and a reload unchanged
// (the token aside: it is saved in the credential store, never in the file), and a saved file must be a fixed
// point, or a record would drift a little on every start.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<sayvo::Store> parsed = sayvo::parse_store(text);
  if (!parsed) return 0;

  const std::string saved = sayvo::serialize_store(*parsed);
  std::optional<sayvo::Store> reloaded = sayvo::parse_store(saved);
  if (!reloaded) std::abort();  // the app's own file rejected at the next start
  sayvo::Store expected = *parsed;
  expected.token.reset();
  if (!(*reloaded == expected)) std::abort();
  if (sayvo::serialize_store(*reloaded) != saved) std::abort();
  return 0;
}
