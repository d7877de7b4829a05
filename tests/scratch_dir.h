// A test fixture with a fresh, empty folder of its own for each test,
// removed after it.
#ifndef TALLIM_TESTS_SCRATCH_DIR_H_
#define TALLIM_TESTS_SCRATCH_DIR_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

class ScratchDirTest : public testing::Test {
 protected:
  void SetUp() override {
    // Named by the test and the run's seed, so that no two tests, and no two
    // builds run side by side, share a folder.
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    dir_ =
        std::filesystem::temp_directory_path() /
        ("tallim-" + std::string(run.current_test_info()->test_suite_name()) +
         "-" + run.current_test_info()->name() + "-" +
         std::to_string(run.random_seed()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes `bytes` to `name` in the folder, exactly, and gives its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    EXPECT_TRUE(out.good()) << path;
    return path.string();
  }

  std::filesystem::path dir_;
};

#endif  // TALLIM_TESTS_SCRATCH_DIR_H_
