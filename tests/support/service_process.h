#pragma once
// A real sayvo-service for one test: started on a free loopback port with its own data directory, stopped with
// SIGTERM (and checked to have ended cleanly) at the end. `restart` keeps the data directory.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/child_process.h"
#include "support/temp_dir.h"

namespace sayvo::testing {

class ServiceProcess {
 public:
  explicit ServiceProcess(std::vector<std::string> extra_arguments = {});
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // "http://127.0.0.1:{port}"
  std::string base_url() const;
  int port() const { return port_; }
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  // Everything the service wrote to standard error so far (its request log).
  std::string log() const;

  // Stops with SIGTERM; the exit status (0 for a clean stop).
  int stop();
  // Waits for the service to end by itself; its exit status.
  int wait_for_exit();
  void restart();

 private:
  void start();

  TempDir dir_;
  std::filesystem::path data_dir_;
  std::vector<std::string> extra_arguments_;
  std::optional<ChildProcess> child_;
  int port_ = 0;
};

// Points the app's four service addresses at `base_url` for the life of the object.
class ServiceEnvironment {
 public:
  explicit ServiceEnvironment(const std::string& base_url, const std::string& asr_query = "");

 private:
  ScopedEnv api_;
  ScopedEnv admin_;
  ScopedEnv asr_;
  ScopedEnv polish_;
};

}  // namespace sayvo::testing
