// The tonaric-widgets program: what it answers on the command line, and what it is made of
// (the extension shares nothing with the app but files, so the app's code must not be in it).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "WidgetFiles.h"
#include "platform/foundation/Xml.h"

namespace {

using namespace widgettest;
using platform::Date;

// TONARIC_BUILD_DIR must be set when the tests run, because a std::string cannot be built from the
// null pointer that getenv gives for a missing variable.
std::string widgetProgram() { return std::string(std::getenv("TONARIC_BUILD_DIR")) + "/src/WidgetsExtension/tonaric-widgets"; }

// The command's exit code and standard output (its errors go to `errors` when given).
std::pair<int, std::string> run(const std::string& arguments, std::string* errors = nullptr) {
    // popen carries only one stream, so the errors go to a file. That keeps the output clean for
    // the exact comparison with the golden text, and each run overwrites the errors of the one
    // before.
    const std::string errorFile = std::string(std::getenv("TONARIC_HOME")) + "/stderr.txt";
    // The arguments are passed unquoted, so the shell splits them into words; one holding a space
    // or a shell character would need its own quotes.
    const std::string command = widgetProgram() + " " + arguments + " 2>" + errorFile;
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    // Closing the pipe waits for the command to end, so the error file is complete when it is read
    // below.
    const int status = ::pclose(pipe);
    if (errors) {
        std::ifstream in(errorFile);
        std::stringstream all;
        all << in.rdbuf();
        *errors = all.str();
    }
    // pclose returns a wait status, not an exit code, so the code has to be unpacked. Anything
    // other than a normal exit becomes -1, which no exit code can be.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A fixture that cannot be opened gives an empty string, not an error, so callers must check for
// that.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(std::getenv("TONARIC_SOURCE_DIR")) + "/tests/fixtures/widgets/" + name);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(WidgetProgram, TheTimelineOfAPlayingTrackIsTheGoldenOne) {
    saveConfiguration(playingConfiguration(200, 0.5, Date(1767268900)));  // 100 s after --now
    // Fixing the clock with --now makes the output the same on every run. With 100 s left of 200,
    // the position worked out from the end agrees with the progress of 0.5 that was saved.
    const auto [code, out] = run("timeline --now 2026-01-01T12:00:00Z");
    EXPECT_EQ(code, 0);
    const std::string golden = fixture("timeline-playing.json");
    // Without this, a missing fixture and a program that printed nothing would compare as equal.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(out, golden);
}

TEST(WidgetProgram, AWidgetIsDrawnAsAnInertSvgWithItsTitleAsText) {
    auto config = playingConfiguration(200, 0.5, Date::distantFuture());
    // The title holds a tag, an ampersand and quotes, so each of these characters has to be
    // escaped to come out as text.
    config.setTitle("<svg onload=alert(1)> & \"x\"");
    saveConfiguration(config);
    const auto [code, svg] = run("render --kind nowplaying");
    ASSERT_EQ(code, 0);
    platform::Error error;
    const auto parsed = platform::parseXmlDictionary(svg, &error);
    ASSERT_TRUE(parsed.isDictionary()) << error.description() << "\n" << svg;
    // The title wraps after its first word; each part is text.
    EXPECT_NE(svg.find(">&lt;svg onload=alert(1)&gt;</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">&amp; &quot;x&quot;</text>"), std::string::npos) << svg;
    std::set<std::string> elements;
    const std::regex tag("<([A-Za-z][A-Za-z0-9:]*)");
    // Only a "<" followed by a letter matches, so closing tags and the XML declaration are
    // skipped. A title left unescaped would add "svg", which is on the allowed list; the text
    // checks above are what catch that.
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tag); it != std::sregex_iterator(); ++it) elements.insert((*it)[1]);
    const std::set<std::string> allowed{"svg", "defs", "clipPath", "rect", "text", "image"};
    for (const auto& element : elements) EXPECT_TRUE(allowed.count(element)) << element << " in\n" << svg;
    // An empty set would pass the loop above, so at least one expected element must have been
    // found.
    EXPECT_TRUE(elements.count("text"));

    // The full kind is given here and the short one to render; both name the same widget. The
    // button reads "Pause" because the saved configuration is playing.
    const auto [linksCode, links] = run("links --kind org.tonaric.widget.nowplaying");
    EXPECT_EQ(linksCode, 0);
    EXPECT_NE(links.find("\"url\": \"tonaricapp://toggleplaying?sender=widget\""), std::string::npos) << links;
    EXPECT_NE(links.find("\"label\": \"Pause\""), std::string::npos) << links;
}

TEST(WidgetProgram, CommandsItDoesNotKnowAreErrorsThatSayWhy) {
    // Each row gives the arguments, the exit code and a fragment of the error text. The code
    // depends on the command: render without --kind exits with 1, while tap with a missing point
    // exits with 2.
    const struct {
        const char* arguments;
        int code;
        const char* says;
    } cases[] = {
        {"", 2, "usage: tonaric-widgets"},
        {"draw", 2, "unknown command \"draw\""},
        {"render", 1, "`render` needs --kind"},
        {"render --kind smallclock", 1, "no widget of the kind \"smallclock\""},
        {"timeline --now yesterday", 2, "--now takes a date"},
        {"timeline --kind nowplaying", 2, "`timeline` takes no \"--kind\""},
        {"links --kind", 2, "--kind needs a value"},
        {"tap --kind nowplaying --x 1", 2, "`tap` needs --kind and the point's --x and --y"},
    };
    for (const auto& c : cases) {
        std::string errors;
        EXPECT_EQ(run(c.arguments, &errors).first, c.code) << c.arguments;
        EXPECT_NE(errors.find(c.says), std::string::npos) << c.arguments << ": " << errors;
    }
}

TEST(WidgetProgram, ATapNeedsTheHostsDrawingsAndAButtonUnderThePoint) {
    const std::string out = std::string(std::getenv("TONARIC_HOME")) + "/drawn";
    std::string errors;
    // This has to run before links.json is written below, because the missing file is the case
    // being tested.
    EXPECT_EQ(run("tap --kind nowplaying --x 200 --y 120 --out " + out, &errors).first, 1);
    EXPECT_NE(errors.find("is `tonaric-widgets host` running?"), std::string::npos) << errors;
    // Written by hand in place of the host's output. The two buttons cover x from 10 to 30 and
    // from 40 to 60, both with y from 10 to 30. So 100,100 hits neither, 15,15 hits the foreign
    // link and 45,15 the app's own.
    ASSERT_TRUE(platform::files::writeFileAtomically(
        out + "/links.json",
        R"({"generation":1,"widgets":[{"kind":"org.tonaric.widget.nowplaying","width":329,"height":155,"links":[
            {"x":10,"y":10,"width":20,"height":20,"url":"https://example.org/","label":"Elsewhere"},
            {"x":40,"y":10,"width":20,"height":20,"url":"tonaricapp://next?sender=widget","label":"Next track"}]}]})"));
    EXPECT_EQ(run("tap --kind nowplaying --x 100 --y 100 --out " + out, &errors).first, 1);
    EXPECT_NE(errors.find("nothing to tap at 100,100"), std::string::npos) << errors;
    EXPECT_EQ(run("tap --kind nowplaying --x 15 --y 15 --out " + out, &errors).first, 1);
    EXPECT_NE(errors.find("not one of the app's"), std::string::npos) << errors;
    EXPECT_EQ(run("tap --kind morelikethis --x 15 --y 15 --out " + out, &errors).first, 1);
    EXPECT_NE(errors.find("no widget of the kind \"morelikethis\" is drawn"), std::string::npos) << errors;
    // The app's own link goes to the app, which is not running here.
    ::setenv("XDG_RUNTIME_DIR", std::getenv("TONARIC_HOME"), 1);
    // The program inherits the changed environment, so it looks for the player under the test's
    // own home and cannot reach one that is really running on this machine.
    EXPECT_EQ(run("tap --kind nowplaying --x 45 --y 15 --out " + out, &errors).first, 1);
    EXPECT_NE(errors.find("Next track opens tonaricapp://next?sender=widget"), std::string::npos) << errors;
    EXPECT_NE(errors.find("no running player"), std::string::npos) << errors;
}

// The program holds the extension, the widget data, the widget kit, the graphics values, the
// foundation and the control socket's client; nothing of the app's own code or of the other
// stand-ins (screens, store, network, sound, ...).
TEST(WidgetProgram, ItHoldsNoSymbolOfTheApp) {
    const auto [code, symbols] = [] {
        std::string out;
        // -C turns the symbols into readable names for the patterns below, and --defined-only
        // leaves out those the program merely refers to, such as library functions.
        FILE* pipe = ::popen(("nm -C --defined-only " + widgetProgram()).c_str(), "r");
        std::array<char, 65536> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
        return std::make_pair(::pclose(pipe), out);
    }();
    ASSERT_EQ(code, 0) << "nm could not read " << widgetProgram();
    // A program without symbols would have no strangers either, so one name that must be there
    // proves the listing is real.
    ASSERT_NE(symbols.find("tonaric::widgets::nowPlayingTimeline"), std::string::npos) << "not the widget program?";
    // A match stops at a bracket, comma or space, so "tonaric::A::b(int)" yields "tonaric::A::b".
    // The anonymous namespace needs its own branch because of its parentheses. Parameter types on
    // the same line are found too, so a symbol that only mentions a forbidden type also counts.
    const std::regex project("tonaric::\\(anonymous namespace\\)::[A-Za-z_]+|tonaric::[^ ,<>()*&]+|platform::[A-Za-z_:]+|TONAL_[A-Za-z_]+");
    // A name must match as a whole. The lookahead rejects the listed platform parts and lets the
    // rest through: platform::graphics passes, platform::ui does not. Nothing here covers TONAL_
    // names, so any of those is a stranger.
    const std::regex allowed(
        "tonaric::(widgets::.*|program::(framedMessage|readFramed|commandProblem|controlSocketPath|sendCommand|playerIsRunning|socketio::.*)|"
        "(TN|KWX)Widget(Coordinator|Configuration)(::.*)?|appGroupContainer|isSafeWidgetFileName|describeWidgetError|"
        "\\(anonymous namespace\\)::widget[A-Za-z]*)|"
        "platform::(?!(ui|net|audio|cast|media|storekit|security|sqlite|textmatch)::|ManagedObject|PersistentStore|Fetch|Entity).*");
    std::set<std::string> strangers;
    std::istringstream lines(symbols);
    for (std::string line; std::getline(lines, line);) {
        // The tag would stick to the end of a name, and "framedMessage[abi:cxx11]" would then fail
        // the whole match although the function is allowed.
        line = std::regex_replace(line, std::regex("\\[abi:cxx11\\]"), "");
        for (auto it = std::sregex_iterator(line.begin(), line.end(), project); it != std::sregex_iterator(); ++it)
            if (!std::regex_match(it->str(), allowed)) strangers.insert(it->str());
    }
    std::string list;
    for (const auto& s : strangers) list += "  " + s + "\n";
    EXPECT_TRUE(strangers.empty()) << "symbols the widget program may not hold:\n" << list;
}

}  // namespace
