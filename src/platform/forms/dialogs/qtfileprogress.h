// The progress window of a file operation as a Qt dialog: the operation's title, the entry being
// worked on, a bar, and Cancel. The operation runs on the user-interface thread; each update
// serves the window's events for a moment, so that the window paints and Cancel can be pressed.
#pragma once

#include <memory>

#include "platform/os/shell/fileopdialogs.h"

class QProgressDialog;
class QWidget;

namespace forms {

class QtFileProgress : public os::FileProgress {
 public:
  // Opens the window, modal to owner's window (null: to the application).
  QtFileProgress(QWidget* owner, const os::FileProgressState& state);
  ~QtFileProgress() override;

  bool Update(const os::FileProgressState& state) override;

  // The bar's position, 0 to 1000: by bytes when the operation copies, by entries otherwise.
  static int Permille(const os::FileProgressState& state);

 private:
  std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace forms
