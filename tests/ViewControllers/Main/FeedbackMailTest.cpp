// The feedback mail as a mail program reads it: the composer's saved .eml parsed by Python's
// email module (the body in its order, the metrics sorted without regard to case, the newest
// logs as attachments, MIME types by extension, the server address without credentials), and
// Home's Feedback row opening the composer whose Save writes into the outbox.
#include "MainScreensFixture.h"

#include <cstdio>
#include <ctime>
#include <fstream>

#include "Application/AppUseTracker.h"
#include "Logging/Log.h"
#include "ViewControllers/Main/FeedbackMail.h"
#include "ViewControllers/Main/HomeViewController.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"

namespace tonaric {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

// Sends feedback facts through the composer, saves the mail to disk and lets Python take it apart
// again, so the checks see what a receiver would see and not what the writer meant. The facts are
// fixed samples, and the logger runs on this fixed time, which makes log names and ages
// predictable. The tests share the folder named by TONARIC_HOME, the outbox and one global logger,
// so each logger started must be shut down before the next. The last test leaves the samples
// behind and goes through the running app.
constexpr double kNow = 1767268800;  // 2026-01-01 12:00:00 UTC

// What Python's email module makes of a saved mail, as JSON.
const char* kReader = R"PY(
import email, email.policy, json, sys
with open(sys.argv[1], "rb") as f:
    m = email.message_from_binary_file(f, policy=email.policy.default)
body = m.get_body(preferencelist=("plain",))
print(json.dumps({
    "defects": [str(d) for d in m.defects],
    "subject": str(m["subject"]), "to": str(m["to"]), "from": str(m["from"]), "date": str(m["date"]),
    "type": m.get_content_type(),
    "body": body.get_content() if body is not None else None,
    "attachments": [{"name": p.get_filename(), "type": p.get_content_type(), "size": len(p.get_payload(decode=True))}
                    for p in m.iter_attachments()],
}))
)PY";

// Writes the reader script into the test's home folder, runs it on the mail and returns its JSON
// as a value. It needs python3 on the path and TONARIC_HOME set.
platform::Value parsedMail(const fs::path& eml) {
    const fs::path script = fs::path(std::getenv("TONARIC_HOME")) / "read_eml.py";
    // The unnamed stream closes at the end of this statement, so the script is complete on disk
    // before Python opens it.
    std::ofstream(script) << kReader;
    // Error output is joined to the normal output, so a Python traceback ends up in the failure
    // message. The quotes keep a path with spaces in one piece.
    const std::string command = "python3 '" + script.string() + "' '" + eml.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    const int status = pipe ? ::pclose(pipe) : -1;
    // EXPECT and not ASSERT, as the fatal form cannot be used in a function that returns a value.
    EXPECT_EQ(status, 0) << out;
    platform::Error error;
    auto value = platform::parseJson(out, &error);
    EXPECT_TRUE(value.isDictionary()) << out;
    return value;
}

// A null or a value that is no string becomes "", so the checks can compare without asking first.
std::string text(const platform::Value& v) { return v.getString() ? *v.getString() : ""; }

// Saves and returns the path of the .eml, after checking that it lies directly in the outbox. If
// nothing was saved the test is marked as failed and the path is empty.
fs::path savedMail(ui::MailComposeViewController& composer) {
    composer.save();
    EXPECT_TRUE(composer.savedPath()) << "nothing saved";
    if (!composer.savedPath()) return {};
    EXPECT_EQ(composer.savedPath()->parent_path(), ui::MailComposeViewController::outboxFolder());
    EXPECT_EQ(composer.savedPath()->extension(), ".eml");
    return *composer.savedPath();
}

// Builds the file name a log started at that second would have, in UTC. One hour before kNow gives
// "tonaric 2026-01-01--11-00-00-000.log". The files are all written moments apart, so their name
// is what carries their age.
std::string logName(double seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char name[64];
    std::strftime(name, sizeof name, "tonaric %Y-%m-%d--%H-%M-%S-000.log", &tm);
    return name;
}

// Some facts are left unset on purpose of the body check: free disc space then reads "Zero KB" and
// the CarPlay list "[]".
FeedbackFacts sampleFacts() {
    FeedbackFacts f;
    f.appVersion = "2.1 (210)";
    f.systemVersion = "Linux 6.1";
    f.deviceName = "Linux computer";
    f.deviceIdentifier = "x86_64";
    f.language = "de";
    f.discSize = 2'000'000'000;
    f.tabs = {"Music", "Artists", "Home"};
    f.widgets = {"nowPlaying"};
    // Credentials sit in two places, before the host and in the parameters u and p; both have to
    // be gone from the mail.
    f.serverUrl = "http://u:pw@host/?u=a&p=b";
    f.serverCapabilities = "<ServerCapabilities: Subsonic 1.16.1>";
    f.currentVersionMetrics.set("beta", std::int64_t{2});
    f.currentVersionMetrics.set("Alpha", std::int64_t{1});
    f.currentVersionMetrics.set("gamma", std::int64_t{3});
    // This pair proves the sorting without case: by plain byte order "Zulu" would come before
    // "echo". The three names above come out the same either way and only show that the order of
    // insertion is not kept.
    f.lifetimeMetrics.set("Zulu", std::int64_t{9});
    f.lifetimeMetrics.set("echo", std::int64_t{8});
    return f;
}

class FeedbackMail : public ::testing::Test {
protected:
    // The logger is global. Left running, it would hand its files to the next test, and the one
    // without logs expects no attachment.
    void TearDown() override { zzShutdownLogging(); }
    // A logger over a folder that already holds older files: (age in seconds, size).
    fs::path logsWith(const std::vector<std::pair<double, std::size_t>>& older) {
        const fs::path folder = fs::path(std::getenv("TONARIC_HOME")) / "TestLogs";
        fs::create_directories(folder);
        // Each older file is filled with exactly the given number of bytes, because the
        // attachments are limited by size as well as by age.
        for (const auto& [age, size] : older) std::ofstream(folder / logName(kNow - age)) << std::string(size, 'x');
        LogSettings settings;
        settings.folder = folder;
        // The logger's clock stands at kNow, the same moment the older files' ages are counted
        // back from.
        settings.now = [] { return platform::Date(kNow); };
        settings.rollingFrequency = 1800;  // the older files are not continued
        zzInitLogging(settings);
        zzFlushLog();
        return folder;
    }
};

TEST_F(FeedbackMail, PythonReadsTheBodyInOrderAndTheNewestLogsBelowTwoMebibytesAndADay) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, std::size_t>> older;
        std::vector<double> attachedAges;  // of the older files, after the current one
    };
    // Going from the newest file back, the first that breaks a limit ends the list. In the first
    // case 1,200,000 + 900,000 = 2,100,000 bytes exceeds 2,097,152, and the 10-byte file behind it
    // stays out too, though it would fit. In the second case an age of exactly 86,400 seconds is
    // already too old.
    const Case cases[] = {
        {"the third file would pass 2 MiB", {{3600, 1'200'000}, {7200, 900'000}, {9000, 10}}, {3600}},
        {"the second file is a day old", {{3600, 1000}, {86400, 1000}}, {3600}},
        {"all small and young", {{3600, 1000}, {7200, 1000}}, {3600, 7200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The files of the previous case must go, or they would count towards this one's size and
        // order.
        fs::remove_all(fs::path(std::getenv("TONARIC_HOME")) / "TestLogs");
        logsWith(c.older);
        auto composer = makeFeedbackMailComposer(sampleFacts());
        const auto mail = parsedMail(savedMail(*composer));
        EXPECT_TRUE(mail["defects"].empty()) << platform::toJson(mail);
        EXPECT_EQ(text(mail["type"]), "multipart/mixed");
        EXPECT_EQ(text(mail["subject"]), "Tonaric support");
        EXPECT_NE(text(mail["to"]).find('@'), std::string::npos) << text(mail["to"]);
        EXPECT_FALSE(text(mail["date"]).empty());

        std::vector<std::string> names;
        for (const auto& a : *mail["attachments"].getArray()) {
            names.push_back(text(a["name"]));
            EXPECT_EQ(text(a["type"]), "text/plain");
        }
        // One more than the older files, for the log the logger has just begun. An ASSERT, since
        // the names are indexed below.
        ASSERT_EQ(names.size(), c.attachedAges.size() + 1) << platform::toJson(mail["attachments"]);
        EXPECT_NE(names[0].find("tonaric "), std::string::npos) << "the current log first";
        for (std::size_t i = 0; i < c.attachedAges.size(); ++i) EXPECT_EQ(names[i + 1], logName(kNow - c.attachedAges[i]));
        // Ends this case's logger before the next round deletes its folder and starts another.
        zzShutdownLogging();
    }
}

TEST_F(FeedbackMail, TheBodyKeepsItsOrderSortsMetricsWithoutCaseAndStripsTheServersCredentials) {
    logsWith({});
    const auto mail = parsedMail(savedMail(*makeFeedbackMailComposer(sampleFacts())));
    std::string body = text(mail["body"]);
    // The text part may come back with CRLF line ends.
    for (std::size_t p; (p = body.find('\r')) != std::string::npos;) body.erase(p, 1);
    // The memory and cache lines are given without their values, which depend on the machine. The
    // disc size shows that units are decimal: 2,000,000,000 bytes are "2 GB".
    const std::vector<std::string> inOrder = {
        "Please describe your question, feedback or issue you are experiencing.\n\n\n--- Please do not delete ---\n",
        "App version: 2.1 (210)\n", "OS version: Linux 6.1\n", "Device: Linux computer (x86_64)\n", "Lang: de\n",
        "Disc size: 2 GB\n", "Disc free: Zero KB\n", "Mem free: ", "Mem used: ", "Cache limit: ", "Cache used: ", "App icon: \n",
        "TabBar: [Music, Artists, Home]\n", "CarPlay: []\n", "CarPlay connected: NO\n", "Widgets: [nowPlaying]\n",
        "\nServer URL: http://host/\n", "\n<ServerCapabilities: Subsonic 1.16.1>\n",
        "\n--- Metrics for current version:\nAlpha: 1\nbeta: 2\ngamma: 3\n", "\n--- Metrics for app lifetime:\necho: 8\nZulu: 9\n"};
    // Each search starts behind the piece found before, so a line that exists but stands too early
    // fails as well. Other text may stand between two pieces.
    std::size_t at = 0;
    for (const auto& piece : inOrder) {
        const auto found = body.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "\"" << piece << "\" missing or out of order in:\n" << body;
        at = found + piece.size();
    }
    EXPECT_EQ(body.find("pw"), std::string::npos) << body;
}

TEST(FeedbackMailAddress, LosesUserPasswordAndTheCredentialParameters) {
    // The parameters u, p, t and s go, whatever their case, but only as whole names: view, user
    // and pass stay. The question mark goes with the last parameter, while port, path and fragment
    // are kept. An @ counts as the end of a user name only before the path, so "/path@x" is
    // untouched.
    const std::pair<const char*, const char*> cases[] = {
        {"http://u:pw@host/?u=a&p=b", "http://host/"},
        {"https://bob@music.example:4040/rest/?v=1.16&t=abc&s=salt&c=x", "https://music.example:4040/rest/?v=1.16&c=x"},
        {"http://host/?U=a&P=b&view=1#frag", "http://host/?view=1#frag"},
        {"http://host:8080/sub/", "http://host:8080/sub/"},
        {"http://host/?user=a&pass=b", "http://host/?user=a&pass=b"},
        {"http://h/path@x?s=1", "http://h/path@x"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(mailableServerAddress(in), out) << in;
}

TEST_F(FeedbackMail, WithoutLogsThereIsNoAttachmentAndAnUnknownExtensionIsPlainText) {
    // No logger was started in this test, so there are no logs to attach.
    auto bare = makeFeedbackMailComposer(sampleFacts());
    EXPECT_TRUE(bare->message().attachments.empty());
    EXPECT_TRUE(parsedMail(savedMail(*bare))["attachments"].empty());

    const fs::path folder = fs::path(std::getenv("TONARIC_HOME")) / "Other";
    fs::create_directories(folder);
    std::ofstream(folder / "trace.xyz") << "xyz";
    std::ofstream(folder / "state.json") << "{}";
    // Covers an extension in capitals and a name outside ASCII. The single letter inside takes two
    // bytes in UTF-8, hence the size of 2 below.
    std::ofstream(folder / "Ünïcode name.LOG") << "ü";
    auto composer = std::make_shared<ui::MailComposeViewController>();
    composer->setSubject("Grüße aus Köln");
    // Four paths go in and three attachments come out: a file that does not exist is left out
    // without spoiling the others.
    for (auto& a : feedbackAttachments({(folder / "trace.xyz").string(), (folder / "state.json").string(),
                                        (folder / "Ünïcode name.LOG").string(), (folder / "missing.log").string()}))
        composer->addAttachmentData(a.data, a.mimeType, a.fileName);
    const auto mail = parsedMail(savedMail(*composer));
    EXPECT_EQ(text(mail["subject"]), "Grüße aus Köln");
    std::vector<std::string> seen;
    for (const auto& a : *mail["attachments"].getArray())
        seen.push_back(text(a["name"]) + " " + text(a["type"]) + " " + std::to_string(a["size"].getInteger().value_or(-1)));
    EXPECT_EQ(seen, (std::vector<std::string>{"trace.xyz text/plain 3", "state.json application/json 2", "Ünïcode name.LOG text/plain 2"}));
}

class FeedbackRow : public test::MainScreensFixture {};

TEST_F(FeedbackRow, OpensTheComposerWhoseSaveWritesIntoTheOutboxAndCloses) {
    launch();
    tabs->showHome();
    ASSERT_TRUE(kit->driver().advance(1));
    // Home is the first screen on the stack of the last tab.
    auto home = std::dynamic_pointer_cast<HomeViewController>(tabStack(tabs->viewControllers().size() - 1)->viewControllers().front());
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->canSendEmail()) << "the outbox of a fresh data folder can be written";
    home->onFeedbackSelected();
    ASSERT_TRUE(kit->driver().advance(1));
    // The sheet is presented by the screen at the root, the tab bar.
    auto composer = std::dynamic_pointer_cast<ui::MailComposeViewController>(tabs->presentedViewController());
    ASSERT_TRUE(composer) << "no composer presented";
    EXPECT_EQ(composer->message().subject, "Tonaric support");
    // These tabs come from the running app, not from the sample facts, so this shows that the row
    // gathers real ones.
    EXPECT_NE(composer->message().body.find("TabBar: [Music, Artists, Albums, Favourites, Tonaric]\n"), std::string::npos)
        << composer->message().body;
    composer->save();
    ASSERT_TRUE(kit->driver().advance(1));
    EXPECT_FALSE(tabs->presentedViewController()) << "Save closes the composer";
    ASSERT_TRUE(composer->savedPath());
    EXPECT_TRUE(fs::exists(*composer->savedPath()));

    // An outbox that cannot be written: no composer, the contact page instead.
    fs::remove_all(ui::MailComposeViewController::outboxFolder());
    // With a plain file at the folder's path the outbox can be neither used nor created, so the
    // check below must say no.
    std::ofstream(ui::MailComposeViewController::outboxFolder()) << "a file where the folder should be";
    EXPECT_FALSE(ui::MailComposeViewController::canSendMail());
}

}  // namespace
}  // namespace tonaric
