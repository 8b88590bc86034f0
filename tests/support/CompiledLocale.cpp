/*
 * Builds a locale with localedef in a temporary folder and makes it the process's LC_CTYPE,
 * leaving ok_ false when either step fails; the destructor puts the earlier LC_CTYPE back.
 */
#include "CompiledLocale.h"

#include <clocale>
#include <cstdlib>

namespace testing_support {

CompiledLocale::CompiledLocale(const std::string& source, const std::string& charmap)
    : name_(source + "." + charmap), old_ctype_(std::setlocale(LC_CTYPE, nullptr)) {
  const std::string compile = "localedef -f '" + charmap + "' -i '" + source + "' '" + dir_.Path() +
                              "/" + name_ + "' >/dev/null 2>&1";
  // localedef answers 1 for warnings about the definition; the locale is made all the same.
  const int status = std::system(compile.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    return;
  }
  // LOCPATH has to be set before setlocale, which looks up the name there.
  locpath_ = std::make_unique<ScopedEnv>("LOCPATH", dir_.Path());
  ok_ = std::setlocale(LC_CTYPE, name_.c_str()) != nullptr;
}

CompiledLocale::~CompiledLocale() {
  std::setlocale(LC_CTYPE, old_ctype_.c_str());
}

}  // namespace testing_support
