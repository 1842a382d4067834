// tonaric-bgfetch: drives one background-transfer session from the command line.
//
//   tonaric-bgfetch --session ID --out DIR [--folder DIR] [URL ...]
//
// Takes up the tasks the session's journal holds (a run that was killed leaves them there),
// adds one task per URL, moves each finished file into --out (named after the address's
// last path segment), and exits once the session reports that its events are done and no
// task is left. It prints one line per event:
//   scheduled TASK URL | progress TASK BYTES | finished TASK STATUS MIME PATH |
//   completed TASK ok | completed TASK error DOMAIN CODE | events-done
// Exit status: 0 when every task that ended here succeeded, 1 when one failed, 2 for a
// usage or set-up error.

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"
#include "platform/net/background/BackgroundSession.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::net::BackgroundDownloadTask;
using platform::net::BackgroundSession;

void bgfetchPrint(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string bgfetchFileName(const std::string& url, std::uint64_t task) {
    std::string name = url.substr(url.find_last_of('/') + 1);
    name = name.substr(0, name.find_first_of("?#"));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    if (name.empty() || name.front() == '.') name = "task-" + std::to_string(task) + name;
    return name;
}

class BgFetchDelegate final : public platform::net::BackgroundSessionDelegate {
public:
    explicit BgFetchDelegate(fs::path out) : out_(std::move(out)) {}

    void URLSession(BackgroundSession&, BackgroundDownloadTask& task, const std::string& location) override {
        const fs::path target = out_ / bgfetchFileName(task.originalRequest().url, task.taskIdentifier());
        std::error_code ec;
        fs::rename(location, target, ec);
        if (ec) {
            bgfetchPrint("error: cannot move " + location + " to " + target.string() + ": " + ec.message());
            failed = true;
            return;
        }
        const auto& response = task.response();
        bgfetchPrint("finished " + std::to_string(task.taskIdentifier()) + " " +
                     std::to_string(response ? response->status : 0) + " " +
                     (response && !response->mimeType.empty() ? response->mimeType : "-") + " " + target.string());
    }
    void URLSession(BackgroundSession&, BackgroundDownloadTask& task, const std::optional<platform::Error>& error) override {
        if (error) failed = true;
        bgfetchPrint("completed " + std::to_string(task.taskIdentifier()) +
                     (error ? " error " + error->domain + " " + std::to_string(error->code) : std::string(" ok")));
    }
    void URLSession(BackgroundSession&, BackgroundDownloadTask& task, std::int64_t, std::int64_t total,
                    std::int64_t) override {
        bgfetchPrint("progress " + std::to_string(task.taskIdentifier()) + " " + std::to_string(total));
    }
    void URLSessionDidFinishEventsForBackgroundURLSession(BackgroundSession& session) override {
        bgfetchPrint("events-done");
        if (session.tasks().empty()) platform::RunLoop::main().stop();
    }

    bool failed = false;

private:
    fs::path out_;
};

std::string bgfetchDescribe(const platform::Error& error) {
    std::string text = error.description();
    if (error.userInfo)
        if (const std::string* message = (*error.userInfo)["message"].getString()) text += ": " + *message;
    return text;
}

int bgfetchUsage() {
    std::fputs("usage: tonaric-bgfetch --session ID --out DIR [--folder DIR] [URL ...]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    platform::net::BackgroundSessionConfiguration configuration;
    fs::path out;
    std::vector<std::string> urls;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--session" || arg == "--out" || arg == "--folder") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--session") configuration.identifier = value;
            else if (arg == "--out") out = value;
            else configuration.folder = value;
        } else if (arg.rfind("--", 0) == 0) {
            return bgfetchUsage();
        } else {
            urls.push_back(arg);
        }
    }
    if (configuration.identifier.empty() || out.empty()) return bgfetchUsage();
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "tonaric-bgfetch: cannot make %s: %s\n", out.c_str(), ec.message().c_str());
        return 2;
    }

    auto client = std::make_shared<platform::net::HttpClient>();
    auto delegate = std::make_shared<BgFetchDelegate>(out);
    platform::Error error;
    auto session = BackgroundSession::create(configuration, delegate, client, &error);
    if (!session) {
        std::fprintf(stderr, "tonaric-bgfetch: no session: %s\n", bgfetchDescribe(error).c_str());
        return 2;
    }
    for (const auto& url : urls) {
        auto task = session->downloadTask({url, {}, {}}, &error);
        if (!task) {
            std::fprintf(stderr, "tonaric-bgfetch: cannot fetch %s: %s\n", url.c_str(), bgfetchDescribe(error).c_str());
            return 2;
        }
        task->resume();
        bgfetchPrint("scheduled " + std::to_string(task->taskIdentifier()) + " " + url);
    }
    platform::RunLoop::main().run();
    BackgroundSession::flushJournal();
    return delegate->failed ? 1 : 0;
}
