/*
 * Drives one serial port from a window of Qt controls. User actions go from the widgets through
 * OpenPort, ClosePort, SendLine and the Apply methods to comm_; its events come back through the
 * handlers set in AttachEvents, which count into counters_ and refresh the labels. ShowOpenState,
 * ShowCounters and ShowSignals ask comm_ for its state afresh, so they may be called repeatedly.
 * Received bytes go from TakeReceived through received_text_ into view_. The widgets must exist
 * before the controls are connected, and OpenPort applies the settings before it opens the line.
 */
#include "TerminalWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>
#include <vector>

#include "platform/forms/qt/qtstring.h"
#include "platform/os/core/winerror.h"

using namespace HmComm;

namespace {

// Only suggestions: the box is editable, so a rate that is not listed can be typed too.
constexpr std::array kRates = {300,   1200,  2400,   4800,   9600,   19200,
                               38400, 57600, 115200, 230400, 460800, 921600};
constexpr int kDefaultRate = 230400;

// The flow-control choices, in the order the list shows them.
constexpr std::array kFlows = {hfcManual, hfcHardware, hfcXOnXOff, hfcBoth};

// The switch has no default label, so a compiler can warn when an enumerator is added; hcaOther
// and unlisted values share the last text.
QString PlaceName(THmCommErrorAt at) {
  switch (at) {
    case hcaOpen:
      return QStringLiteral("Open");
    case hcaClose:
      return QStringLiteral("Close");
    case hcaSend:
      return QStringLiteral("Send");
    case hcaReceive:
      return QStringLiteral("Receive");
    case hcaProperty:
      return QStringLiteral("Line setting");
    case hcaOther:
      break;
  }
  return QStringLiteral("Line status");
}

// QLatin1String keeps only the pointer, but arg builds its own string from it, so name need not
// outlive the call. OnOff("CTS", true) gives "CTS on".
QString OnOff(const char* name, bool on) {
  return QStringLiteral("%1 %2").arg(QLatin1String(name),
                                     on ? QStringLiteral("on") : QStringLiteral("off"));
}

}  // namespace

TerminalWindow::TerminalWindow() : comm_(std::make_unique<THmThreadedComm>(nullptr)) {
  setWindowTitle(QStringLiteral("Serial terminal"));
  // The order matters: the later steps dereference the widgets, and because the controls are
  // connected only after their first values are set, those values reach no handler.
  BuildLayout();
  ConnectControls();
  AttachEvents();
  ShowOpenState();
  ShowCounters();
  ShowSignals();
  line_->setFocus();  // where typing goes when the window first shows
}

// The component (a member) goes before the widgets (Qt children, freed by QWidget's destructor),
// and a component being destroyed raises no event.
TerminalWindow::~TerminalWindow() = default;

// Creates the widgets and their first values. Each gets a Qt parent that frees it, so the pointer
// members own nothing. Several lists are read back by index elsewhere, so the order of their items
// is part of the code's logic.
void TerminalWindow::BuildLayout() {
  auto* line_box = new QGroupBox(QStringLiteral("Line"), this);
  auto* line_grid = new QGridLayout(line_box);
  port_ = new QSpinBox(line_box);
  // QSpinBox clamps to this range, also for SetPortNumber: a value of 0 ends up as 1.
  port_->setRange(1, 256);
  port_->setPrefix(QStringLiteral("COM"));
  port_->setValue(1);
  port_->setAccessibleName(QStringLiteral("Port"));
  auto* port_label = new QLabel(QStringLiteral("&Port:"), line_box);
  port_label->setBuddy(port_);

  rate_ = new QComboBox(line_box);
  rate_->setEditable(true);
  for (const int rate : kRates) {
    rate_->addItem(QString::number(rate));
  }
  rate_->setCurrentText(QString::number(kDefaultRate));
  // The validator still lets unfinished input stand, such as an empty box while a rate is being
  // retyped, so ApplyLineSettings checks the number again.
  rate_->setValidator(new QIntValidator(1, 4000000, rate_));
  rate_->setAccessibleName(QStringLiteral("Rate"));
  auto* rate_label = new QLabel(QStringLiteral("&Rate:"), line_box);
  rate_label->setBuddy(rate_);

  data_bits_ = new QComboBox(line_box);
  // ApplyLineSettings adds the index to hbs5Bits, so the items must rise by one from 5. Index 3,
  // chosen below, is 8 bits.
  data_bits_->addItems(
      {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")});
  data_bits_->setCurrentIndex(3);
  data_bits_->setAccessibleName(QStringLiteral("Data bits"));
  parity_ = new QComboBox(line_box);
  // The index is cast to THmCommParityBit, so the items must keep the order of that type's values;
  // the same holds for the stop bits and THmCommStopBit.
  parity_->addItems({QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"),
                     QStringLiteral("Space"), QStringLiteral("Mark")});
  parity_->setAccessibleName(QStringLiteral("Parity"));
  stop_bits_ = new QComboBox(line_box);
  stop_bits_->addItems({QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")});
  stop_bits_->setAccessibleName(QStringLiteral("Stop bits"));
  auto* framing_label = new QLabel(QStringLiteral("&Framing:"), line_box);
  framing_label->setBuddy(data_bits_);

  flow_ = new QComboBox(line_box);
  // One item for each entry of kFlows, in the same order; ApplyFlowControl looks the choice up by
  // index.
  flow_->addItems({QStringLiteral("None (DTR and RTS by hand)"),
                   QStringLiteral("Hardware (RTS/CTS, DTR/DSR)"), QStringLiteral("XOn/XOff"),
                   QStringLiteral("Hardware and XOn/XOff")});
  flow_->setAccessibleName(QStringLiteral("Flow control"));
  auto* flow_label = new QLabel(QStringLiteral("F&low control:"), line_box);
  flow_label->setBuddy(flow_);

  open_ = new QPushButton(QStringLiteral("&Open"), line_box);

  line_grid->addWidget(port_label, 0, 0);
  line_grid->addWidget(port_, 0, 1);
  line_grid->addWidget(rate_label, 0, 2);
  line_grid->addWidget(rate_, 0, 3);
  line_grid->addWidget(open_, 0, 5);
  line_grid->addWidget(framing_label, 1, 0);
  auto* framing = new QHBoxLayout;
  framing->addWidget(data_bits_);
  framing->addWidget(parity_);
  framing->addWidget(stop_bits_);
  framing->addStretch();
  line_grid->addLayout(framing, 1, 1, 1, 5);
  line_grid->addWidget(flow_label, 2, 0);
  line_grid->addWidget(flow_, 2, 1, 1, 5);
  // Column 4 holds no widget of its own and takes the spare width, which keeps the Open button at
  // the right edge.
  line_grid->setColumnStretch(4, 1);

  view_ = new QPlainTextEdit(this);
  view_->setReadOnly(true);
  view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  view_->setAccessibleName(QStringLiteral("Received text"));
  view_->setMinimumSize(480, 200);
  view_->document()->setMaximumBlockCount(10000);  // old lines go, so memory stays bounded
  auto* clear = new QPushButton(QStringLiteral("C&lear"), this);
  // Empties the view only: the counters go on, and a character half received in received_text_ can
  // still be finished.
  connect(clear, &QPushButton::clicked, this, [this] { view_->clear(); });

  line_ = new QLineEdit(this);
  line_->setAccessibleName(QStringLiteral("Line to send"));
  line_->setPlaceholderText(QStringLiteral("text to send; Enter sends it"));
  auto* line_label = new QLabel(QStringLiteral("&Send:"), this);
  line_label->setBuddy(line_);
  line_end_ = new QComboBox(this);
  // SendLine uses the index into its kEnds table, so both must list the line ends in the same
  // order.
  line_end_->addItems({QStringLiteral("+ CR"), QStringLiteral("+ LF"), QStringLiteral("+ CR LF"),
                       QStringLiteral("as typed")});
  line_end_->setAccessibleName(QStringLiteral("Line end"));
  send_ = new QPushButton(QStringLiteral("Sen&d"), this);

  dtr_ = new QCheckBox(QStringLiteral("D&TR"), this);
  rts_ = new QCheckBox(QStringLiteral("RT&S"), this);
  break_ = new QCheckBox(QStringLiteral("&Break"), this);
  // Ticked before toggled is connected, so nothing goes to comm_ yet; ApplyFlowControl hands the
  // ticks over when a port is opened.
  dtr_->setChecked(true);
  rts_->setChecked(true);
  signals_ = new QLabel(this);
  signals_->setAccessibleName(QStringLiteral("Modem signals"));
  counters_label_ = new QLabel(this);
  counters_label_->setAccessibleName(QStringLiteral("Counters"));
  errors_label_ = new QLabel(this);
  errors_label_->setAccessibleName(QStringLiteral("Line errors"));
  status_ = new QLabel(QStringLiteral("Closed"), this);
  status_->setAccessibleName(QStringLiteral("Status"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(line_box);
  auto* view_row = new QHBoxLayout;
  view_row->addWidget(view_, 1);
  auto* view_buttons = new QVBoxLayout;
  view_buttons->addWidget(clear);
  view_buttons->addStretch();
  view_row->addLayout(view_buttons);
  layout->addLayout(view_row, 1);
  auto* send_row = new QHBoxLayout;
  send_row->addWidget(line_label);
  send_row->addWidget(line_, 1);
  send_row->addWidget(line_end_);
  send_row->addWidget(send_);
  layout->addLayout(send_row);
  auto* switches = new QHBoxLayout;
  switches->addWidget(dtr_);
  switches->addWidget(rts_);
  switches->addWidget(break_);
  switches->addSpacing(16);
  switches->addWidget(signals_, 1);
  layout->addLayout(switches);
  layout->addWidget(counters_label_);
  layout->addWidget(errors_label_);
  layout->addWidget(status_);
}

// Every connection names this window as its context object, so Qt drops it with the window and no
// lambda runs on a destroyed one.
void TerminalWindow::ConnectControls() {
  connect(open_, &QPushButton::clicked, this, [this] {
    if (IsOpen()) {
      ClosePort();
    } else {
      OpenPort();
    }
  });
  connect(send_, &QPushButton::clicked, this, [this] { SendLine(line_->text()); });
  connect(line_, &QLineEdit::returnPressed, this, [this] { SendLine(line_->text()); });
  // Line settings apply at once, also to an open port.
  connect(rate_, &QComboBox::currentTextChanged, this, [this] { ApplyLineSettings(); });
  // One changed box sends all line settings again, because ApplyLineSettings reads every box.
  for (QComboBox* box : {data_bits_, parity_, stop_bits_}) {
    connect(box, &QComboBox::currentIndexChanged, this, [this] { ApplyLineSettings(); });
  }
  connect(flow_, &QComboBox::currentIndexChanged, this, [this] { ApplyFlowControl(); });
  connect(dtr_, &QCheckBox::toggled, this,
          [this](bool on) { comm_->SetDtrLine(on ? hdlKeepOn : hdlKeepOff); });
  connect(rts_, &QCheckBox::toggled, this,
          [this](bool on) { comm_->SetRtsLine(on ? hrlKeepOn : hrlKeepOff); });
  connect(break_, &QCheckBox::toggled, this, [this](bool on) { comm_->SetBreakState(on); });
}

// The handlers capture this, which holds because the window owns comm_. They change only counters_
// and widgets, and rely on being called on the user-interface thread.
void TerminalWindow::AttachEvents() {
  comm_->SetOnError([this](TObject*, THmCommErrorAt at, std::int32_t code, bool& raise) {
    raise = false;  // shown in the status line instead
    ShowError(at, code);
  });
  comm_->SetOnOpen([this](TObject*) { ShowOpenState(); });
  comm_->SetOnClose([this](TObject*) {
    ShowOpenState();
    ShowCounters();
  });
  comm_->SetOnReceive([this](TObject*) { TakeReceived(); });
  comm_->SetOnSent([this](TObject*) { ShowCounters(); });
  comm_->SetOnBreak([this](TObject*) {
    ++counters_.breaks;
    ShowCounters();
  });
  // One event can carry several errors, and each kind counts once per event: parity and framing
  // together raise both counters by one. The two overrun flags share one counter, so both at once
  // still add one. Only an event with none of the named kinds counts as other.
  comm_->SetOnLineError([this](TObject*, THmCommEvents events) {
    bool counted = false;
    if (events.Contains(hevErrOverrun) || events.Contains(hevErrReceiveOver)) {
      ++counters_.overrun;
      counted = true;
    }
    if (events.Contains(hevErrParity)) {
      ++counters_.parity;
      counted = true;
    }
    if (events.Contains(hevErrFraming)) {
      ++counters_.framing;
      counted = true;
    }
    if (!counted) {
      ++counters_.other_errors;
    }
    ShowCounters();
  });
  // The event set passed in is ignored; ShowSignals reads the current state of all the signals
  // instead.
  comm_->SetOnChangeSignal([this](TObject*, THmCommEvents) { ShowSignals(); });
}

void TerminalWindow::ApplyLineSettings() {
  bool number = false;
  const int rate = rate_->currentText().toInt(&number);
  // Text that is empty or not a number leaves the rate as it was, while the other settings below
  // are still applied.
  if (number && rate > 0) {
    comm_->SetBaudRate(rate);
  }
  comm_->SetByteSize(static_cast<THmCommByteSize>(hbs5Bits + data_bits_->currentIndex()));
  const auto parity = static_cast<THmCommParityBit>(parity_->currentIndex());
  comm_->SetParityBit(parity);
  // Checking follows the parity choice, so choosing None turns it off again.
  comm_->SetCheckParity(parity != hpbNone);
  comm_->SetStopBit(static_cast<THmCommStopBit>(stop_bits_->currentIndex()));
}

void TerminalWindow::ApplyFlowControl() {
  const THmCommFlowControl flow = kFlows.at(static_cast<std::size_t>(flow_->currentIndex()));
  // The preset goes first because it sets DTR and RTS itself; applied after the switches, it would
  // undo an unticked one.
  comm_->SetFlowControl(flow);
  // By hand the lines start on, as the preset sets them; the switches follow.
  const bool by_hand = flow == hfcManual;
  if (by_hand) {
    comm_->SetDtrLine(dtr_->isChecked() ? hdlKeepOn : hdlKeepOff);
    comm_->SetRtsLine(rts_->isChecked() ? hrlKeepOn : hrlKeepOff);
  }
  // With any other flow control the switches are locked but keep their ticks, which apply again
  // once the choice returns to by hand.
  dtr_->setEnabled(by_hand);
  rts_->setEnabled(by_hand);
}

void TerminalWindow::SetPortNumber(int port) {
  port_->setValue(port);
}

bool TerminalWindow::OpenPort() {
  // An open port is left as it is: a changed port number takes no effect and the counters are not
  // cleared.
  if (IsOpen()) {
    return true;
  }
  comm_->SetPortNumber(port_->value());
  ApplyLineSettings();
  ApplyFlowControl();
  // The decoder and the counters are cleared before Open, so that nothing of the new connection is
  // lost from them and no half character of the last one joins its first bytes. The text already
  // in the view stays.
  received_text_.Reset();
  counters_ = Counters();
  status_->setText(QStringLiteral("Opening COM%1...").arg(port_->value()));
  // Success needs both a zero result and a port that reports itself open. On failure the status
  // line is not written here, so a reason put there by ShowError stays readable.
  if (comm_->Open() != 0 || !IsOpen()) {
    ShowOpenState();
    return false;
  }
  status_->setText(QStringLiteral("COM%1 open").arg(port_->value()));
  line_->setFocus();
  ShowOpenState();
  ShowCounters();
  ShowSignals();
  return true;
}

void TerminalWindow::ClosePort() {
  if (!IsOpen()) {
    return;
  }
  // Closing drops what the send buffer still holds.
  counters_.unsent = static_cast<std::uint64_t>(std::max<std::int32_t>(0, comm_->GetSendCount()));
  // The unsent count is taken before this call, as the buffer can't be asked afterwards and the
  // OnClose handler shows the counters. A negative count becomes 0 first, since as an unsigned
  // number it would be huge.
  comm_->Close();
  // If the port is still open, the status line keeps what it said, such as an error.
  if (!IsOpen()) {
    status_->setText(QStringLiteral("Closed"));
  }
  ShowOpenState();
  ShowCounters();
  ShowSignals();
}

void TerminalWindow::SendLine(const QString& text) {
  if (!IsOpen()) {
    status_->setText(QStringLiteral("Open a port first"));
    return;
  }
  static const std::array<const char*, 4> kEnds = {"\r", "\n", "\r\n", ""};
  QByteArray bytes = text.toUtf8();
  bytes += kEnds.at(static_cast<std::size_t>(line_end_->currentIndex()));
  // Only empty text sent "as typed" ends here; with another choice an empty line still sends its
  // line end.
  if (bytes.isEmpty()) {
    return;
  }
  // Counts are in bytes, not characters: "é" with CR LF is C3 A9 0D 0A, so 4 bytes are offered.
  const std::int32_t queued =
      comm_->Send(bytes.constData(), static_cast<std::int32_t>(bytes.size()));
  // When nothing was queued the text stays in the box, ready to be sent again.
  if (queued > 0) {
    counters_.queued += static_cast<std::uint64_t>(queued);
    line_->clear();
  }
  ShowCounters();
}

bool TerminalWindow::IsOpen() const {
  return comm_->Opened();
}

// What the view holds now, without lines dropped by its block limit or removed by Clear.
QString TerminalWindow::ReceivedText() const {
  return view_->toPlainText();
}

QString TerminalWindow::StatusText() const {
  return status_->text();
}

QString TerminalWindow::CountersText() const {
  return counters_label_->text();
}

QString TerminalWindow::ErrorsText() const {
  return errors_label_->text();
}

QString TerminalWindow::SignalsText() const {
  return signals_->text();
}

void TerminalWindow::ShowOpenState() {
  const bool open = IsOpen();
  open_->setText(open ? QStringLiteral("&Close") : QStringLiteral("&Open"));
  port_->setEnabled(!open);
  send_->setEnabled(open);
  // A break is held only on an open line, and a closed port holds none.
  break_->setEnabled(open);
  if (!open) {
    // Without the blocker, clearing the tick would fire toggled and call SetBreakState on a closed
    // port.
    const QSignalBlocker quiet(break_);
    break_->setChecked(false);
  }
}

void TerminalWindow::ShowCounters() {
  // What did not go out yet waits on an open port; on a closed one it was never sent.
  const bool open = IsOpen();
  const std::uint64_t left =
      open ? static_cast<std::uint64_t>(std::max<std::int32_t>(0, comm_->GetSendCount()))
           : counters_.unsent;
  // Queued bytes less those left: 100 queued with 30 left gives 70 sent. The min keeps the
  // unsigned subtraction from wrapping below zero if left is ever the larger.
  const std::uint64_t sent = counters_.queued - std::min(counters_.queued, left);
  QString text = QStringLiteral("Received %1 bytes, sent %2").arg(counters_.received).arg(sent);
  if (open) {
    text += QStringLiteral(" (%1 waiting)").arg(left);
  } else if (left > 0) {
    text += QStringLiteral(" (%1 not sent)").arg(left);
  }
  counters_label_->setText(text);
  errors_label_->setText(
      QStringLiteral("Line errors: overrun %1, parity %2, framing %3, other %4; breaks %5")
          .arg(counters_.overrun)
          .arg(counters_.parity)
          .arg(counters_.framing)
          .arg(counters_.other_errors)
          .arg(counters_.breaks));
}

void TerminalWindow::ShowSignals() {
  if (!IsOpen()) {
    signals_->setText(QStringLiteral("Signals: port closed"));
    return;
  }
  // One snapshot serves all four signals, so the line shows them as of a single moment.
  const THmCommEvents on = comm_->Signals();
  signals_->setText(QStringLiteral("Signals: %1, %2, %3, %4")
                        .arg(OnOff("CTS", on.Contains(hevCts)), OnOff("DSR", on.Contains(hevDsr)),
                             OnOff("RING", on.Contains(hevRing)),
                             OnOff("DCD", on.Contains(hevRlsd))));
}

// code must be a system error number, because SysErrorMessage looks its text up; the number itself
// is shown as well.
void TerminalWindow::ShowError(THmCommErrorAt at, std::int32_t code) {
  status_->setText(
      QStringLiteral("%1 failed: %2 (code %3)")
          .arg(PlaceName(at), forms::ToQString(SysErrorMessage(static_cast<DWORD>(code))))
          .arg(code));
}

// Reads until the component reports nothing more, so bytes that arrive while a piece is being
// shown are taken in the same call.
void TerminalWindow::TakeReceived() {
  std::vector<char> block;
  for (;;) {
    const std::int32_t count = comm_->GetReceiveCount();
    if (count <= 0) {
      break;
    }
    block.resize(static_cast<std::size_t>(count));
    const std::int32_t got = comm_->Receive(block.data(), count);
    // Without this exit, a positive count with nothing delivered would loop forever.
    if (got <= 0) {
      break;
    }
    counters_.received += static_cast<std::uint64_t>(got);
    const QString text = received_text_.Take(block.data(), static_cast<std::size_t>(got));
    // A piece may yield no text yet, for instance when it holds only the first byte of a longer
    // character; its bytes are counted all the same.
    if (!text.isEmpty()) {
      QScrollBar* bar = view_->verticalScrollBar();
      // Must be read before the insertion, which can raise the maximum. A user who has scrolled up
      // is not pulled down to the new text.
      const bool at_end = bar->value() == bar->maximum();
      // insertPlainText writes at the cursor and replaces a selection, so the cursor first goes to
      // the end, where the move also drops any selection.
      view_->moveCursor(QTextCursor::End);
      view_->insertPlainText(text);
      if (at_end) {
        bar->setValue(bar->maximum());
      }
    }
  }
  ShowCounters();
}
