// Runs the GoogleTest cases of one executable with a private TONARIC_HOME, so that no test
// reads or writes the user's real data, cache or settings folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::setenv("TONARIC_SOURCE_DIR", TONARIC_SOURCE_DIR_DEFAULT, 0);
    ::setenv("TONARIC_BUILD_DIR", TONARIC_BUILD_DIR_DEFAULT, 0);
    ::setenv("TONARIC_FIXTURES", TONARIC_FIXTURES_DIR_DEFAULT, 0);
    namespace fs = std::filesystem;
    std::string templ = (fs::temp_directory_path() / "tonaric-test-XXXXXX").string();
    char* made = ::mkdtemp(templ.data());
    if (made == nullptr) return 2;
    ::setenv("TONARIC_HOME", made, 1);
    int rc = RUN_ALL_TESTS();
    if (std::getenv("TONARIC_KEEP_TEST_HOME") == nullptr) {
        std::error_code ec;
        fs::remove_all(made, ec);
    }
    return rc;
}
