// Temporary names that carry their writer's mark, the judgement of whether that writer has ended,
// and the removal of leftovers, with real processes that are killed half way.
#include "platform/os/file/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "Files.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using os::ProcessSeen;
using os::WriterMark;
using State = os::ProcessSeen::State;

// The mark of the judging process: place, boot, pid, start. The process table in the next test
// lists pid 4242 as running since 900, in agreement with it.
const WriterMark kSelf{0x1234abcd, 0x0badf00d, 4242, 900};

// Judges made-up marks against a made-up process table, so the outcome does not depend on what
// runs on the machine. A wrong "ended" would cost a live writer its file, so each doubtful case
// expects false.
TEST(WriterHasEnded, ByPlaceBootPidAndStart) {
  // The processes the judge sees: 100 runs since 500, 101 is a zombie, 102 cannot be looked at;
  // every other pid names nobody.
  const std::map<std::int64_t, ProcessSeen> processes = {{100, {State::kRunning, 500}},
                                                         {101, {State::kNone, 0}},
                                                         {102, {State::kUnknown, 0}},
                                                         {4242, {State::kRunning, 900}}};
  // Stands in for the real process lookup; a pid missing from the table, such as 7777, comes back
  // as kNone.
  const os::ProcessLookup look_up = [&](std::int64_t pid) {
    const auto it = processes.find(pid);
    return it == processes.end() ? ProcessSeen{State::kNone, 0} : it->second;
  };
  struct Case {
    const char* what;
    WriterMark mark;
    // Whether the judge knows its machine. It decides the case of a differing boot: with true the
    // writer has ended, with false nothing can be said.
    bool machine_known;
    bool ended;
  };
  const std::uint32_t place = kSelf.place;
  const std::uint32_t boot = kSelf.boot;
  // Place counts first: a foreign or zero one gives false even for pid 7777, which nobody has. A
  // differing boot on a known machine gives true even for pid 100 with start 500, which the table
  // shows running. Only with both equal do pid and start decide: 100 with start 499 has ended,
  // because the pid now belongs to a process started at 500.
  const Case cases[] = {
      {"a running process", {place, boot, 100, 500}, true, false},
      {"this process", {place, boot, 4242, 900}, true, false},
      {"a process that has gone", {place, boot, 7777, 500}, true, true},
      {"a zombie", {place, boot, 101, 500}, true, true},
      {"its pid handed out again", {place, boot, 100, 499}, true, true},
      {"this pid before this process", {place, boot, 4242, 899}, true, true},
      {"a process that cannot be looked at", {place, boot, 102, 500}, true, false},
      {"an earlier boot of this machine", {place, boot + 1, 100, 500}, true, true},
      {"an earlier boot, machine unknown", {place, boot + 1, 7777, 1}, false, false},
      {"another machine or pid namespace", {place + 1, boot, 7777, 1}, true, false},
      {"and another boot", {place + 1, boot + 1, 7777, 1}, true, false},
      {"no mark", {0, 0, 7777, 1}, true, false},
      {"no place", {0, boot, 7777, 1}, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::WriterHasEnded(c.mark, os::WriterSelf{kSelf, c.machine_known}, look_up), c.ended)
        << c.what;
  }
  // A judge without a mark of its own tells nothing.
  EXPECT_FALSE(os::WriterHasEnded({place, boot, 7777, 1}, os::WriterSelf{{}, true}, look_up));
}

// Place and boot are written as eight lowercase hex digits with leading zeros, pid and start as
// plain decimals, then the unique part: 0x0012abff becomes 0012abff and a start of 0 becomes 0.
TEST(TemporaryNames, CarryTheMarkAndNothingElseParses) {
  const WriterMark mark{0x0012abff, 0xffffffff, 31337, 0};
  const std::string name = os::NameWithMark(".s.ini.part-", mark, "0az9q1b2", "");
  EXPECT_EQ(name, ".s.ini.part-0012abff-ffffffff-31337-0-0az9q1b2");
  EXPECT_EQ(os::MarkInName(name, ".s.ini.part-", ""), mark);
  EXPECT_EQ(os::MarkInName(".sorix-0012abff-ffffffff-31337-0-0az9q1b2.part", ".sorix-", ".part"),
            mark);

  // Names that merely look alike are no leftovers.
  const char* const others[] = {
      ".sorix-0012abff-ffffffff-31337-0-0az9q1b2",                      // no suffix
      "sorix-0012abff-ffffffff-31337-0-0az9q1b2.part",                  // no prefix
      ".sorix-0012ABFF-ffffffff-31337-0-0az9q1b2.part",                 // capitals
      ".sorix-012abff-ffffffff-31337-0-0az9q1b2.part",                  // seven digits
      ".sorix-0012abff-ffffffff-031337-0-0az9q1b2.part",                // a leading zero
      ".sorix-0012abff-ffffffff--1-0-0az9q1b2.part",                    // a sign
      ".sorix-0012abff-ffffffff-31337--0az9q1b2.part",                  // no start
      ".sorix-0012abff-ffffffff-31337-0-0az9q1b.part",                  // a short unique part
      ".sorix-0012abff-ffffffff-31337-0-0az9q1b2x.part",                // a long one
      ".sorix-0012abff-ffffffff-31337-0-0AZ9Q1B2.part",                 // capitals there
      ".sorix-0012abff-ffffffff-31337-0-x-0az9q1b2.part",               // a field too many
      ".sorix-0012abff-ffffffff-99999999999999999999-0-0az9q1b2.part",  // beyond any pid
      ".sorix-.part",
      ".sorix-my own notes.part",
  };
  for (const char* other : others) {
    EXPECT_EQ(os::MarkInName(other, ".sorix-", ".part"), std::nullopt) << other;
  }
}

TEST(TemporaryNames, FreshForEachCallWithThisProcesssMark) {
  const std::optional<os::WriterSelf> self = os::CurrentWriter();
  // An assertion, not an expectation, since self is dereferenced right after.
  ASSERT_TRUE(self.has_value()) << "no /proc here";
  EXPECT_EQ(self->mark.pid, ::getpid());
  // A zero place reads as no mark in the judgement above, and leftovers carrying it would never be
  // removed.
  EXPECT_NE(self->mark.place, 0u);
  EXPECT_NE(self->mark.boot, 0u);
  // A set drops duplicates, so 50 entries at the end mean 50 different names. The mark is the same
  // in each, which leaves the unique part to tell them apart.
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    const std::string name = os::TemporaryName(".x-", ".part");
    EXPECT_EQ(os::MarkInName(name, ".x-", ".part"), self->mark) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 50u);
}

TEST(LookUpProcess, RunningEndedAndZombie) {
  const ProcessSeen own = os::LookUpProcess(::getpid());
  EXPECT_EQ(own.state, State::kRunning);
  EXPECT_EQ(own.start, os::CurrentWriter().value().mark.start);
  const ProcessSeen parent = os::LookUpProcess(::getppid());
  EXPECT_EQ(parent.state, State::kRunning);
  // Equal starts are allowed: parent and child may begin within one step of the clock.
  EXPECT_LE(parent.start, own.start);
  EXPECT_EQ(os::LookUpProcess(testing_support::EndedProcessId()).state, State::kNone);
  EXPECT_EQ(os::LookUpProcess(0).state, State::kNone);

  // A child that has ended but is not reaped yet.
  const pid_t zombie = ::fork();
  // The child leaves through _exit at once; otherwise it would go on running the tests as a second
  // copy of this process.
  if (zombie == 0) {
    ::_exit(0);
  }
  ASSERT_GT(zombie, 0);
  siginfo_t info{};
  // WNOWAIT waits for the child's end but leaves it unreaped. A plain wait would remove the
  // zombie, and the lookup would only repeat the case of an ended process.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(os::LookUpProcess(zombie).state, State::kNone);
  ::waitpid(zombie, nullptr, 0);
}

// Removes what the sweep hands over, and notes it.
struct Remover {
  // Names in the order the sweep handed them over, which tests must not rely on.
  std::vector<std::string> removed;
  // The callback holds a pointer to this Remover, which therefore has to stay in place and outlive
  // it.
  os::LeftoverRemover Get() {
    return [this](int folder, const std::string& name, const struct stat&) {
      removed.push_back(name);
      // The sweep gives a folder descriptor and a bare name, and the /proc link turns them into a
      // path. remove_all takes files and filled folders alike.
      fs::remove_all("/proc/self/fd/" + std::to_string(folder) + "/" + name);
    };
  }
};

// Runs the sweep on a temporary folder with the prefix .x- and the suffix .part; entries whose
// names do not fit both are outside its reach.
class RemoveLeftoversTest : public ::testing::Test {
 protected:
  // A failed assertion here only leaves this helper, not the calling test. The descriptor stays
  // this function's own and is closed after the sweep.
  void Sweep() {
    const int folder = ::open(dir_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    os::RemoveLeftovers(folder, ".x-", ".part", remover_.Get());
    ::close(folder);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted for comparison.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The name an entry of the process pid, started at start, would have here.
  static std::string NameOf(pid_t pid, std::uint64_t start) {
    // Place and boot are this process's own, so pid and start alone decide the judgement. The
    // unique part is fixed: two entries with the same pid and start would get the same name.
    WriterMark mark = os::CurrentWriter().value().mark;
    mark.pid = pid;
    mark.start = start;
    return os::NameWithMark(".x-", mark, "00000000", ".part");
  }

  testing_support::TempDir dir_;
  Remover remover_;
};

TEST_F(RemoveLeftoversTest, AKilledWritersEntryGoesALiveOnesStays) {
  testing_support::Child writer({LEFTOVER_WRITER, "part", dir_.Path(), ".x-", ".part"});
  // The child prints its entry's name and a newline; waiting for the newline ensures that the name
  // is complete.
  ASSERT_TRUE(writer.AwaitOutput("\n")) << writer.ErrorsSoFar();
  std::string name = writer.OutputSoFar();
  name.pop_back();
  ASSERT_EQ(Names(), std::vector<std::string>{name});

  Sweep();  // it still lives (stopped half way)
  EXPECT_EQ(Names(), std::vector<std::string>{name});
  writer.Signal(SIGKILL);
  // Waiting makes sure the process is gone before the second sweep, which could otherwise still
  // find it running.
  EXPECT_EQ(writer.Wait().signal, SIGKILL);
  Sweep();
  EXPECT_EQ(remover_.removed, std::vector<std::string>{name});
  EXPECT_TRUE(Names().empty());
}

TEST_F(RemoveLeftoversTest, OnlyEntriesOfEndedWritersOfThisUser) {
  const pid_t ended = testing_support::EndedProcessId();
  const std::uint64_t parent_start = os::LookUpProcess(::getppid()).start;
  // The starts 1, 2 and 3 used with this pid only keep the names apart; no process has the pid, so
  // the start plays no part in the judgement.
  const std::string dead_file = NameOf(ended, 1);
  const std::string dead_folder = NameOf(ended, 2);
  // The parent is alive, but a start one later than its real one makes the mark that of another
  // process which had the same pid.
  const std::string reused = NameOf(::getppid(), parent_start + 1);
  const std::string living = NameOf(::getppid(), parent_start);
  const std::string own = os::TemporaryName(".x-", ".part");
  // The last field has seven characters instead of eight, so the name carries no mark and the
  // entry stays.
  const std::string alike = ".x-0012abff-ffffffff-1-0-notours.part";
  for (const std::string& name : {dead_file, reused, living, own, alike}) {
    testing_support::WriteBytes(dir_ / name, "partial");
  }
  // A folder with something in it, so that removal has to cope with more than plain files.
  fs::create_directories(dir_ / (dead_folder + "/inner"));
  // Another user's entry of an ended writer (only root can make one).
  const std::string foreign = NameOf(ended, 3);
  testing_support::WriteBytes(dir_ / foreign, "theirs");
  const bool has_foreign = ::chown((dir_ / foreign).c_str(), ::geteuid() + 1, ::getegid()) == 0;
  // Without the change of owner this would be one more leftover of this user's, and the sweep
  // would rightly take it and upset the expected list.
  if (!has_foreign) {
    fs::remove(dir_ / foreign);
  }

  Sweep();
  std::sort(remover_.removed.begin(), remover_.removed.end());
  std::vector<std::string> gone = {dead_file, dead_folder, reused};
  std::sort(gone.begin(), gone.end());
  // The lists must match exactly, so this also shows that the remover was not called for an entry
  // that stays.
  EXPECT_EQ(remover_.removed, gone);
  std::vector<std::string> kept = {living, own, alike};
  if (has_foreign) {
    kept.push_back(foreign);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(), kept);
}

}  // namespace
