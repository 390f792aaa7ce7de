/*
 * Launches sayvo-service on port 0, reads the port it actually bound from its first stdout line,
 * then closes that pipe; standard error goes to service.log, which log() reads. stop() ends the
 * child and maps its status to an exit code, and restart() reuses the same data directory because
 * dir_ and data_dir_ live as long as the object.
 */
#include "support/service_process.h"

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

ServiceProcess::~ServiceProcess() { stop(); }

void ServiceProcess::start() {
  // Ended with the test process too, should the test crash before it can stop the service.
  std::vector<std::string> argv = {SAYVO_SERVICE_PATH,        "--listen",   "127.0.0.1:0", "--data-dir",
                                   data_dir_.string(),        "--decoders", "2",           "--exit-with",
                                   std::to_string(::getpid())};
  // Extra arguments come after the fixed ones.
  argv.insert(argv.end(), extra_arguments_.begin(), extra_arguments_.end());
  auto child = ChildProcess::start(
      argv, {.standard_output = ChildOutput::pipe, .standard_error_file = (dir_ / "service.log").string()});
  if (!child) throw std::runtime_error("sayvo-service could not start: " + child.error());
  try {
    port_ = read_port(child->stdout_fd());
  } catch (...) {
    child->terminate();  // the child's destructor waits for it
    throw;
  }
  // child_ is set only once a port has been read, so a failed start or restart leaves it empty.
  child->close_stdout();
  child_.emplace(std::move(*child));
}

std::string ServiceProcess::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ServiceProcess::log() const {
  std::error_code error;
  // A missing log gives an empty string; the error_code overload does not throw.
  if (!std::filesystem::exists(dir_ / "service.log", error)) return "";
  return read_text(dir_ / "service.log");
}

int ServiceProcess::stop() {
  // With no child, nothing happens and -1 is returned, so the destructor after an explicit stop is
  // a no-op.
  if (!child_) return -1;
  child_->terminate();
  return wait_for_exit();
}

int ServiceProcess::wait_for_exit() {
  if (!child_) return -1;
  auto status = child_->wait();
  child_.reset();
  if (!status) return -1;
  // A normal exit gives its code; death by SIGKILL (9) gives 137; a failed wait gives -1.
  return WIFEXITED(status->raw) ? WEXITSTATUS(status->raw) : 128 + WTERMSIG(status->raw);
}

void ServiceProcess::restart() {
  stop();
  start();
}
// asr_query is appended verbatim, e.g. "?polish=fast".
ServiceEnvironment::ServiceEnvironment(const std::string& base_url, const std::string& asr_query)
    : api_("TEMBRO_API_URL", (base_url + "/api/graphql").c_str()),
      admin_("TEMBRO_ADMIN_URL", (base_url + "/admin-api").c_str()),
      asr_("TEMBRO_ASR_URL", (base_url + "/asr-mix/transcribe" + asr_query).c_str()),
      polish_("TEMBRO_POLISH_URL", (base_url + "/polish/enhance").c_str()) {}

}  // namespace sayvo::testing
