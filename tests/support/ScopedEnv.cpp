/*
 * Saves the old value before changing the variable; one that was unset is kept as nothing, so the
 * destructor's Apply removes it again.
 */
#include "ScopedEnv.h"

#include <stdlib.h>

namespace testing_support {

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
  if (const char* old = ::getenv(name)) {
    old_ = old;
  }
  Apply(value);
}

ScopedEnv::~ScopedEnv() {
  Apply(old_);
}

void ScopedEnv::Apply(const std::optional<std::string>& value) const {
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace testing_support
