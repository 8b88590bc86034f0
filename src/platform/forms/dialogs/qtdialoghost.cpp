#include "platform/forms/dialogs/qtdialoghost.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <map>

#include "platform/forms/controls/controls.h"
#include "platform/forms/dialogs/qtbrowsefolderdialog.h"
#include "platform/forms/dialogs/qtfiledialogfit.h"
#include "platform/forms/dialogs/qtfileprogress.h"
#include "platform/forms/qt/qtpath.h"
#include "platform/forms/qt/qtstring.h"
#include "platform/os/shell/shellopen.h"

namespace forms {

namespace {

QWidget* OwnerWidget(HWND owner) {
  TWinControl* control = FindControl(owner);
  return control != nullptr ? control->Widget()->window() : nullptr;
}

QMessageBox::StandardButton StandardButtonFor(int id) {
  switch (id) {
    case IDOK:
      return QMessageBox::Ok;
    case IDCANCEL:
      return QMessageBox::Cancel;
    case IDABORT:
      return QMessageBox::Abort;
    case IDRETRY:
      return QMessageBox::Retry;
    case IDIGNORE:
      return QMessageBox::Ignore;
    case IDYES:
      return QMessageBox::Yes;
    case IDNO:
      return QMessageBox::No;
    default:
      return QMessageBox::NoButton;
  }
}

QMessageBox::Icon QtIconFor(MessageBoxLayout::Icon icon) {
  switch (icon) {
    case MessageBoxLayout::Icon::Error:
      return QMessageBox::Critical;
    case MessageBoxLayout::Icon::Question:
      return QMessageBox::Question;
    case MessageBoxLayout::Icon::Warning:
      return QMessageBox::Warning;
    case MessageBoxLayout::Icon::Information:
      return QMessageBox::Information;
    case MessageBoxLayout::Icon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

MessageBoxLayout LayoutMessageBox(UINT type) {
  MessageBoxLayout layout;
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      layout.icon = MessageBoxLayout::Icon::Error;
      break;
    case MB_ICONQUESTION:
      layout.icon = MessageBoxLayout::Icon::Question;
      break;
    case MB_ICONWARNING:
      layout.icon = MessageBoxLayout::Icon::Warning;
      break;
    case MB_ICONINFORMATION:
      layout.icon = MessageBoxLayout::Icon::Information;
      break;
    default:
      layout.icon = MessageBoxLayout::Icon::None;
      break;
  }
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      layout.buttons = {IDOK, IDCANCEL};
      layout.escape_button = IDCANCEL;
      break;
    case MB_ABORTRETRYIGNORE:
      layout.buttons = {IDABORT, IDRETRY, IDIGNORE};
      layout.escape_button = IDABORT;
      break;
    case MB_YESNOCANCEL:
      layout.buttons = {IDYES, IDNO, IDCANCEL};
      layout.escape_button = IDCANCEL;
      break;
    case MB_YESNO:
      layout.buttons = {IDYES, IDNO};
      layout.escape_button = IDNO;
      break;
    case MB_RETRYCANCEL:
      layout.buttons = {IDRETRY, IDCANCEL};
      layout.escape_button = IDCANCEL;
      break;
    default:
      layout.buttons = {IDOK};
      layout.escape_button = IDOK;
      break;
  }
  const std::size_t default_index = (type & MB_DEFMASK) >> 8;
  layout.default_button = layout.buttons[default_index < layout.buttons.size() ? default_index : 0];
  return layout;
}

QString AnyCasePattern(const QString& pattern) {
  QString result;
  bool in_set = false;
  for (const QChar c : pattern) {
    if (in_set) {
      in_set = c != QLatin1Char(']');
      result += c;
    } else if (c == QLatin1Char('[')) {
      in_set = true;
      result += c;
    } else if (c.toLower() != c.toUpper()) {
      result += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
    } else {
      result += c;
    }
  }
  return result;
}

QStringList NameFiltersFor(const UnicodeString& filter) {
  QStringList result;
  if (filter.empty()) {
    return result;
  }
  const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString trimmed = pattern.trimmed();
      if (!trimmed.isEmpty()) {
        patterns << (trimmed == QStringLiteral("*.*") ? QStringLiteral("*") : trimmed);
      }
    }
    if (patterns.isEmpty()) {
      patterns << QStringLiteral("*");
    }
    // The dialog shows the description alone (it hides the parenthesised patterns that Qt reads
    // the patterns from); a description left empty shows the patterns as written instead.
    const QString description =
        parts[i].trimmed().isEmpty() ? patterns.join(QLatin1Char(' ')) : parts[i];
    for (QString& pattern : patterns) {
      pattern = AnyCasePattern(pattern);
    }
    result << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                  QLatin1Char(')');
  }
  return result;
}

int QtDialogHost::MessageBox(HWND owner, const UnicodeString& text, const UnicodeString& caption,
                             UINT type) {
  const MessageBoxLayout layout = LayoutMessageBox(type);
  QMessageBox box(OwnerWidget(owner));
  box.setWindowTitle(ToWindowTitle(caption));
  box.setTextFormat(Qt::PlainText);  // a file name in a message is never markup
  box.setText(ToQString(text));
  box.setIcon(QtIconFor(layout.icon));
  std::map<QAbstractButton*, int> ids;
  std::map<int, QPushButton*> buttons;
  for (const int id : layout.buttons) {
    QPushButton* button = box.addButton(StandardButtonFor(id));
    ids[button] = id;
    buttons[id] = button;
  }
  box.setDefaultButton(buttons[layout.default_button]);
  box.setEscapeButton(buttons[layout.escape_button]);
  box.exec();
  const auto it = ids.find(box.clickedButton());
  return it != ids.end() ? it->second : layout.escape_button;
}

bool QtDialogHost::OpenFile(os::OpenFileRequest& request) {
  QFileDialog dialog(OwnerWidget(request.owner), ToWindowTitle(request.title));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name that does not exist is returned as it is.
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = NameFiltersFor(request.filter);
  if (!filters.isEmpty()) {
    // Each entry shows its description as the filter gives it, once.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(filters);
  }
  if (!request.default_ext.empty()) {
    dialog.setDefaultSuffix(ToQString(request.default_ext));
  }
  if (!request.initial_dir.empty()) {
    dialog.setDirectory(ToQtPath(request.initial_dir).value_or(QString()));
  }
  if (!request.file_name.empty()) {
    const QFileInfo initial(ToQtPath(request.file_name).value_or(QString()));
    if (initial.isAbsolute()) {
      dialog.setDirectory(initial.absolutePath());
    }
    dialog.selectFile(initial.fileName());
  }
  // Its columns and places whole, in the user's language and scale.
  FitFileDialog(dialog);
  if (dialog.exec() != QDialog::Accepted) {
    return false;
  }
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) {
    return false;
  }
  request.file_name = FromQtPath(QFileInfo(chosen.first()).absoluteFilePath());
  return true;
}

LONG_PTR QtDialogHost::ShellExecute(const os::ShellExecuteRequest& request) {
  return os::ShellOpen(request);
}

os::FileAnswer QtDialogHost::AskFileQuestion(const os::FileQuestion& question) {
  QMessageBox box(OwnerWidget(question.owner));
  box.setWindowTitle(ToWindowTitle(question.caption));
  box.setTextFormat(Qt::PlainText);  // file names are never markup
  box.setText(ToQString(question.text));
  const bool deleting = question.kind == os::FileQuestionKind::kDeletePermanently ||
                        question.kind == os::FileQuestionKind::kDeleteWithoutTrash;
  box.setIcon(deleting ? QMessageBox::Warning : QMessageBox::Question);
  std::map<QAbstractButton*, os::FileAnswer> answers;
  answers[box.addButton(QMessageBox::Yes)] = os::FileAnswer::kYes;
  if (question.offer_all) {
    answers[box.addButton(QMessageBox::YesToAll)] = os::FileAnswer::kYesToAll;
  }
  QPushButton* no = box.addButton(QMessageBox::No);
  answers[no] = os::FileAnswer::kNo;
  QPushButton* cancel = nullptr;
  if (question.kind == os::FileQuestionKind::kReplaceFile ||
      question.kind == os::FileQuestionKind::kMergeFolder ||
      question.kind == os::FileQuestionKind::kDeleteWithoutTrash) {
    cancel = box.addButton(QMessageBox::Cancel);
    answers[cancel] = os::FileAnswer::kCancel;
  }
  // Nothing is replaced or lost by pressing Enter.
  box.setDefaultButton(no);
  box.setEscapeButton(cancel != nullptr ? cancel : no);
  box.exec();
  const auto it = answers.find(box.clickedButton());
  return it != answers.end() ? it->second
                             : (cancel != nullptr ? os::FileAnswer::kCancel : os::FileAnswer::kNo);
}

std::unique_ptr<os::FileProgress> QtDialogHost::ShowFileProgress(
    HWND owner, const os::FileProgressState& state) {
  return std::make_unique<QtFileProgress>(OwnerWidget(owner), state);
}

void QtDialogHost::ReportFileError(const os::FileErrorReport& report) {
  QMessageBox box(OwnerWidget(report.owner));
  box.setWindowTitle(ToWindowTitle(report.caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(ToQString(report.text));
  box.setIcon(QMessageBox::Critical);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

bool QtDialogHost::BrowseForFolder(os::BrowseSession& session) {
  QtBrowseFolderDialog dialog(OwnerWidget(session.Owner()), session);
  session.SetView(&dialog);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  session.SetView(nullptr);
  const QString chosen = dialog.SelectedPath();
  if (!accepted || chosen.isEmpty()) {
    return false;
  }
  session.Choose(FromQString(chosen));
  return true;
}

}  // namespace forms
