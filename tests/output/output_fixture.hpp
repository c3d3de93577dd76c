// Running a deck in-process with side outputs, in a directory of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "decks/deck_util.hpp"
#include "driver/entry.hpp"
#include "shared/results.hpp"

namespace zuv::test {

// A fresh directory named after the running test, removed afterwards.
struct TempDir {
    std::filesystem::path dir;
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("zuv_out_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~TempDir() { std::filesystem::remove_all(dir); }
};

using OutputRun = RecordedRun;

inline OutputRun run_with(const std::string& deck, const Options& opts) { return run_deck_recorded(deck, opts); }

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace zuv::test
