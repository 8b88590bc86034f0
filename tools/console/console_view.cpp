#include "console_view.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

#include "console_screen.h"
#include "platform/forms/qt/qtstring.h"
#include "platform/os/text/codepage.h"

namespace {

bool IsCopyOrPaste(const QKeyEvent* event, Qt::Key key) {
  return event->key() == key &&
         (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) ==
             (Qt::ControlModifier | Qt::ShiftModifier);
}

}  // namespace

ConsoleView::ConsoleView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Always there, so that the text area keeps its width when the text outgrows the window.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Console"));
}

void ConsoleView::SetKeySink(std::function<void(const std::string&)> sink) {
  sink_ = std::move(sink);
}

void ConsoleView::SetCharacterSource(std::function<TerminalCharacters()> source) {
  characters_ = std::move(source);
}

void ConsoleView::ShowChanges(ConsoleScreen& screen) {
  const ConsoleScreen::Changes changes = screen.TakeChanges();
  cursor_row_ = screen.CursorRow();
  cursor_column_ = screen.CursorColumn();
  if (changes.dropped > 0 || changes.first_changed != ConsoleScreen::kNone) {
    QScrollBar* bar = verticalScrollBar();
    const bool at_bottom = bar->value() == bar->maximum();
    QTextDocument* document = this->document();
    auto rows_from = [&](std::size_t first) {
      QString text;
      for (std::size_t row = first; row < screen.RowCount(); ++row) {
        if (row > first) {
          text += QLatin1Char('\n');
        }
        text += forms::ToQString(screen.RowText(row));
      }
      return text;
    };
    if (changes.dropped >= static_cast<std::size_t>(document->blockCount())) {
      setPlainText(rows_from(0));  // every row shown went: all anew
    } else {
      QTextCursor cursor(document);
      if (changes.dropped > 0) {
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor,
                            static_cast<int>(changes.dropped));
        cursor.removeSelectedText();
      }
      const std::size_t first = changes.first_changed;
      if (first != ConsoleScreen::kNone) {
        if (first < static_cast<std::size_t>(document->blockCount())) {
          cursor = QTextCursor(document->findBlockByNumber(static_cast<int>(first)));
          cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
          cursor.insertText(rows_from(first));
        } else {
          cursor.movePosition(QTextCursor::End);
          cursor.insertText(QLatin1Char('\n') + rows_from(first));
        }
      }
    }
    if (at_bottom) {
      bar->setValue(bar->maximum());
    }
  }
  viewport()->update();  // the cursor may have moved
}

QString ConsoleView::Text() const {
  return document()->toPlainText();
}

QSizeF ConsoleView::CellPitch() const {
  const QFontMetricsF metrics(font());
  // The height the layout gives a line of this font (whole pixels); not the block's, which for
  // the last block holds the document's margin as well.
  const QTextLayout* layout = document()->firstBlock().layout();
  const qreal row = layout != nullptr && layout->lineCount() > 0 ? layout->lineAt(0).height()
                                                                 : std::ceil(metrics.lineSpacing());
  return QSizeF(metrics.horizontalAdvance(QLatin1Char('M')), row);
}

QSize ConsoleView::CellsThatFit() const {
  const QSizeF pitch = CellPitch();
  const qreal margin = 2 * document()->documentMargin();
  const int columns = static_cast<int>((viewport()->width() - margin) / pitch.width());
  const int rows = static_cast<int>((viewport()->height() - margin) / pitch.height());
  return QSize(std::max(columns, 1), std::max(rows, 1));
}

QSize ConsoleView::SizeForCells(int columns, int rows) const {
  const QSizeF pitch = CellPitch();
  const qreal margin = 2 * document()->documentMargin();
  const int frame = 2 * frameWidth();
  const int width = static_cast<int>(std::ceil(columns * pitch.width() + margin)) + frame +
                    verticalScrollBar()->sizeHint().width();
  const int height = static_cast<int>(std::ceil(rows * pitch.height() + margin)) + frame;
  return QSize(width, height);
}

bool ConsoleView::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();  // every key is the program's, not a shortcut's
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    keyPressEvent(static_cast<QKeyEvent*>(event));  // Tab too, instead of moving the focus
    return true;
  }
  return QPlainTextEdit::event(event);
}

void ConsoleView::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (IsCopyOrPaste(event, Qt::Key_C)) {
    copy();
    return;
  }
  if (IsCopyOrPaste(event, Qt::Key_V)) {
    Paste();
    return;
  }
  if ((event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) &&
      event->modifiers() == Qt::ShiftModifier) {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() +
                  (event->key() == Qt::Key_PageUp ? -bar->pageStep() : bar->pageStep()));
    return;
  }
  const std::string bytes = KeyBytes(event->key(), event->modifiers(), event->text(),
                                     characters_ ? characters_() : TerminalCharacters{});
  if (!bytes.empty() && sink_) {
    sink_(bytes);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  }
}

void ConsoleView::Paste() {
  QString text = QGuiApplication::clipboard()->text();
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
  text.replace(QLatin1Char('\n'), QLatin1Char('\r'));  // lines end as Enter ends them
  std::string bytes;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    // A character the charset cannot write is left out; never a replacement.
    if (auto piece = os::UnicodeToAnsi(forms::FromQString(text.mid(i, length)))) {
      bytes += *piece;
    }
    i += length - 1;
  }
  if (!bytes.empty() && sink_) {
    sink_(bytes);
  }
}

void ConsoleView::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  const QTextBlock block = document()->findBlockByNumber(static_cast<int>(cursor_row_));
  if (!block.isValid()) {
    return;
  }
  const QRect start = cursorRect(QTextCursor(block));
  const qreal advance = CellPitch().width();
  const QRect box =
      QRectF(start.left() + cursor_column_ * advance, start.top(), advance, start.height())
          .toAlignedRect();
  QPainter painter(viewport());
  if (hasFocus()) {
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.fillRect(box, Qt::white);  // the character under the cursor shows inverted
  } else {
    painter.setPen(palette().color(QPalette::Text));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
  }
}
