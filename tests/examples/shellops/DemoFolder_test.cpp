// The demo folder: it holds the entries the demonstration works on, small ones, and goes with
// everything in it (also what the user put there meanwhile) when its object goes.
#include "DemoFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "Files.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

class DemoFolderTest : public ::testing::Test {
 protected:
  testing_support::TempDir temp_{"demo-folder"};
  // The demo folder is made in the temporary folder, here the test's own.
  testing_support::ScopedEnv tmpdir_{"TMPDIR", temp_.Path()};
};

std::uintmax_t TotalSize(const fs::path& folder) {
  std::uintmax_t total = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      total += entry.file_size();
    }
  }
  return total;
}

TEST_F(DemoFolderTest, HoldsTheEntriesOfTheDemonstrationAndTheyAreSmall) {
  const DemoFolder demo;
  ASSERT_FALSE(demo.Path().empty());
  const fs::path root(demo.Path());
  EXPECT_TRUE(root.is_absolute());
  EXPECT_EQ(root.parent_path(), fs::path(temp_.Path()));
  EXPECT_TRUE(root.filename().string().starts_with("sorix-shellops-")) << root;
  for (const char* entry : {"notes", "photos/2023", "readme.txt", "notes/todo.txt",
                            "photos/2023/beach.raw", "report 2024.csv", "big.iso"}) {
    EXPECT_TRUE(fs::exists(root / entry)) << entry;
  }
  // Big enough to tell the files apart by size; the demonstration needs no more.
  EXPECT_GT(fs::file_size(root / "big.iso"), fs::file_size(root / "photos/2023/beach.raw"));
  EXPECT_LE(TotalSize(root), std::uintmax_t{2} * 1024 * 1024);
}

TEST_F(DemoFolderTest, GoesWithWhatItHoldsWhenItsObjectGoes) {
  auto demo = std::make_unique<DemoFolder>();
  const fs::path root(demo->Path());
  ASSERT_TRUE(fs::is_directory(root));
  // What the demonstration did meanwhile: a new folder, a file, a link out of the folder.
  testing_support::WriteBytes(root / "made/by/user.txt", "x");
  const fs::path outside = fs::path(temp_.Path()) / "outside.txt";
  testing_support::WriteBytes(outside, "stays");
  fs::create_symlink(outside, root / "link");
  demo.reset();
  EXPECT_FALSE(fs::exists(root));
  // A link is removed as a link: what it led to stays.
  EXPECT_EQ(testing_support::ReadBytes(outside), "stays");
}

TEST_F(DemoFolderTest, EachObjectHasAFolderOfItsOwn) {
  const DemoFolder first;
  const DemoFolder second;
  ASSERT_FALSE(first.Path().empty());
  EXPECT_NE(first.Path(), second.Path());
}

TEST_F(DemoFolderTest, NoTemporaryFolderGivesNoFolder) {
  const testing_support::ScopedEnv missing("TMPDIR", temp_ / "not-there");
  const DemoFolder demo;
  EXPECT_TRUE(demo.Path().empty());
}

}  // namespace
