#pragma once
// A fresh folder for the running test case, below the executable's TONARIC_HOME. The cases of
// one executable share that home when they run in one process, so a database, secret store or
// settings file kept straight in it would carry one case's data into the next; a case that
// keeps its files here starts empty whichever cases ran before it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

inline std::filesystem::path freshTestFolder() {
    namespace fs = std::filesystem;
    const char* home = std::getenv("TONARIC_HOME");
    std::string name = "case";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';  // parameterised cases: "Suite/Case/0"
    const fs::path folder = fs::path(home ? home : fs::temp_directory_path().string()) / "cases" / name;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (ec) ADD_FAILURE() << "no folder for the test case at " << folder << ": " << ec.message();
    return folder;
}

}  // namespace testsupport
