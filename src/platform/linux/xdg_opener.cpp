// Opens targets with xdg-open. The child is reaped by a detached thread so no zombie is left behind.

#include <thread>

#include "core/child_process.h"
#include "platform/opener.h"

namespace sayvo::platform {
namespace {

class XdgOpener final : public Opener {
 public:
  std::expected<void, std::string> open_external(const std::string& target) override {
    auto child = ChildProcess::start({"xdg-open", target}, {.search_path = true});
    if (!child) return std::unexpected("failed to open " + target + ": " + child.error());
    std::thread([child = std::move(*child)]() mutable { (void)child.wait(); }).detach();
    return {};
  }
};

}  // namespace

std::shared_ptr<Opener> make_system_opener() { return std::make_shared<XdgOpener>(); }

}  // namespace sayvo::platform
