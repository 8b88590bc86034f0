// Environment lists ("NAME=value" entries) for children that get an environment of their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace os {

// This process's environment as it is now.
std::vector<std::string> CallerEnvironment();

// The environment with each "NAME=value" of `entries` in place of any entry of that name.
std::vector<std::string> WithEntries(std::vector<std::string> environment,
                                     const std::vector<std::string>& entries);

// The environment without the entries of the given names.
std::vector<std::string> WithoutNames(std::vector<std::string> environment,
                                      const std::vector<std::string_view>& names);

}  // namespace os
