// Runs the GoogleTest cases of one executable so that no case reads or writes the user's real
// data, cache or settings folders, and no case sees what an earlier case in the same process
// left behind: every case gets a TONARIC_HOME of its own, made before it starts and removed
// after it ends (kept when TONARIC_KEEP_TEST_HOME is set), and the environment variables and
// working directory a case changed are put back when it ends. Before that, the work the
// program registered with atEveryCaseEnd() runs (CaseEnd.h).
//
// When the run writes an XML report (--gtest_output=xml:FILE), the name of the case running
// stands in FILE.running until the case ends: a process that dies inside a case (a sanitizer
// report, a crash, a timeout) leaves behind which case it was in.
//
// A death test run in a fresh process (the "threadsafe" style) runs its one case in a child
// that inherits the case's TONARIC_HOME from its parent, which removes it: the child makes no
// folders of its own, since it ends without cleaning up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "support/CaseEnd.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> environmentNow() {
    std::map<std::string, std::string> vars;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        vars.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return vars;
}

// Makes a fresh folder under the temporary directory; empty when that fails.
std::string makeHome() {
    std::string templ = (fs::temp_directory_path() / "tonaric-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return {};
    return templ;
}

bool keepHomes() { return std::getenv("TONARIC_KEEP_TEST_HOME") != nullptr; }

std::vector<std::function<void()>>& caseEndWork() {
    static std::vector<std::function<void()>> work;
    return work;
}

class CaseIsolation final : public ::testing::EmptyTestEventListener {
public:
    CaseIsolation(std::string runningFile, bool inheritHome)
        : runningFile_(std::move(runningFile)), inheritHome_(inheritHome) {}

    void OnTestStart(const ::testing::TestInfo& info) override {
        const std::string name = std::string(info.test_suite_name()) + "." + info.name();
        if (!runningFile_.empty()) {
            std::ofstream(runningFile_, std::ios::trunc) << name << '\n';
        }
        saved_ = environmentNow();
        std::error_code ec;
        cwd_ = fs::current_path(ec);
        if (inheritHome_) return;
        home_ = makeHome();
        if (home_.empty()) {
            // The case must not fall back on the process's home, which an earlier case used.
            ADD_FAILURE() << "cannot make a temporary TONARIC_HOME for " << name;
            return;
        }
        ::setenv("TONARIC_HOME", home_.c_str(), 1);
    }

    void OnTestEnd(const ::testing::TestInfo& info) override {
        for (const auto& work : caseEndWork()) work();
        std::error_code ec;
        if (!cwd_.empty()) fs::current_path(cwd_, ec);
        restoreEnvironment();
        if (!home_.empty()) {
            if (keepHomes()) {
                std::fprintf(stderr, "TONARIC_HOME of %s.%s kept: %s\n", info.test_suite_name(),
                             info.name(), home_.c_str());
            } else {
                fs::remove_all(home_, ec);
            }
        }
        home_.clear();
        if (!runningFile_.empty()) fs::remove(runningFile_, ec);
    }

private:
    void restoreEnvironment() {
        const auto now = environmentNow();
        bool changed = false;
        for (const auto& [key, value] : now) {
            if (saved_.count(key) == 0) {
                ::unsetenv(key.c_str());
                changed = true;
            }
        }
        for (const auto& [key, value] : saved_) {
            const auto it = now.find(key);
            if (it == now.end() || it->second != value) {
                ::setenv(key.c_str(), value.c_str(), 1);
                changed = true;
            }
        }
        // A case that set TZ has the C library's time zone switched with it.
        if (changed) ::tzset();
    }

    std::string runningFile_;
    bool inheritHome_;
    std::map<std::string, std::string> saved_;
    fs::path cwd_;
    std::string home_;
};

// FILE.running for --gtest_output=xml:FILE, else empty.
std::string runningFileFor(const std::string& output) {
    const std::string prefix = "xml:";
    if (output.rfind(prefix, 0) != 0) return {};
    const std::string file = output.substr(prefix.size());
    if (file.empty() || file.back() == '/') return {};
    return file + ".running";
}

}  // namespace

// The UI kit's test harness fails the running case through this when the kit reports a fault
// (a layout its constraints cannot place); programs without it only log the fault.
extern "C" void tonaric_kit_harness_failure(const char* message);
extern "C" void tonaric_kit_harness_failure(const char* message) { ADD_FAILURE() << message; }

bool testsupport::atEveryCaseEnd(std::function<void()> work) {
    caseEndWork().push_back(std::move(work));
    return true;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::setenv("TONARIC_SOURCE_DIR", TONARIC_SOURCE_DIR_DEFAULT, 0);
    ::setenv("TONARIC_BUILD_DIR", TONARIC_BUILD_DIR_DEFAULT, 0);
    ::setenv("TONARIC_FIXTURES", TONARIC_FIXTURES_DIR_DEFAULT, 0);
    const bool deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty() &&
                                std::getenv("TONARIC_HOME") != nullptr;
    // A home for what runs outside the cases (suite set-up, static objects).
    const std::string home = deathTestChild ? std::string() : makeHome();
    if (!deathTestChild) {
        if (home.empty()) return 2;
        ::setenv("TONARIC_HOME", home.c_str(), 1);
    }
    // The parent keeps the report and the name of the case running.
    const std::string running = deathTestChild ? std::string() : runningFileFor(GTEST_FLAG_GET(output));
    if (!running.empty()) {
        // A report left by an earlier run must not count for this one.
        std::error_code ec;
        fs::remove(running.substr(0, running.size() - std::string(".running").size()), ec);
        fs::remove(running, ec);
        fs::create_directories(fs::path(running).parent_path(), ec);
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseIsolation(running, deathTestChild));
    int rc = RUN_ALL_TESTS();
    if (!home.empty() && !keepHomes()) {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    return rc;
}
