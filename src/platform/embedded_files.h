#pragma once
// Files compiled into the executable: the pages under ui/ and the tray icon.

#include <optional>
#include <string_view>
#include <vector>

namespace sayvo::platform {

struct EmbeddedFile {
  std::string_view name;  // the file name, e.g. "main.html"
  std::string_view bytes;
};

const std::vector<EmbeddedFile>& embedded_files();

inline std::optional<std::string_view> embedded_file(std::string_view name) {
  for (const EmbeddedFile& file : embedded_files())
    if (file.name == name) return file.bytes;
  return std::nullopt;
}

}  // namespace sayvo::platform
