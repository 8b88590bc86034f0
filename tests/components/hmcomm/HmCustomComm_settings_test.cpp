// THmCustomComm's settings: the constructor's defaults, the accepted values of each property and
// their place in the DCB and COMMTIMEOUTS, the flow-control presets switch by switch, the queue
// sizes, a port that refuses or rounds a setting, and Assign.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "components/hmcomm/HmCustomComm.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/comm.h"
#include "platform/os/serial/comname.h"
#include "platform/os/serial/serial_simulated.h"

namespace HmComm {
namespace {

// Drives the component against a simulated serial device and compares what the property getters
// return, what the component's requested and current records hold, and what the device itself runs
// with. Tests that skip Open see a write become current directly; tests that call Open first can
// make the device refuse, round or fail a call and then check what remains. The fixture's error
// handler collects the reports in reports_ and decides through raise_ whether one is thrown, so a
// test sets raise_ before the write. Tables of setter and getter pairs run the same steps over
// many properties, and several of them build a fresh component for each row so that rows cannot
// influence one another.
constexpr int kPort = 5;

// The flow-control switches of a DCB, in the order of the preset table.
struct FlowFlags {
  // The values are filled by position, here and in the expected rows, so this order must stay in
  // step with FlagsOf. dtr and rts are two-bit codes from 0 to 3, the rest are 0 or 1. The row 0 0
  // 0 1 1 0 0 0 therefore means both lines held on, no handshake, and no sending after an XOFF.
  DWORD cts, dsr, dsr_sensitivity, dtr, rts, tx_continue, out_x, in_x;
  friend bool operator==(const FlowFlags&, const FlowFlags&) = default;
};

FlowFlags FlagsOf(const DCB& dcb) {
  return {dcb.fOutxCtsFlow, dcb.fOutxDsrFlow,      dcb.fDsrSensitivity, dcb.fDtrControl,
          dcb.fRtsControl,  dcb.fTXContinueOnXoff, dcb.fOutX,           dcb.fInX};
}

// The test library finds this operator when an expectation fails and prints the flags by name;
// without it the failure would show only raw bytes.
std::ostream& operator<<(std::ostream& out, const FlowFlags& f) {
  return out << "cts " << f.cts << " dsr " << f.dsr << " sens " << f.dsr_sensitivity << " dtr "
             << f.dtr << " rts " << f.rts << " txc " << f.tx_continue << " outx " << f.out_x
             << " inx " << f.in_x;
}

// Comparing bytes also covers the bit-fields and the reserved words. This works because the
// members of a DCB fill its 28 bytes without padding, so no indeterminate byte can make equal
// records differ.
bool SameDcb(const DCB& a, const DCB& b) {
  return std::memcmp(&a, &b, sizeof(DCB)) == 0;
}

// Member order matters here: members are destroyed in reverse, so the component goes before the
// simulated device it may still have open, and the pinned listing goes before the empty port list
// it was given.
class HmCustomCommSettingsTest : public ::testing::Test {
 protected:
  HmCustomCommSettingsTest() {
    comm_.SetPortNumber(kPort);
    // raise is passed by reference and read after the handler returns. With raise_ false a refused
    // write returns normally and the test can inspect the outcome; with true the same write
    // throws.
    comm_.SetOnError([this](TObject*, THmCommErrorAt at, std::int32_t error, bool& raise) {
      reports_.push_back({at, error});
      raise = raise_;
    });
  }

  // Every record SetCommState hands the device from now on.
  void RecordStates() {
    // The refusal hook doubles as a recorder: it sees each state before it takes effect, and
    // returning false lets the state through, so recording does not change what the device
    // accepts.
    device_->RefuseDcb([this](const DCB& dcb) {
      std::lock_guard<std::mutex> lock(seen_lock_);
      seen_.push_back(dcb);
      return false;
    });
  }

  os::NoSerialDevices no_ports_;
  os::ScopedSerialDeviceListing pinned_{no_ports_};
  os::ScopedSimulatedDevice device_{kPort};
  THmCustomComm comm_{nullptr};
  std::vector<std::pair<THmCommErrorAt, std::int32_t>> reports_;
  bool raise_ = false;
  std::mutex seen_lock_;
  std::vector<DCB> seen_;
};

TEST_F(HmCustomCommSettingsTest, TheConstructorsState) {
  const DCB& dcb = comm_.GetCurrentState();
  EXPECT_EQ(dcb.DCBlength, 28u);
  EXPECT_EQ(dcb.BaudRate, 1200u);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.fParity, 1u);
  // The mode is manual, yet the sixth flag is 0, while the manual preset row has 1 there. The
  // constructor's flags are thus a state of their own and not the result of applying the manual
  // preset.
  EXPECT_EQ(FlagsOf(dcb), (FlowFlags{0, 0, 0, 1, 1, 0, 0, 0}));
  // The fields are unsigned, so their sum is 0 only when each of them is 0.
  EXPECT_EQ(dcb.fErrorChar + dcb.fNull + dcb.fAbortOnError + dcb.fDummy2 + dcb.wReserved, 0u);
  // 128 and 192 are one half and three quarters of the default receive queue of 256 bytes, the
  // same proportions that a smaller queue gives them later.
  EXPECT_EQ(dcb.XonLim, 128);
  EXPECT_EQ(dcb.XoffLim, 192);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.XonChar, 0x11);
  EXPECT_EQ(dcb.XoffChar, 0x13);
  EXPECT_EQ(dcb.ErrorChar, 0);
  EXPECT_EQ(dcb.EofChar, 3);
  EXPECT_EQ(dcb.EvtChar, 0);
  EXPECT_EQ(dcb.wReserved1, 0);
  EXPECT_TRUE(SameDcb(comm_.GetRequestedState(), dcb));

  EXPECT_EQ(comm_.BaudRate(), 1200);
  EXPECT_EQ(comm_.ByteSize(), hbs7Bits);
  EXPECT_EQ(comm_.StopBit(), hsb1StopBit);
  EXPECT_EQ(comm_.ParityBit(), hpbNone);
  EXPECT_TRUE(comm_.CheckParity());
  EXPECT_FALSE(comm_.UseErrorChar() || comm_.AbortOnError() || comm_.IgnoreNull());
  EXPECT_FALSE(comm_.BreakState());
  EXPECT_TRUE(comm_.Signals().Empty());
  EXPECT_EQ(comm_.FlowControl(), hfcManual);
  EXPECT_FALSE(comm_.RequireCts() || comm_.RequireDsr() || comm_.IgnoreNoDsr());
  EXPECT_EQ(comm_.DtrLine(), hdlKeepOn);
  EXPECT_EQ(comm_.RtsLine(), hrlKeepOn);
  EXPECT_TRUE(comm_.SilentWithXOff());
  EXPECT_FALSE(comm_.AcceptXControl() || comm_.UseXControl());
  EXPECT_EQ(comm_.XOnChar(), 0x11);
  EXPECT_EQ(comm_.XOffChar(), 0x13);
  EXPECT_EQ(comm_.EofChar(), 3);
  EXPECT_EQ(comm_.XOnThreshold(), 128);
  EXPECT_EQ(comm_.XOffThreshold(), 192);
  EXPECT_EQ(comm_.SendBufferSize(), 256);
  EXPECT_EQ(comm_.ReceiveBufferSize(), 256);
  EXPECT_EQ(comm_.SendTimeoutMultiplier(), 0u);
  EXPECT_EQ(comm_.SendTimeoutConstant(), 0u);
  // An interval of MAXDWORD with both receive totals at 0 makes a read return at once with
  // whatever has already arrived, so a caller who wants to wait must change it.
  EXPECT_EQ(comm_.ReceiveIntervalTimeout(), MAXDWORD);
  EXPECT_EQ(comm_.ReceiveTimeoutMultiplier(), 0u);
  EXPECT_EQ(comm_.ReceiveTimeoutConstant(), 0u);
}

// Writes to a closed component: each pair is a value written and what the property then reads.
TEST_F(HmCustomCommSettingsTest, NumberPropertiesAcceptTheirValues) {
  struct Case {
    const char* property;
    std::function<void(THmCustomComm&, std::int32_t)> set;
    std::function<std::int32_t(const THmCustomComm&)> get;
    // The pairs are applied in order to one component, so a refused value must read back as
    // whatever the previous pair left, and reordering them changes the expected results.
    std::vector<std::pair<std::int32_t, std::int32_t>> writes;
  };
  // Values are checked before they are cut to the field's width, except that the two flow
  // characters are also compared after the cut. XOnChar 0x113 is ignored because its low byte is
  // 0x13, the current XOffChar, while 0x141 is stored as 0x41. For thresholds 0 is ignored, but
  // 0x10000 passes as positive and its low sixteen bits then store 0.
  const std::vector<Case> cases = {
      {"BaudRate",
       &THmCustomComm::SetBaudRate,
       &THmCustomComm::BaudRate,
       {{0, 1200}, {-9600, 1200}, {300, 300}, {230400, 230400}, {1, 1}}},
      {"XOnChar",
       &THmCustomComm::SetXOnChar,
       &THmCustomComm::XOnChar,
       {{0x13, 0x11}, {0x113, 0x11}, {-1, 0x11}, {200, 200}, {0x141, 0x41}, {0, 0}}},
      {"XOffChar",
       &THmCustomComm::SetXOffChar,
       &THmCustomComm::XOffChar,
       {{0x11, 0x13}, {0x211, 0x13}, {-1, 0x13}, {255, 255}, {0x100, 0}}},
      {"ErrorChar",
       &THmCustomComm::SetErrorChar,
       &THmCustomComm::ErrorChar,
       {{-1, 0}, {0x3F, 0x3F}, {0x1FF, 0xFF}, {0, 0}}},
      {"EventChar",
       &THmCustomComm::SetEventChar,
       &THmCustomComm::EventChar,
       {{-1, 0}, {0x0A, 0x0A}, {0x180, 0x80}}},
      {"EofChar",
       &THmCustomComm::SetEofChar,
       &THmCustomComm::EofChar,
       {{-1, 3}, {0x1A, 0x1A}, {0, 0}}},
      {"XOnThreshold",
       &THmCustomComm::SetXOnThreshold,
       &THmCustomComm::XOnThreshold,
       {{0, 128}, {-1, 128}, {50, 50}, {0x12345, 0x2345}, {0x10000, 0}}},
      {"XOffThreshold",
       &THmCustomComm::SetXOffThreshold,
       &THmCustomComm::XOffThreshold,
       {{0, 192}, {-3, 192}, {75, 75}, {0x1FFFF, 0xFFFF}}},
  };
  for (const Case& c : cases) {
    // A new component for each property restores the default XOn and XOff characters, on which the
    // refusals in the neighbouring row depend.
    THmCustomComm comm(nullptr);
    for (const auto& [written, read] : c.writes) {
      c.set(comm, written);
      EXPECT_EQ(c.get(comm), read) << c.property << " written " << written;
      // On a closed port the requested and current records must agree after every write, ignored
      // ones included.
      EXPECT_TRUE(SameDcb(comm.GetRequestedState(), comm.GetCurrentState())) << c.property;
    }
  }
}

TEST_F(HmCustomCommSettingsTest, EnumerationsGoThroughTheirTables) {
  for (THmCommByteSize value : {hbs5Bits, hbs6Bits, hbs7Bits, hbs8Bits, hbs16Bits}) {
    comm_.SetByteSize(value);
    // Checks the write against the code table and the getter against the original value, so an
    // error in either direction of the mapping shows up.
    EXPECT_EQ(comm_.GetCurrentState().ByteSize, ByteSizeCode(value));
    EXPECT_EQ(comm_.ByteSize(), value);
  }
  for (THmCommStopBit value : {hsb1StopBit, hsb1_5StopBits, hsb2StopBits}) {
    comm_.SetStopBit(value);
    EXPECT_EQ(comm_.GetCurrentState().StopBits, StopBitCode(value));
    EXPECT_EQ(comm_.StopBit(), value);
  }
  comm_.SetParityBit(hpbMark);
  EXPECT_EQ(comm_.GetCurrentState().Parity, 3);
  EXPECT_EQ(comm_.ParityBit(), hpbMark);
  comm_.SetParityBit(hpbSpace);
  EXPECT_EQ(comm_.GetCurrentState().Parity, 4);
  EXPECT_EQ(comm_.ParityBit(), hpbSpace);
  // A value outside the enumeration writes the code unlisted codes read as.
  comm_.SetByteSize(static_cast<THmCommByteSize>(9));
  EXPECT_EQ(comm_.GetCurrentState().ByteSize, 7);
  comm_.SetParityBit(static_cast<THmCommParityBit>(7));
  EXPECT_EQ(comm_.GetCurrentState().Parity, NOPARITY);
  // A DCB ByteSize of 4 reads as seven bits.
  comm_.GetCurrentState().ByteSize = 4;
  // GetCurrentState returns a reference that can be written to, which lets the test plant a code
  // that no setter produces.
  EXPECT_EQ(comm_.ByteSize(), hbs7Bits);
  // The line writers keep the low two bits.
  comm_.SetRtsLine(static_cast<THmCommRtsLine>(6));
  // 6 is binary 110, and its low two bits are 10, which is 2, the handshake code. In the same way
  // 4 is binary 100 and leaves 0, so the DTR line reads as kept off.
  EXPECT_EQ(comm_.GetCurrentState().fRtsControl, 2u);
  EXPECT_EQ(comm_.RtsLine(), hrlHandShake);
  comm_.SetRtsLine(hrlToggle);
  EXPECT_EQ(comm_.RtsLine(), hrlToggle);
  comm_.SetDtrLine(static_cast<THmCommDtrLine>(4));
  EXPECT_EQ(comm_.DtrLine(), hdlKeepOff);
}

TEST_F(HmCustomCommSettingsTest, SwitchesWriteTheirDcbBit) {
  struct Case {
    const char* property;
    std::function<void(THmCustomComm&, bool)> set;
    std::function<bool(const THmCustomComm&)> get;
    // A function reads the bit because C++ has no pointers to bit-fields, unlike the timeout table
    // further down, which can point at its fields.
    std::function<DWORD(const DCB&)> bit;
    // Set for SilentWithXOff, whose true is stored as 0 in fTXContinueOnXoff.
    bool inverted;
    // Marks the switches that a flow-control preset owns; they take a write only while the mode is
    // manual.
    bool manual_only;
  };
  const std::vector<Case> cases = {
      {"CheckParity", &THmCustomComm::SetCheckParity, &THmCustomComm::CheckParity,
       [](const DCB& d) { return DWORD{d.fParity}; }, false, false},
      {"UseErrorChar", &THmCustomComm::SetUseErrorChar, &THmCustomComm::UseErrorChar,
       [](const DCB& d) { return DWORD{d.fErrorChar}; }, false, false},
      {"AbortOnError", &THmCustomComm::SetAbortOnError, &THmCustomComm::AbortOnError,
       [](const DCB& d) { return DWORD{d.fAbortOnError}; }, false, false},
      {"IgnoreNull", &THmCustomComm::SetIgnoreNull, &THmCustomComm::IgnoreNull,
       [](const DCB& d) { return DWORD{d.fNull}; }, false, false},
      {"RequireCts", &THmCustomComm::SetRequireCts, &THmCustomComm::RequireCts,
       [](const DCB& d) { return DWORD{d.fOutxCtsFlow}; }, false, true},
      {"RequireDsr", &THmCustomComm::SetRequireDsr, &THmCustomComm::RequireDsr,
       [](const DCB& d) { return DWORD{d.fOutxDsrFlow}; }, false, true},
      {"IgnoreNoDsr", &THmCustomComm::SetIgnoreNoDsr, &THmCustomComm::IgnoreNoDsr,
       [](const DCB& d) { return DWORD{d.fDsrSensitivity}; }, false, true},
      {"SilentWithXOff", &THmCustomComm::SetSilentWithXOff, &THmCustomComm::SilentWithXOff,
       [](const DCB& d) { return DWORD{d.fTXContinueOnXoff}; }, true, true},
      {"AcceptXControl", &THmCustomComm::SetAcceptXControl, &THmCustomComm::AcceptXControl,
       [](const DCB& d) { return DWORD{d.fOutX}; }, false, true},
      {"UseXControl", &THmCustomComm::SetUseXControl, &THmCustomComm::UseXControl,
       [](const DCB& d) { return DWORD{d.fInX}; }, false, true},
  };
  for (const Case& c : cases) {
    THmCustomComm comm(nullptr);
    // Three writes force a change in both directions whatever the default is: CheckParity and
    // SilentWithXOff start out true, so their first write changes nothing.
    for (bool value : {true, false, true}) {
      c.set(comm, value);
      EXPECT_EQ(c.get(comm), value) << c.property;
      // The inequality flips the expected bit for an inverted switch: SilentWithXOff true gives
      // true != true, which is false, so the bit must be 0.
      EXPECT_EQ(c.bit(comm.GetCurrentState()), (value != c.inverted) ? 1u : 0u) << c.property;
    }
    // Under a preset the manual switches are ignored, the others still act.
    for (THmCommFlowControl preset : {hfcHardware, hfcXOnXOff, hfcBoth}) {
      comm.SetFlowControl(preset);
      // Read after the preset is applied, because the preset itself may have just rewritten the
      // switch. Writing the opposite value then makes an ignored write distinguishable from an
      // accepted one.
      const bool before = c.get(comm);
      c.set(comm, !before);
      EXPECT_EQ(c.get(comm), c.manual_only ? before : !before) << c.property << preset;
    }
  }
}

TEST_F(HmCustomCommSettingsTest, PresetsSetTheirRowOfFlags) {
  struct Case {
    THmCommFlowControl preset;
    FlowFlags flags;
  };
  // Columns follow FlowFlags. The 2s are the handshake codes for DTR and RTS; hfcBoth differs from
  // hfcHardware in the last three columns, as it stops sending after an XOFF and uses the XOn and
  // XOff characters both ways.
  const std::vector<Case> rows = {
      {hfcHardware, {1, 1, 1, 2, 2, 1, 0, 0}},
      {hfcXOnXOff, {0, 0, 0, 1, 1, 0, 1, 1}},
      {hfcBoth, {1, 1, 1, 2, 2, 0, 1, 1}},
      {hfcManual, {0, 0, 0, 1, 1, 1, 0, 0}},
  };
  // From every mode to every other one.
  for (const Case& from : rows) {
    for (const Case& to : rows) {
      // Setting the current mode again writes nothing, so manual to manual would keep the
      // constructor's flags and fail against the manual row. Four modes leave twelve pairs.
      if (from.preset == to.preset) {
        continue;
      }
      THmCustomComm comm(nullptr);
      // When the starting mode is manual this call has no effect, and the second one starts from
      // the constructor's flags.
      comm.SetFlowControl(from.preset);
      comm.SetFlowControl(to.preset);
      EXPECT_EQ(comm.FlowControl(), to.preset);
      EXPECT_EQ(FlagsOf(comm.GetCurrentState()), to.flags) << from.preset << " to " << to.preset;
    }
  }
  // A value outside the enumeration gets the manual row.
  THmCustomComm comm(nullptr);
  // Leaving manual first gives the component flags that differ from the manual row, so the check
  // below proves that the unknown mode wrote them.
  comm.SetFlowControl(hfcHardware);
  comm.SetFlowControl(static_cast<THmCommFlowControl>(9));
  // The index relies on manual being the last of the four rows.
  EXPECT_EQ(FlagsOf(comm.GetCurrentState()), rows[3].flags);
}

TEST_F(HmCustomCommSettingsTest, TheCurrentModeAgainDoesNothing) {
  comm_.SetFlowControl(hfcManual);
  EXPECT_TRUE(comm_.SilentWithXOff());  // the constructor's state, not the manual row
  comm_.SetFlowControl(hfcHardware);
  // The write is dropped without a report, because the hardware preset owns this switch.
  comm_.SetRequireCts(false);
  EXPECT_TRUE(comm_.RequireCts());
  // Coming back from another mode is a real change, so the manual row is written now and its sixth
  // flag of 1 turns SilentWithXOff off.
  comm_.SetFlowControl(hfcManual);
  EXPECT_FALSE(comm_.SilentWithXOff());
  comm_.SetRequireCts(true);
  EXPECT_TRUE(comm_.RequireCts());
}

// An open port sees each switch of a preset as a state of its own, in the preset's order;
// switches that change nothing send nothing.
TEST_F(HmCustomCommSettingsTest, AnOpenPortReceivesEveryStepOfAPreset) {
  ASSERT_EQ(comm_.Open(), 0);
  // Recording starts after Open so that states sent while opening do not appear among the steps.
  RecordStates();
  comm_.SetFlowControl(hfcHardware);
  std::vector<FlowFlags> steps;
  for (const DCB& dcb : seen_) {
    steps.push_back(FlagsOf(dcb));
  }
  // Starting from the constructor's 0 0 0 1 1 0 0 0, six of the eight flags change one at a time.
  // The last two are already 0, so they send nothing and there are six states, not eight.
  const std::vector<FlowFlags> expected = {
      {0, 0, 0, 1, 1, 1, 0, 0},  // SilentWithXOff false
      {1, 0, 0, 1, 1, 1, 0, 0},  // RequireCts
      {1, 1, 0, 1, 1, 1, 0, 0},  // RequireDsr
      {1, 1, 1, 1, 1, 1, 0, 0},  // IgnoreNoDsr
      {1, 1, 1, 2, 1, 1, 0, 0},  // DtrLine
      {1, 1, 1, 2, 2, 1, 0, 0},  // RtsLine
  };
  EXPECT_EQ(steps, expected);
  EXPECT_TRUE(SameDcb(device_->State(), comm_.GetCurrentState()));
  EXPECT_TRUE(reports_.empty());
}

TEST_F(HmCustomCommSettingsTest, ARefusedStateLeavesBothCopiesAtThePortsAndIsReported) {
  ASSERT_EQ(comm_.Open(), 0);
  // The rate serves only as a mark for the predicate to recognise; other rates still pass.
  device_->RefuseDcb([](const DCB& dcb) { return dcb.BaudRate == 12345; });
  comm_.SetBaudRate(12345);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0], std::make_pair(hcaProperty, std::int32_t{ERROR_INVALID_PARAMETER}));
  EXPECT_EQ(comm_.ErrorCode(), static_cast<std::int32_t>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(comm_.BaudRate(), 1200);
  // The requested record has to go back as well, or the next change of another property would send
  // the refused rate again.
  EXPECT_EQ(comm_.GetRequestedState().BaudRate, 1200u);
  EXPECT_TRUE(SameDcb(comm_.GetCurrentState(), device_->State()));

  // By default the report raises; the copies are settled before.
  raise_ = true;
  EXPECT_THROW(comm_.SetBaudRate(12345), EPropertyError);
  EXPECT_EQ(comm_.GetRequestedState().BaudRate, 1200u);

  // A ByteSize the driver cannot make (16 bits) is refused the same way.
  raise_ = false;
  // The rate is 1200 here, so the predicate installed above lets this state through and the
  // refusal comes from the byte size.
  comm_.SetByteSize(hbs16Bits);
  EXPECT_EQ(comm_.ByteSize(), hbs7Bits);
}

TEST_F(HmCustomCommSettingsTest, ARefusedStateThatCannotBeReadBackLeavesTheCurrentCopyZeroed) {
  ASSERT_EQ(comm_.Open(), 0);
  device_->RefuseDcb([](const DCB& dcb) { return dcb.BaudRate == 12345; });
  // After the refusal the component reads the port's state to restore its records; this makes that
  // read fail too.
  device_->FailCall(os::SimulatedCall::kGetState, ERROR_GEN_FAILURE, 1);
  comm_.SetBaudRate(12345);
  // Two calls failed, but the caller gets one report for one write.
  EXPECT_EQ(reports_.size(), 1u);
  EXPECT_TRUE(SameDcb(comm_.GetCurrentState(), DCB{}));
  // With nothing read back there is nothing to copy over the request, so the two records now
  // disagree.
  EXPECT_EQ(comm_.GetRequestedState().BaudRate, 12345u);
}

// What a driver does with a rate: makes it, runs a rate near it (a USB adapter's coarse divider
// makes 115384 for 115200), or cannot make it. A rate in force within the layer's tolerance is
// taken: no report, the component keeps the rate asked for, and the port's record tells the rate
// in force. One the driver cannot make is refused, and both copies keep what the port runs.
TEST_F(HmCustomCommSettingsTest, RatesTheDriverRoundsAreTakenAndRatesItCannotMakeAreRefused) {
  struct Case {
    std::int32_t rate;
    bool taken;
    DWORD in_force;  // the rate the port then runs
  };
  const std::vector<Case> cases = {
      {115200, true, 115384},  // 0.2 % fast
      {100000, true, 99000},   // 1 % slow
      {9600, true, 9600},      // exact
      {250000, false, 9600},   // cannot be made: the line stays as it was
      {3000000, false, 9600},  // 4 % off: too far
  };
  device_->RoundRates([](DWORD requested) -> DWORD {
    switch (requested) {
      case 115200:
        return 115384;
      case 100000:
        return 99000;
      case 250000:
        return 0;
      case 3000000:
        return 2880000;
      default:
        return requested;
    }
  });
  ASSERT_EQ(comm_.Open(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    comm_.SetBaudRate(9600);
    reports_.clear();
    comm_.SetBaudRate(c.rate);
    if (c.taken) {
      EXPECT_TRUE(reports_.empty());
      EXPECT_EQ(comm_.BaudRate(), c.rate);
      EXPECT_EQ(comm_.GetRequestedState().BaudRate, static_cast<DWORD>(c.rate));
    } else {
      ASSERT_EQ(reports_.size(), 1u);
      EXPECT_EQ(reports_[0], std::make_pair(hcaProperty, std::int32_t{ERROR_INVALID_PARAMETER}));
      EXPECT_EQ(comm_.BaudRate(), 9600);
      EXPECT_TRUE(SameDcb(comm_.GetRequestedState(), comm_.GetCurrentState()));
    }
    EXPECT_EQ(device_->State().BaudRate, c.in_force);
  }
}

// A port opened with a rate the driver rounds opens: the state it is given at the open is taken.
TEST_F(HmCustomCommSettingsTest, OpenAtARateTheDriverRoundsSucceeds) {
  device_->RoundRates(
      [](DWORD requested) -> DWORD { return requested == 115200 ? 115384 : requested; });
  comm_.SetBaudRate(115200);
  EXPECT_EQ(comm_.Open(), 0);
  EXPECT_TRUE(comm_.Opened());
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(comm_.BaudRate(), 115200);
  DCB in_force{};
  ASSERT_TRUE(GetCommState(comm_.Handle(), &in_force));
  EXPECT_EQ(in_force.BaudRate, 115384u);
}

TEST_F(HmCustomCommSettingsTest, TimeoutPropertiesWriteTheirField) {
  struct Case {
    const char* property;
    std::function<void(THmCustomComm&, DWORD)> set;
    std::function<DWORD(const THmCustomComm&)> get;
    // A pointer to member lets one loop check the matching field, so a setter that wrote to a
    // neighbouring timeout would fail.
    DWORD COMMTIMEOUTS::*field;
  };
  const std::vector<Case> cases = {
      {"SendTimeoutMultiplier", &THmCustomComm::SetSendTimeoutMultiplier,
       &THmCustomComm::SendTimeoutMultiplier, &COMMTIMEOUTS::WriteTotalTimeoutMultiplier},
      {"SendTimeoutConstant", &THmCustomComm::SetSendTimeoutConstant,
       &THmCustomComm::SendTimeoutConstant, &COMMTIMEOUTS::WriteTotalTimeoutConstant},
      {"ReceiveIntervalTimeout", &THmCustomComm::SetReceiveIntervalTimeout,
       &THmCustomComm::ReceiveIntervalTimeout, &COMMTIMEOUTS::ReadIntervalTimeout},
      {"ReceiveTimeoutMultiplier", &THmCustomComm::SetReceiveTimeoutMultiplier,
       &THmCustomComm::ReceiveTimeoutMultiplier, &COMMTIMEOUTS::ReadTotalTimeoutMultiplier},
      {"ReceiveTimeoutConstant", &THmCustomComm::SetReceiveTimeoutConstant,
       &THmCustomComm::ReceiveTimeoutConstant, &COMMTIMEOUTS::ReadTotalTimeoutConstant},
  };
  // Without an open port the writes would stop at the component's own copies and the armed
  // failures would never be met.
  ASSERT_EQ(comm_.Open(), 0);
  for (const Case& c : cases) {
    const DWORD before = c.get(comm_);
    // The value it has: no call reaches the port (a failing one would be reported).
    device_->FailCall(os::SimulatedCall::kTimeouts, ERROR_GEN_FAILURE, 1);
    c.set(comm_, before);
    EXPECT_TRUE(reports_.empty()) << c.property;
    // The unchanged value left the armed failure unused; it has to be removed or the next write
    // would run into it.
    device_->ClearFailures();
    // A new value goes to the port at once.
    c.set(comm_, 40);
    EXPECT_EQ(c.get(comm_), 40u) << c.property;
    COMMTIMEOUTS port{};
    ASSERT_EQ(comm_.GetPortTimeouts(port), 0);
    // The dot in c.field binds tighter than the member-pointer operator, so this picks the row's
    // field out of the record read from the port.
    EXPECT_EQ(port.*c.field, 40u) << c.property;
    // Refused: both copies hold the port's, and it is reported.
    device_->FailCall(os::SimulatedCall::kTimeouts, ERROR_GEN_FAILURE, 1);
    c.set(comm_, 70);
    EXPECT_EQ(c.get(comm_), 40u) << c.property;
    ASSERT_EQ(reports_.size(), 1u) << c.property;
    EXPECT_EQ(reports_[0].first, hcaProperty);
    // Emptied so that the next row's checks for no report and for exactly one report start from
    // zero.
    reports_.clear();
  }
}

TEST_F(HmCustomCommSettingsTest, ClosedTimeoutWritesBecomeCurrentAtOnce) {
  comm_.SetReceiveIntervalTimeout(5);
  comm_.SetSendTimeoutConstant(1);
  EXPECT_EQ(comm_.ReceiveIntervalTimeout(), 5u);
  EXPECT_EQ(comm_.SendTimeoutConstant(), 1u);
}

TEST_F(HmCustomCommSettingsTest, ASmallerReceiveQueueKeepsTheThresholdsInside) {
  comm_.SetReceiveBufferSize(100);
  EXPECT_EQ(comm_.ReceiveBufferSize(), 100);
  // The defaults 128 and 192 lie outside a queue of 100, so they become half of it, 50, and three
  // quarters of it, 75.
  EXPECT_EQ(comm_.XOnThreshold(), 50);
  EXPECT_EQ(comm_.XOffThreshold(), 75);
  // Thresholds already inside stay.
  comm_.SetReceiveBufferSize(1000);
  // A larger queue does not raise the thresholds again; once lowered they stay until they are set.
  EXPECT_EQ(comm_.XOnThreshold(), 50);
  for (std::int32_t ignored : {0, -1, 1000}) {
    comm_.SetReceiveBufferSize(ignored);
    // Zero and negative sizes go to both queues. The last pass gives each queue the size it
    // already has, 1000 for receive and 256 for send.
    comm_.SetSendBufferSize(ignored <= 0 ? ignored : 256);
  }
  EXPECT_EQ(comm_.ReceiveBufferSize(), 1000);
  EXPECT_EQ(comm_.SendBufferSize(), 256);
  // A queue of one byte: the thresholds cannot become 0 and stay where they were.
  comm_.SetReceiveBufferSize(1);
  // Half and three quarters of 1 both round down to 0, which the threshold setters ignore, so 50
  // and 75 remain although they exceed the queue.
  EXPECT_EQ(comm_.XOnThreshold(), 50);
  EXPECT_EQ(comm_.XOffThreshold(), 75);
}

TEST_F(HmCustomCommSettingsTest, RefusedQueueSizesFallBackToTheDriversLimits) {
  ASSERT_EQ(comm_.Open(), 0);
  COMMPROP limits{};
  ASSERT_EQ(comm_.GetPortProperties(limits), 0);
  // One byte above the receive limit; the test relies on the driver refusing this size for the
  // send queue as well.
  const auto too_big = static_cast<std::int32_t>(limits.dwMaxRxQueue) + 1;

  // The send side reports always.
  comm_.SetSendBufferSize(too_big);
  EXPECT_EQ(comm_.SendBufferSize(), static_cast<std::int32_t>(limits.dwMaxTxQueue));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].first, hcaProperty);
  reports_.clear();

  // The receive side reports only when the limits cannot be read.
  comm_.SetReceiveBufferSize(too_big);
  EXPECT_EQ(comm_.ReceiveBufferSize(), static_cast<std::int32_t>(limits.dwMaxRxQueue));
  EXPECT_TRUE(reports_.empty());
  // Moves the size off the limit, so that keeping the old size, 512, can be told from falling back
  // to the limit.
  comm_.SetReceiveBufferSize(512);
  device_->FailCall(os::SimulatedCall::kProperties, ERROR_GEN_FAILURE, 1);
  comm_.SetReceiveBufferSize(too_big);
  // With the limits unreadable there is no fallback value and the previous size stays.
  EXPECT_EQ(comm_.ReceiveBufferSize(), 512);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].first, hcaProperty);
  reports_.clear();

  device_->FailCall(os::SimulatedCall::kSetupComm, ERROR_GEN_FAILURE, 1);
  device_->FailCall(os::SimulatedCall::kProperties, ERROR_GEN_FAILURE, 1);
  comm_.SetSendBufferSize(300);
  // 300 is refused only because of the armed failure. The limits cannot be read either, so the old
  // size stays, which is the send limit left by the first write, and both failures give a single
  // report.
  EXPECT_EQ(comm_.SendBufferSize(), static_cast<std::int32_t>(limits.dwMaxTxQueue));
  EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(HmCustomCommSettingsTest, AssignCopiesSizesStatesTimeoutsThenTheMode) {
  THmCustomComm source(nullptr);
  source.SetPortNumber(9);
  source.SetSendBufferSize(512);
  source.SetReceiveBufferSize(100);
  source.SetBaudRate(115200);
  source.SetParityBit(hpbEven);
  source.SetRequireCts(true);  // a manual switch
  source.SetReceiveTimeoutConstant(25);

  THmCustomComm target(nullptr);
  // The target must start outside manual mode; otherwise taking over the source's mode would be no
  // change and would not write the manual row.
  target.SetFlowControl(hfcXOnXOff);
  target.Assign(&source);
  EXPECT_EQ(target.PortNumber(), 9);
  EXPECT_EQ(target.SendBufferSize(), 512);
  EXPECT_EQ(target.ReceiveBufferSize(), 100);
  EXPECT_EQ(target.BaudRate(), 115200);
  EXPECT_EQ(target.ParityBit(), hpbEven);
  EXPECT_EQ(target.XOnThreshold(), 50);  // the source's, lowered by its own queue size
  EXPECT_EQ(target.ReceiveTimeoutConstant(), 25u);
  // The source is manual and the target was not: the manual row replaces the copied switches.
  EXPECT_EQ(target.FlowControl(), hfcManual);
  EXPECT_FALSE(target.RequireCts());

  // Both manual: the switches come with the state.
  THmCustomComm manual(nullptr);
  // This target is already manual, so taking over the mode does nothing and the copied RequireCts
  // bit survives.
  manual.Assign(&source);
  EXPECT_TRUE(manual.RequireCts());

  // A preset comes as the preset.
  source.SetFlowControl(hfcBoth);
  manual.Assign(&source);
  EXPECT_EQ(manual.FlowControl(), hfcBoth);
  EXPECT_EQ(FlagsOf(manual.GetCurrentState()), (FlowFlags{1, 1, 1, 2, 2, 0, 1, 1}));

  // Another kind of source changes nothing.
  TComponent other(nullptr);
  // A plain component is no source of settings: the call returns without throwing and the rate
  // from the earlier Assign is still there.
  manual.Assign(&other);
  EXPECT_EQ(manual.BaudRate(), 115200);
}

}  // namespace
}  // namespace HmComm
