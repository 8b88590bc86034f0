// The serial terminal's window: the port and its line settings, Open/Close, the received text,
// a line to send with its line end, Break, DTR and RTS switches, the modem signals, and counters
// of bytes, line errors and breaks. The line is a THmThreadedComm: its worker reads and writes
// the port, and every event arrives here on the user-interface thread.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

#include "TerminalText.h"
#include "components/hmcomm/HmThreadedComm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TerminalWindow : public QWidget {
 public:
  TerminalWindow();
  ~TerminalWindow() override;
  TerminalWindow(const TerminalWindow&) = delete;
  TerminalWindow& operator=(const TerminalWindow&) = delete;

  // What the buttons do, for the command line and for tests.
  void SetPortNumber(int port);
  bool OpenPort();  // true when the port is open afterwards
  void ClosePort();
  void SendLine(const QString& text);  // the text and the chosen line end

  bool IsOpen() const;
  QString ReceivedText() const;
  QString StatusText() const;
  QString CountersText() const;  // bytes received and sent
  QString ErrorsText() const;    // line errors and breaks
  QString SignalsText() const;

 private:
  struct Counters {
    std::uint64_t received = 0;
    std::uint64_t queued = 0;  // bytes handed to Send since the port was opened
    std::uint64_t unsent = 0;  // of those, the ones still waiting when the port was closed
    std::uint64_t overrun = 0;
    std::uint64_t parity = 0;
    std::uint64_t framing = 0;
    std::uint64_t other_errors = 0;
    std::uint64_t breaks = 0;
  };

  void BuildLayout();
  void ConnectControls();
  void AttachEvents();
  void ApplyLineSettings();
  void ApplyFlowControl();
  void ShowOpenState();
  void ShowCounters();
  void ShowSignals();
  void ShowError(HmComm::THmCommErrorAt at, std::int32_t code);
  void TakeReceived();

  std::unique_ptr<HmComm::THmThreadedComm> comm_;
  TerminalText received_text_;
  Counters counters_;

  QSpinBox* port_ = nullptr;
  QComboBox* rate_ = nullptr;
  QComboBox* data_bits_ = nullptr;
  QComboBox* parity_ = nullptr;
  QComboBox* stop_bits_ = nullptr;
  QComboBox* flow_ = nullptr;
  QPushButton* open_ = nullptr;
  QPlainTextEdit* view_ = nullptr;
  QLineEdit* line_ = nullptr;
  QComboBox* line_end_ = nullptr;
  QPushButton* send_ = nullptr;
  QCheckBox* dtr_ = nullptr;
  QCheckBox* rts_ = nullptr;
  QCheckBox* break_ = nullptr;
  QLabel* signals_ = nullptr;
  QLabel* counters_label_ = nullptr;
  QLabel* errors_label_ = nullptr;
  QLabel* status_ = nullptr;
};
