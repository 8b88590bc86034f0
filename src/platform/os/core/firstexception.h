// Steps that must all run although one of them may throw: the first exception is kept and leaves
// once the rest has run (a release after a failure, the remaining steps of a close).
#pragma once

#include <exception>
#include <utility>

namespace os {

class FirstException {
 public:
  // Runs step. An exception that escapes it is kept when it is the first one, and dropped when
  // one is kept already: the first tells what went wrong, the later ones follow from it.
  template <class Step>
  void Run(Step&& step) noexcept {
    try {
      std::forward<Step>(step)();
    } catch (...) {
      if (!first_) {
        first_ = std::current_exception();
      }
    }
  }

  // Whether a step has thrown.
  bool Caught() const { return static_cast<bool>(first_); }

  // Throws the kept exception again; does nothing when no step has thrown.
  void Rethrow() const {
    if (first_) {
      std::rethrow_exception(first_);
    }
  }

 private:
  std::exception_ptr first_;
};

}  // namespace os
