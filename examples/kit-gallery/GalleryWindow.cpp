#include "GalleryWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <array>
#include <string>

#include "DemoFolder.h"
#include "RunnerWindow.h"
#include "ShellOpsWindow.h"
#include "TerminalWindow.h"
#include "platform/forms/qt/qtstring.h"
#include "platform/forms/runtime/palette.h"
#include "platform/os/core/module.h"
#include "platform/os/text/ustring.h"

namespace {

// The right column starts at 284 = 8 + 260 + 16, leaving a gap of 16 after the list; the client
// width comes to 284 + 340 + 8 = 632.
constexpr int kListLeft = 8;
constexpr int kListWidth = 260;
constexpr int kRight = 284;
constexpr int kRightWidth = 340;

struct Showcase {
  const char16_t* class_name;
  const char16_t* about;
  const char16_t* button;  // null: nothing more to show
};

// What the gallery says and shows of each class it knows; a class registered by someone else
// is listed with its page only.
constexpr std::array kShowcases = {
    Showcase{u"THmThreadedComm",
             u"A serial port that works in the background: a worker thread reads and writes the "
             u"line, and OnReceive, OnSent, OnLineError, OnBreak, OnChangeSignal and OnError "
             u"arrive on the user-interface thread. The serial terminal is built on it.",
             u"Open the serial terminal"},
    Showcase{u"TDosCommand",
             u"Runs a console command with its window hidden and hands its output over line by "
             u"line while it runs. The command runner shows the lines in a TListBoxEx.",
             u"Open the command runner"},
    Showcase{u"TSHOperation",
             u"The desktop's file operations: copy, move, rename, delete for good or to the "
             u"trash, with progress and questions, and a folder picker. Shown on a fresh demo "
             u"folder of its own.",
             u"Open the shell operations"},
    Showcase{u"TListBoxEx",
             u"A list box whose horizontal scroll bar shows exactly while some string is wider "
             u"than the box. The list on the left is one: add a line wider than it and the bar "
             u"appears; take it away and the bar goes.",
             u"Add a long line"},
};

// Null when the gallery has no text for the class, which includes the empty name that ChosenClass
// gives when no row is chosen. The result points into the constant table, so it stays valid.
const Showcase* FindShowcase(const UnicodeString& class_name) {
  for (const Showcase& showcase : kShowcases) {
    if (class_name == showcase.class_name) {
      return &showcase;
    }
  }
  return nullptr;
}

constexpr const char16_t* kLongLine =
    u"A line wider than the list, so that the horizontal scroll bar shows: "
    u"the quick brown fox jumps over the lazy dog.";

UnicodeString FolderUrl(const QString& folder) {
  return forms::FromQString(QUrl::fromLocalFile(folder).toString());
}

}  // namespace

TGalleryWindow::TGalleryWindow(TComponent* owner)
    : TForm(owner),
      palette_(new TListBoxEx(this)),
      heading_(new TLabel(this)),
      name_(new TLabel(this)),
      about_(new TLabel(this)),
      show_(new TButton(this)),
      program_link_(new TURLLink(this)),
      home_link_(new TURLLink(this)) {
  SetCaption(u"Kit gallery");
  SetClientWidth(kRight + kRightWidth + 8);
  SetClientHeight(336);

  heading_->SetParent(this);
  heading_->SetCaption(u"Components on the palette:");
  heading_->SetBounds(kListLeft, 8, kListWidth, 16);

  palette_->SetParent(this);
  palette_->SetBounds(kListLeft, 28, kListWidth, 260);
  palette_->setAccessibleName(QStringLiteral("Components on the palette"));
  // List and classes_ grow in the same pass, so row n of the list shows the class in classes_[n].
  for (const UnicodeString& page : forms::PalettePages()) {
    for (const UnicodeString& class_name : forms::PaletteClasses(page)) {
      UnicodeString entry = page;
      entry += u": ";
      entry += class_name;
      palette_->Items()->Add(entry);
      classes_.push_back(class_name);
    }
  }
  palette_->OnClick = [this](TObject*) { Describe(); };

  name_->SetParent(this);
  name_->SetBounds(kRight, 28, kRightWidth, 20);
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  about_->SetParent(this);
  about_->SetAutoSize(false);
  about_->SetBounds(kRight, 52, kRightWidth, 150);
  about_->setWordWrap(true);
  about_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  show_->SetParent(this);
  show_->SetBounds(kRight, 212, 200, 28);
  show_->OnClick = [this](TObject*) { ShowChosen(); };

  // Auto-sized: each link takes the size of its caption from the place given.
  program_link_->SetParent(this);
  program_link_->SetBounds(kListLeft, 304, kListWidth, 16);
  program_link_->SetCaption(u"This program's folder");
  program_link_->SetLink(
      FolderUrl(QFileInfo(forms::ToQString(os::ExecutablePath())).absolutePath()));
  home_link_->SetParent(this);
  home_link_->SetBounds(kRight, 304, kRightWidth, 16);
  home_link_->SetCaption(u"Your home folder");
  home_link_->SetLink(FolderUrl(QDir::homePath()));

  // Row 0 exists only when something is registered. Describe runs either way, so an empty palette
  // still gets "(nothing chosen)" and a disabled button.
  if (!classes_.empty()) {
    palette_->SetItemIndex(0);
  }
  Describe();
}

TGalleryWindow::~TGalleryWindow() {
  // The plain Qt windows have no owner; the shell operations window is a component of this form.
  delete terminal_.data();
  delete runner_.data();
}

// Takes the first row with the class. While the long line is shown, TListBoxEx stands in classes_
// twice, and the earlier, registered row wins. Describe is called directly, not left to the list's
// OnClick.
bool TGalleryWindow::Choose(const UnicodeString& class_name) {
  for (std::size_t row = 0; row < classes_.size(); ++row) {
    if (classes_[row] == class_name) {
      palette_->SetItemIndex(static_cast<int>(row));
      Describe();
      return true;
    }
  }
  return false;
}

UnicodeString TGalleryWindow::ChosenClass() const {
  const int row = palette_->ItemIndex();
  // The test for a negative index comes first, because the cast would turn -1 into a huge row
  // number.
  if (row < 0 || static_cast<std::size_t>(row) >= classes_.size()) {
    return UnicodeString();
  }
  return classes_[static_cast<std::size_t>(row)];
}

void TGalleryWindow::Describe() {
  const UnicodeString class_name = ChosenClass();
  const Showcase* showcase = FindShowcase(class_name);
  name_->SetCaption(class_name.empty() ? UnicodeString(u"(nothing chosen)") : class_name);
  about_->SetCaption(showcase != nullptr
                         ? UnicodeString(showcase->about)
                         : UnicodeString(u"Registered on the palette; this "
                                         u"gallery has nothing more to show of it."));
  UnicodeString button = showcase != nullptr ? UnicodeString(showcase->button) : UnicodeString();
  if (class_name == u"TListBoxEx" && long_line_shown_) {
    button = u"Take the long line away";
  }
  show_->SetCaption(button.empty() ? UnicodeString(u"Nothing to show") : button);
  show_->SetEnabled(!button.empty());
}

// Makes the window on first use, and again after it was destroyed, since a QPointer turns null by
// itself then. A window that was closed but still exists is shown again as it was. make may return
// null to give up; the slot then stays null and the next call tries again.
void TGalleryWindow::Present(QPointer<QWidget>& slot, const std::function<QWidget*()>& make) {
  if (slot.isNull()) {
    slot = make();
    if (slot.isNull()) {
      return;
    }
  }
  slot->show();
  slot->raise();
  slot->activateWindow();
}

void TGalleryWindow::ShowChosen() {
  const UnicodeString class_name = ChosenClass();
  if (class_name == u"THmThreadedComm") {
    Present(terminal_, [this] {
      auto* terminal = new TerminalWindow;
      if (terminal_port_ > 0) {
        terminal->SetPortNumber(terminal_port_);
        terminal->OpenPort();  // a failure shows in its status line
      }
      return terminal;
    });
  } else if (class_name == u"TDosCommand") {
    Present(runner_, [] { return new RunnerWindow; });
  } else if (class_name == u"TSHOperation") {
    Present(shellops_, [this]() -> QWidget* {
      demo_folder_ = std::make_unique<DemoFolder>();
      const std::string& folder = demo_folder_->Path();
      if (folder.empty()) {
        about_->SetCaption(u"No demo folder could be made in the temporary folder.");
        return nullptr;
      }
      auto* window = new TShellOpsWindow(this);
      window->ShowFolder(os::FromUtf8(folder));
      return window;
    });
  } else if (class_name == u"TListBoxEx") {
    if (long_line_shown_) {
      palette_->Items()->Delete(palette_->Items()->Count() - 1);
      classes_.pop_back();
    } else {
      palette_->Items()->Add(kLongLine);
      classes_.push_back(u"TListBoxEx");
    }
    long_line_shown_ = !long_line_shown_;
    Describe();
  }
}

std::vector<QWidget*> TGalleryWindow::OpenWindows() const {
  std::vector<QWidget*> open;
  for (const QPointer<QWidget>* slot : {&terminal_, &runner_, &shellops_}) {
    // A closed window may still exist, hidden, so a non-null slot alone does not count as open.
    if (!slot->isNull() && (*slot)->isVisible()) {
      open.push_back(slot->data());
    }
  }
  return open;
}
