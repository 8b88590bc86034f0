/*
 * Turns a state snapshot into the label and bar position of a modal progress dialog. The
 * constructor and Update both go through Label and Permille, then process events, so that the
 * dialog paints and a press of Cancel gets through. Update returns false once the user has
 * cancelled.
 */
#include "platform/forms/dialogs/qtfileprogress.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include "platform/forms/qt/qtstring.h"

namespace forms {

namespace {

QString Label(const os::FileProgressState& state) {
  QString text = ToQString(state.title);
  if (!state.from.empty()) {
    text += QStringLiteral("\n\n") + ToQString(state.from);
  }
  if (!state.to.empty()) {
    text += QStringLiteral("\nto ") + ToQString(state.to);
  }
  return text;
}

}  // namespace

int QtFileProgress::Permille(const os::FileProgressState& state) {
  // A total of 0 gives 0 instead of a division by zero, and done is capped at total: 1 of 3 gives
  // 333, 5 of 3 gives 1000.
  const auto scale = [](std::uint64_t done, std::uint64_t total) {
    return total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(done, total) * 1000 / total);
  };
  return state.total_bytes > 0 ? scale(state.done_bytes, state.total_bytes)
                               : scale(state.done_items, state.total_items);
}

QtFileProgress::QtFileProgress(QWidget* owner, const os::FileProgressState& state)
    : dialog_(std::make_unique<QProgressDialog>(Label(state), QStringLiteral("Cancel"), 0, 1000,
                                                owner)) {
  dialog_->setWindowTitle(ToQString(state.title));
  dialog_->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  dialog_->setMinimumDuration(0);  // the operation already waited its moment before opening it
  // Reaching 1000 must neither hide nor reset the dialog: a reset would also clear the cancelled
  // state that Update reads.
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
  dialog_->setMinimumWidth(420);
  dialog_->setValue(Permille(state));
  dialog_->show();
  QCoreApplication::processEvents();
}

QtFileProgress::~QtFileProgress() = default;

bool QtFileProgress::Update(const os::FileProgressState& state) {
  dialog_->setLabelText(Label(state));
  dialog_->setValue(Permille(state));
  QCoreApplication::processEvents();
  return !dialog_->wasCanceled();
}

}  // namespace forms
