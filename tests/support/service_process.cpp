#include "support/service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace sayvo::testing {
namespace {

// The first line the service prints is "listening on HOST:PORT", once the port is bound.
int read_port(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  auto colon = line.rfind(':');
  if (!line.starts_with("listening on ") || colon == std::string::npos)
    throw std::runtime_error("sayvo-service did not start: \"" + line + "\"");
  return std::stoi(line.substr(colon + 1));
}

}  // namespace

ServiceProcess::ServiceProcess(std::vector<std::string> extra_arguments)
    : data_dir_(dir_ / "service-data"), extra_arguments_(std::move(extra_arguments)) {
  start();
}

ServiceProcess::~ServiceProcess() {
  if (pid_ > 0) stop();
}

void ServiceProcess::start() {
  // Ended with the test process too, should the test crash before it can stop the service.
  std::vector<std::string> argv = {SAYVO_SERVICE_PATH, "--listen",     "127.0.0.1:0", "--data-dir", data_dir_.string(),
                                   "--decoders",       "2",            "--exit-with", std::to_string(::getpid())};
  argv.insert(argv.end(), extra_arguments_.begin(), extra_arguments_.end());
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string log_path = (dir_ / "service.log").string();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) ::dup2(log, STDERR_FILENO);
    std::vector<char*> args;
    for (auto& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  pid_ = pid;
  try {
    port_ = read_port(out[0]);
  } catch (...) {
    ::close(out[0]);
    stop();
    throw;
  }
  ::close(out[0]);
}

std::string ServiceProcess::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ServiceProcess::log() const {
  std::error_code error;
  if (!std::filesystem::exists(dir_ / "service.log", error)) return "";
  return read_text(dir_ / "service.log");
}

int ServiceProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int ServiceProcess::wait_for_exit() {
  if (pid_ <= 0) return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ServiceProcess::restart() {
  stop();
  start();
}

ServiceEnvironment::ServiceEnvironment(const std::string& base_url, const std::string& asr_query)
    : api_("TEMBRO_API_URL", (base_url + "/api/graphql").c_str()),
      admin_("TEMBRO_ADMIN_URL", (base_url + "/admin-api").c_str()),
      asr_("TEMBRO_ASR_URL", (base_url + "/asr-mix/transcribe" + asr_query).c_str()),
      polish_("TEMBRO_POLISH_URL", (base_url + "/polish/enhance").c_str()) {}

}  // namespace sayvo::testing
