#pragma once
// Runs a program to completion with extra environment variables and captures its output.

#include <map>
#include <string>
#include <vector>

namespace sayvo::testing {

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

}  // namespace sayvo::testing
