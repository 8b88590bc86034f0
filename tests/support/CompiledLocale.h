// A locale compiled for one test (Debian's `locales` package has the sources; localedef builds
// it into a folder of its own) and set as the process's LC_CTYPE for one scope. LOCPATH points at
// the folder meanwhile, so children started in the scope find it too.
#pragma once

#include <memory>
#include <string>

#include "ScopedEnv.h"
#include "TempDir.h"

namespace testing_support {

class CompiledLocale {
 public:
  // source: the locale definition ("tr_TR"), charmap: its charset ("UTF-8", "EUC-JP"). The
  // locale is named source.charmap ("tr_TR.UTF-8").
  CompiledLocale(const std::string& source, const std::string& charmap);
  ~CompiledLocale();
  CompiledLocale(const CompiledLocale&) = delete;
  CompiledLocale& operator=(const CompiledLocale&) = delete;

  // False when the locale cannot be made on this machine (the test then skips) or not set.
  bool Ok() const { return ok_; }
  const std::string& Name() const { return name_; }
  // The folder to give children as LOCPATH.
  const std::string& Folder() const { return dir_.Path(); }

 private:
  TempDir dir_{"locale"};
  std::string name_;
  std::string old_ctype_;
  std::unique_ptr<ScopedEnv> locpath_;
  bool ok_ = false;
};

}  // namespace testing_support
