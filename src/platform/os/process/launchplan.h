// How a found program is started: the file, its arguments and what it gets in its environment.
#pragma once

#include <string>
#include <vector>

namespace os {

struct LaunchPlan {
  std::string program;                   // absolute path of the file to execute
  std::vector<std::string> argv;         // its argument vector, argv[0] included
  std::vector<std::string> environment;  // "NAME=value" entries set for it over the inherited ones
};

}  // namespace os
