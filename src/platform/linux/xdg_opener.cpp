// Opens targets with xdg-open. The child is reaped by a detached thread so no zombie is left behind.

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

#include "platform/opener.h"

extern char** environ;

namespace sayvo::platform {
namespace {

class XdgOpener final : public Opener {
 public:
  std::expected<void, std::string> open_external(const std::string& target) override {
    std::string program = "xdg-open";
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) return std::unexpected("failed to open " + target + ": " + std::strerror(error));
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
  }
};

}  // namespace

std::shared_ptr<Opener> make_system_opener() { return std::make_shared<XdgOpener>(); }

}  // namespace sayvo::platform
