// The text area of the console window: the rows of a ConsoleScreen in the system's fixed-pitch
// font, with the cursor drawn where the next character goes. Keys typed go to the program
// (KeyBytes) instead of editing the text; the text can be selected with the mouse and copied
// (context menu, or Ctrl+Shift+C). Ctrl+Shift+V pastes to the program, and Shift+Page Up / Page
// Down scroll.
#pragma once

#include <QPlainTextEdit>
#include <QSize>
#include <QSizeF>

#include <functional>
#include <string>

#include "console_keys.h"

class ConsoleScreen;

class ConsoleView : public QPlainTextEdit {
 public:
  explicit ConsoleView(QWidget* parent = nullptr);

  // Where the typed bytes go, and where the terminal's special characters come from.
  void SetKeySink(std::function<void(const std::string&)> sink);
  void SetCharacterSource(std::function<TerminalCharacters()> source);

  // Brings the text in line with the screen's changes (ConsoleScreen::TakeChanges); stays at the
  // bottom when it was there.
  void ShowChanges(ConsoleScreen& screen);
  // The whole text, rows joined by line feeds.
  QString Text() const;

  // The width and height of one cell, and how many whole cells the text area has room for.
  QSizeF CellPitch() const;
  QSize CellsThatFit() const;
  // The widget size whose text area holds exactly columns x rows cells.
  QSize SizeForCells(int columns, int rows) const;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Paste();

  std::function<void(const std::string&)> sink_;
  std::function<TerminalCharacters()> characters_;
  std::size_t cursor_row_ = 0;
  int cursor_column_ = 0;
};
