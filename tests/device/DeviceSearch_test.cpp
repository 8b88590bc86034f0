// The search button against simulated devices and the virtual clock: which port is chosen, what
// each device receives, how long the run pauses, its three boxes and the selection it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "Files.h"
#include "app/VXFL_MAIN.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/refusedports.h"
#include "platform/os/serial/serial_simulated.h"
#include "platform/os/shell/dialoghost.h"

namespace {

using os::SimulatedCall;
using os::SimulatedSerialDevice;
using testing_support::Utf16File;
using Arrange = std::function<void(SimulatedSerialDevice&)>;

// Fourteen bytes, of which the search compares the first twelve: the cases below show that
// "Synchronized" alone matches, while the eleven bytes of "Synchronize" do not.
constexpr char kAnswer[] = "Synchronized\r\n";
constexpr UINT kQuestion = MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2;
// An index, counted from 0. No run here finds COM7, so a selection that was never updated cannot
// pass for a found port.
constexpr int kSelectedBefore = 6;  // COM7, chosen before each run

UnicodeString PortName(int n) {
  return u"COM" + IntToStr(n);
}

// ---- What a device does -----------------------------------------------------------------------

// Answers every write that holds a carriage return, at once or delay_ms later.
Arrange Answers(std::string answer, DWORD delay_ms = 0) {
  // The answer is captured by value in both lambdas, because the responder stays with the device
  // long after this call has returned.
  return [answer, delay_ms](SimulatedSerialDevice& device) {
    device.SetResponder([answer, delay_ms](SimulatedSerialDevice& d, std::string_view written) {
      if (written.find('\r') == std::string_view::npos) {
        return;
      }
      // Fed from inside the write, the answer is already queued when the pause after that write
      // ends. The carriage return that closes a match is answered too, but nobody reads that
      // answer.
      if (delay_ms == 0) {
        d.Feed(answer);
      } else {
        // The delay runs on the virtual clock from the write. With 150 ms, the first read at 100
        // ms finds nothing and the second at 200 ms finds the answer. With 250 ms both reads come
        // too early, and the port is closed before the bytes arrive.
        d.FeedAfter(delay_ms, answer);
      }
    });
  };
}

Arrange Silent() {
  return [](SimulatedSerialDevice&) {};
}

// Bytes already in the queue when the port is opened.
Arrange Waiting(std::string bytes) {
  return [bytes](SimulatedSerialDevice& device) { device.Feed(bytes); };
}

// By default the call fails for the whole run. With times = 1 only the next such call fails: a
// first read that fails leaves its bytes queued, so the second attempt can still match, at 500 ms.
Arrange Fails(SimulatedCall call, DWORD code, int times = SimulatedSerialDevice::kEveryCall) {
  return [=](SimulatedSerialDevice& device) { device.FailCall(call, code, times); };
}

// Applies both to the same device, in order. Waiting("OK\r\n") with Answers(kAnswer) makes the
// first read start with "OK", which does not match; that read empties the queue, so the second
// starts with the answer.
Arrange Both(Arrange first, Arrange second) {
  return [first, second](SimulatedSerialDevice& device) {
    first(device);
    second(device);
  };
}

// ---- The stage --------------------------------------------------------------------------------

// A device on a port and what it should have seen by the end of the run.
struct Placed {
  int port;
  // Run by Place before the window is shown, so the device is ready before the search can open it.
  Arrange arrange;
  std::string written;  // every byte the port wrote to it
  // Successful opens only: a port that refuses access or is unplugged counts 0.
  int opens;
};

class DeviceSearchTest : public DeviceTest {
 protected:
  // Must come before RunSearch. The devices stay registered in the fixture until the test ends, in
  // the order of the list, which ExpectDevices relies on to pair them with their expectations.
  void Place(const std::vector<Placed>& placed) {
    for (const Placed& p : placed) {
      devices_.push_back(
          std::make_unique<os::ScopedSimulatedDevice>(static_cast<unsigned>(p.port)));
      // The first star reaches the scoped registration, the second the simulated device inside it.
      p.arrange(**devices_.back());
    }
  }

  // Shows the window with COM7 selected, answers the question, checks that no port is open while
  // the result box is up, and presses the search button.
  TVXFL_MAIN* RunSearch(int answer = IDYES) {
    TVXFL_MAIN* form = ShowMain();
    form->CB_COM->SetItemIndex(kSelectedBefore);
    // Both answers are queued before the click, because the whole search runs inside it. They are
    // used in order: first the question, then the result.
    host_.AnswerMessageBox(answer);
    // After No there is no second box, so no answer is queued for one and open_at_result_ stays
    // empty.
    if (answer != IDNO) {
      host_.AnswerMessageBox([this](const ScriptedDialogHost::MessageBoxCall&) {
        for (const auto& device : devices_) {
          open_at_result_.push_back((*device)->IsOpen());
        }
        // Looked up rather than compared with nullptr, since ComHandle holds INVALID_HANDLE_VALUE
        // when the last open failed. Neither value leads to an open handle.
        EXPECT_EQ(os::FindHandle(ComHandle), nullptr);
        return IDOK;
      });
    }
    form->B_SearchSorux->click();
    return form;
  }

  // Takes the list that was given to Place. It does not suit a test that holds one of the ports
  // itself, as that device is still open while the result box is up.
  void ExpectDevices(const std::vector<Placed>& placed) {
    ASSERT_EQ(placed.size(), devices_.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
      SCOPED_TRACE("COM" + std::to_string(placed[i].port));
      EXPECT_EQ((*devices_[i])->TakeWritten(), placed[i].written);
      EXPECT_EQ((*devices_[i])->OpenCount(), placed[i].opens);
    }
    // The search closed every port it opened before it showed its result (when it showed one).
    if (!open_at_result_.empty()) {
      EXPECT_EQ(open_at_result_, std::vector<bool>(placed.size(), false));
    }
  }

  void ExpectQuestionFirst() {
    // A failed ASSERT leaves only this helper, not its caller, so ExpectFound and ExpectNotFound
    // check the number of boxes again before they index the second one.
    ASSERT_GE(host_.MessageBoxes().size(), 1u);
    const auto& ask = host_.MessageBoxes()[0];
    EXPECT_EQ(ask.text, kAskText);
    EXPECT_EQ(ask.caption, u"Confirm");
    EXPECT_EQ(ask.type, kQuestion);
    // The same flags as a plain number, which pins the values of the constants too: 0x4 for Yes
    // and No, 0x40 for the icon and 0x100 for the second button as default.
    EXPECT_EQ(ask.type, 0x144u);
  }

  void ExpectFound(TVXFL_MAIN* form, int port) {
    ExpectQuestionFirst();
    ASSERT_EQ(host_.MessageBoxes().size(), 2u);
    const auto& result = host_.MessageBoxes()[1];
    // A real line break here: the language file holds a backslash and an n, which the window turns
    // into one.
    EXPECT_EQ(result.text, u"Found on " + PortName(port) + u".\nSelected.");
    EXPECT_EQ(result.caption, u"Search result");
    EXPECT_EQ(result.type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(result.owner, form->Handle());
    // The list starts with COM1 at index 0, so COM20 is expected at index 19.
    EXPECT_EQ(form->CB_COM->ItemIndex(), port - 1);
    EXPECT_EQ(form->CB_COM->Text(), PortName(port));
  }

  void ExpectNotFound(TVXFL_MAIN* form) {
    ExpectQuestionFirst();
    ASSERT_EQ(host_.MessageBoxes().size(), 2u);
    const auto& result = host_.MessageBoxes()[1];
    EXPECT_EQ(result.text, kFailedText);
    EXPECT_EQ(result.caption, u"Search result");
    EXPECT_EQ(result.type, MB_OK | MB_ICONERROR);
    EXPECT_EQ(result.type, 0x10u);
    // A search that finds nothing must leave the selection as it was before the run.
    EXPECT_EQ(form->CB_COM->ItemIndex(), kSelectedBefore);
  }

  // Every pause is one of 100 ms; the total says how many there were.
  void ExpectPaused(DWORD total_ms) {
    // Both checks are needed: a total of 300 alone would also accept a single pause of 300 ms.
    EXPECT_EQ(clock_.TotalSleptMs(), total_ms);
    for (const DWORD pause : clock_.Pauses()) {
      EXPECT_EQ(pause, 100u);
    }
  }

  // Held by pointer, so that a growing vector does not move a registered device.
  std::vector<std::unique_ptr<os::ScopedSimulatedDevice>> devices_;
  std::vector<bool> open_at_result_;  // per device, while the result box was up
};

// ---- One run per case -------------------------------------------------------------------------

struct SearchCase {
  const char* name;
  std::vector<Placed> devices;
  // Zero is free to mean no answer because port numbers start at 1.
  int found;  // the port reported and selected; 0: none answered
  DWORD paused_ms;
};
// Lets googletest show the case by its name in failure messages instead of dumping the bytes of
// the struct.
void PrintTo(const SearchCase& c, std::ostream* out) {
  *out << c.name;
}

class SearchRun : public DeviceSearchTest, public ::testing::WithParamInterface<SearchCase> {};

// One list serves as both setup and expectation. The bytes written tell the attempts apart: "\r\r"
// is either one probe with the closing carriage return or two probes without a match, and "\r\r\r"
// is a match on the second probe. The pauses and the result box settle which it was.
TEST_P(SearchRun, ChoosesTheFirstPortThatAnswersAndPausesAsPaced) {
  Place(GetParam().devices);
  TVXFL_MAIN* form = RunSearch();
  if (GetParam().found != 0) {
    ExpectFound(form, GetParam().found);
  } else {
    ExpectNotFound(form);
  }
  ExpectDevices(GetParam().devices);
  ExpectPaused(GetParam().paused_ms);
}

// Costs: a match on the first attempt 300 ms (write, read, last carriage return), on the second
// 400 ms, or 500 ms when the first read found bytes; a port that stays silent 300 ms (two writes
// and the pause after its close), and 100 ms more for each read that found bytes.
const std::string kFlood(1 << 20, 'x');

// Answers with a zero byte are built with an explicit length of 15, as the literal would otherwise
// end at the zero. A port that does not open costs nothing, and neither do the numbers without a
// device. The flooding COM3 costs 500 ms, two writes, two reads and the close, and COM4 adds 300
// ms to make 800.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchRun,
    ::testing::Values(
        SearchCase{"OfDevicesOnCom1AndCom5Com1IsChosenAndCom5NeverOpened",
                   {{1, Answers(kAnswer), "\r\r", 1}, {5, Answers(kAnswer), "", 0}},
                   1,
                   300},
        SearchCase{"ADeviceOnCom20IsFoundAndCom21NeverProbed",
                   {{20, Answers(kAnswer), "\r\r", 1}, {21, Answers(kAnswer), "", 0}},
                   20,
                   300},
        SearchCase{"SilentPortsBeforeTheDeviceCost300MsEach",
                   {{2, Silent(), "\r\r", 1},
                    {3, Silent(), "\r\r", 1},
                    {4, Answers(kAnswer), "\r\r", 1}},
                   4,
                   900},
        SearchCase{"AnAnswerFollowedByMoreBytesMatches",
                   {{3, Answers("Synchronized\r\nLPC2148 boot loader\r\n"), "\r\r", 1}},
                   3,
                   300},
        SearchCase{"TheTwelveBytesAloneMatch", {{3, Answers("Synchronized"), "\r\r", 1}}, 3, 300},
        SearchCase{"AnAnswerInAnotherCaseDoesNotMatch",
                   {{3, Answers("SYNCHRONIZED\r\n"), "\r\r", 1},
                    {4, Answers("synchronized\r\n"), "\r\r", 1}},
                   0,
                   1000},
        SearchCase{"AnAnswerPrecededByAnEchoDoesNotMatch",
                   {{3, Answers("\rSynchronized\r\n"), "\r\r", 1}},
                   0,
                   500},
        SearchCase{"BytesWaitingAtTheOpenSpoilOnlyTheFirstAttempt",
                   {{3, Both(Waiting("OK\r\n"), Answers(kAnswer)), "\r\r\r", 1}},
                   3,
                   500},
        SearchCase{"ALateAnswerStaysQueuedForTheSecondAttempt",
                   {{3, Answers(kAnswer, 150), "\r\r\r", 1}},
                   3,
                   400},
        SearchCase{"AnAnswerTooLateForBothAttemptsIsMissed",
                   {{3, Answers(kAnswer, 250), "\r\r", 1}, {4, Answers(kAnswer), "\r\r", 1}},
                   4,
                   600},
        SearchCase{"AZeroByteBeforeTheAnswerHidesIt",
                   {{3, Answers(std::string("\0Synchronized\r\n", 15)), "\r\r", 1}},
                   0,
                   500},
        SearchCase{"AZeroByteInsideTheTwelveCutsThemShort",
                   {{3, Answers(std::string("Synchro\0nized\r\n", 15)), "\r\r", 1}},
                   0,
                   500},
        SearchCase{"AZeroByteAfterTheTwelveLeavesAMatch",
                   {{3, Answers(std::string("Synchronized\0\r\n", 15)), "\r\r", 1}},
                   3,
                   300},
        SearchCase{"AnAnswerShorterThanTwelveBytesNeverMatches",
                   {{3, Answers("Synchronize"), "\r\r", 1}},
                   0,
                   500},
        // A device that floods the line: each read takes only what was counted, so the port
        // costs what any talkative port costs, and the run goes on.
        SearchCase{"AFloodingDeviceIsPassedInBoundedTime",
                   {{3, Both(Waiting(kFlood), Answers(kFlood)), "\r\r", 1},
                    {4, Answers(kAnswer), "\r\r", 1}},
                   4,
                   800},
        SearchCase{"AFloodOfAnswersMatches",
                   {{3, Answers([] {
                       // Called on the spot to build 4096 answers in a row, 57344 bytes. The read
                       // starts at the first of them, so its first twelve bytes match.
                       std::string many;
                       for (int i = 0; i < 4096; ++i) {
                         many += kAnswer;
                       }
                       return many;
                     }()),
                     "\r\r", 1}},
                   3,
                   300},
        SearchCase{"APortThatRefusesAccessIsSkippedWithoutPause",
                   {{2, Both(Fails(SimulatedCall::kOpen, ERROR_ACCESS_DENIED), Answers(kAnswer)),
                     "", 0},
                    {3, Answers(kAnswer), "\r\r", 1}},
                   3,
                   300},
        SearchCase{"AnUnpluggedDeviceIsSkippedWithoutPause",
                   {{2, [](SimulatedSerialDevice& d) { d.Unplug(); }, "", 0},
                    {3, Answers(kAnswer), "\r\r", 1}},
                   3,
                   300},
        SearchCase{"AnUnplugDuringTheProbeEndsInTheNextPort",
                   {{2,
                     [](SimulatedSerialDevice& device) {
                       // The first carriage return arrives and pulls the plug. The second write
                       // fails but still pauses, and the status queries fail without a pause, so
                       // COM2 costs 300 ms with its close and COM9 another 300.
                       device.SetResponder(
                           [](SimulatedSerialDevice& d, std::string_view) { d.Unplug(); });
                     },
                     "\r", 1},
                    {9, Answers(kAnswer), "\r\r", 1}},
                   9,
                   600},
        SearchCase{"APortWhoseDriverRefusesTheSettingsIsStillProbed",
                   {{3,
                     Both([](SimulatedSerialDevice& d) { d.RefuseDcb([](const DCB&) { return true; }); },
                          Answers(kAnswer)),
                     "\r\r", 1}},
                   3,
                   300},
        SearchCase{"AFailedFirstReadLeavesTheAnswerForTheSecond",
                   {{3, Both(Fails(SimulatedCall::kRead, ERROR_GEN_FAILURE, 1), Answers(kAnswer)),
                     "\r\r\r", 1}},
                   3,
                   500},
        SearchCase{"AFailingStatusQueryHearsNothing",
                   {{3, Both(Fails(SimulatedCall::kClearError, ERROR_GEN_FAILURE), Answers(kAnswer)),
                     "\r\r", 1}},
                   0,
                   300},
        SearchCase{"FailingWritesStillPause",
                   {{3, Both(Fails(SimulatedCall::kWrite, ERROR_GEN_FAILURE), Answers(kAnswer)), "",
                     1}},
                   0,
                   300}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

// ---- Whole runs -------------------------------------------------------------------------------

TEST_F(DeviceSearchTest, TwentySilentPortsPause6000MsAndEndInTheFailureBox) {
  std::vector<Placed> placed;
  for (int n = 1; n <= 20; ++n) {
    placed.push_back({n, Silent(), "\r\r", 1});
  }
  // Would answer if it were probed, so its untouched state shows that the search ends at COM20.
  placed.push_back({21, Answers(kAnswer), "", 0});
  Place(placed);
  TVXFL_MAIN* form = RunSearch();
  ExpectNotFound(form);
  ExpectDevices(placed);
  // Three pauses for each of twenty ports. The parentheses matter: braces would make a list of the
  // two values 60 and 100.
  EXPECT_EQ(clock_.Pauses(), std::vector<DWORD>(60, 100));
  EXPECT_EQ(clock_.TotalSleptMs(), 6000u);
}

// A port refused for want of permission (the user outside the devices' group) is skipped like any
// other; when nothing is found the tool says on its standard error which device it was and which
// group to join. The box stays the same, and a found device or a refusal from before the run says
// nothing.
struct RefusalCase {
  const char* name;
  bool refused_in_run;
  bool device_answers;
  bool advice;
};
void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}
class SearchRefusal : public DeviceSearchTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SearchRefusal, APortRefusedForPermissionIsNamedOnStandardErrorWhenNothingIsFound) {
  const RefusalCase& c = GetParam();
  os::TakeRefusedPorts();
  const std::string node = "/dev/null";  // a device every system has, of the group root
  std::vector<Placed> placed;
  if (c.refused_in_run) {
    placed.push_back({2, [&](SimulatedSerialDevice& d) { d.DenyOpenForPermission(node); }, "", 0});
  } else {
    os::NoteRefusedPort(node);
  }
  if (c.device_answers) {
    placed.push_back({5, Answers(kAnswer), "\r\r", 1});
  }
  Place(placed);
  ::testing::internal::CaptureStderr();
  TVXFL_MAIN* form = RunSearch();
  const std::string said = ::testing::internal::GetCapturedStderr();
  if (c.device_answers) {
    ExpectFound(form, 5);
  } else {
    ExpectNotFound(form);
  }
  if (c.advice) {
    EXPECT_NE(said.find("no permission to open /dev/null (it belongs to the group root)"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("join the group root"), std::string::npos) << said;
  } else {
    EXPECT_EQ(said.find("permission"), std::string::npos) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchRefusal,
    ::testing::Values(RefusalCase{"RefusedAndNothingFound", true, false, true},
                      RefusalCase{"RefusedButAnotherPortAnswers", true, true, false},
                      RefusalCase{"RefusedOnlyBeforeTheRun", false, false, false}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceSearchTest, NoPortAtAllEndsInTheFailureBoxAtOnce) {
  TVXFL_MAIN* form = RunSearch();
  ExpectNotFound(form);
  EXPECT_TRUE(clock_.Pauses().empty());
  EXPECT_EQ(ComHandle, INVALID_HANDLE_VALUE);  // what the last open left
}

TEST_F(DeviceSearchTest, NoToTheQuestionOpensNothingAndChangesNothing) {
  std::vector<Placed> placed;
  for (int n = 1; n <= 20; ++n) {
    // Every port would answer, so a search started in spite of the No could not go unnoticed.
    placed.push_back({n, Answers(kAnswer), "", 0});
  }
  Place(placed);
  TVXFL_MAIN* form = RunSearch(IDNO);
  ExpectQuestionFirst();
  EXPECT_EQ(host_.MessageBoxes().size(), 1u);
  ExpectDevices(placed);
  EXPECT_TRUE(clock_.Pauses().empty());
  EXPECT_EQ(form->CB_COM->ItemIndex(), kSelectedBefore);
  // Still null, not INVALID_HANDLE_VALUE: an open was not even tried.
  EXPECT_EQ(ComHandle, nullptr);
}

// IDCANCEL stands for a box closed some other way; 0 for a box that could not be shown.
class SearchAnswer : public DeviceSearchTest, public ::testing::WithParamInterface<int> {};

// Only IDNO stops the search; even 0, which is no button at all, lets it run.
TEST_P(SearchAnswer, AnyAnswerButNoStartsTheSearch) {
  Place({{2, Answers(kAnswer), "\r\r", 1}});
  TVXFL_MAIN* form = RunSearch(GetParam());
  ExpectFound(form, 2);
  ExpectDevices({{2, Answers(kAnswer), "\r\r", 1}});
}

INSTANTIATE_TEST_SUITE_P(Answers, SearchAnswer, ::testing::Values(IDYES, IDOK, IDCANCEL, 0));

TEST_F(DeviceSearchTest, APortThisProcessHoldsIsSkippedWithoutPause) {
  Place({{2, Answers(kAnswer), "", 0}, {3, Answers(kAnswer), "\r\r", 1}});
  // Opened with share mode 0 and kept through the run, so the search's own open of COM2 fails and
  // it moves on to COM3.
  HANDLE held = CreateFileW(u"\\\\.\\COM2", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  TVXFL_MAIN* form = RunSearch();
  EXPECT_TRUE(CloseHandle(held));
  ExpectFound(form, 3);
  EXPECT_EQ((*devices_[0])->TakeWritten(), "");
  EXPECT_EQ((*devices_[0])->OpenCount(), 1);  // the test's own open
  // COM2 is open through the test's handle, not the search's; COM3 was closed before the box
  // appeared.
  EXPECT_EQ(open_at_result_, (std::vector<bool>{true, false}));
  ExpectPaused(300);
}

TEST_F(DeviceSearchTest, AFoundPortReplacesTheSelectionThatTheSettingsGave) {
  Place({{12, Answers(kAnswer), "\r\r", 1}});
  TVXFL_MAIN* form = RunSearch();
  ExpectFound(form, 12);
  // The selection is what the settings file keeps.
  form->Close();
  // The window started the run with COM7, so COM12 in the file can only come from the search.
  EXPECT_EQ(ReadBytes("SorixUpdater.ini"), Utf16File(u"[Main]\nX=100\nY=100\nComPort=COM12\n\n"));
}

TEST_F(DeviceSearchTest, WithoutTheLanguageFileTheBoxesAreEmptyAndTheFlowTheSame) {
  // Must happen before RunSearch, which shows the window and so loads the file that the fixture's
  // constructor wrote.
  std::filesystem::remove(ExeDir() / "Lang/1252.ini");
  Place({{5, Answers(kAnswer), "\r\r", 1}});
  TVXFL_MAIN* form = RunSearch();
  ASSERT_EQ(host_.MessageBoxes().size(), 2u);
  for (const auto& box : host_.MessageBoxes()) {
    EXPECT_EQ(box.text, u"");
    EXPECT_EQ(box.caption, u"");
  }
  // ExpectFound cannot be used here because it compares texts. The box types do not come from the
  // language file, so they still tell the question from the success box.
  EXPECT_EQ(host_.MessageBoxes()[0].type, kQuestion);
  EXPECT_EQ(host_.MessageBoxes()[1].type, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(form->CB_COM->ItemIndex(), 4);
}

}  // namespace
