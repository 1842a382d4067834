// Every image and system symbol the code asks for by a literal name exists: a name the code
// looks up and nobody drew shows as an empty space on a screen, which no screen test notices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "Themes/AppArtwork.h"
#include "platform/graphics/Image.h"

namespace tonaric {
namespace {

using platform::graphics::Image;

struct NameUse {
    std::string name, where;
};

// The literal names passed to the image and symbol look-ups in the program's sources.
void scanSources(std::vector<NameUse>& images, std::vector<NameUse>& symbols) {
    namespace fs = std::filesystem;
    static const std::regex imageCall(
        R"re(\b(?:Image::named|appImageNamed|imageNamedTintedWithColor|TNTheme::imageNamed)\(\s*"([^"]+)")re");
    static const std::regex symbolCall(R"re(\bsystemNamed\(\s*"([^"]+)")re");
    const fs::path root = std::getenv("TONARIC_SOURCE_DIR");
    for (const char* dir : {"src", "app", "tools"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string code = text.str();
            if (code.find("amed(") == std::string::npos) continue;
            const std::string where = fs::relative(entry.path(), root).string();
            for (auto [re, out] : {std::pair{&imageCall, &images}, std::pair{&symbolCall, &symbols}})
                for (std::sregex_iterator m(code.begin(), code.end(), *re), end; m != end; ++m)
                    out->push_back({(*m)[1], where});
        }
    }
}

TEST(ImageNamesInCode, EveryLiteralImageAndSymbolNameExists) {
    std::vector<NameUse> images, symbols;
    scanSources(images, symbols);
    // The scan finds the look-ups that are there today (the themes' cover placeholders).
    ASSERT_GE(images.size(), 4u);
    for (const auto& use : images) EXPECT_TRUE(appImageNamed(use.name)) << use.where << " asks for \"" << use.name << "\"";
    for (const auto& use : symbols)
        EXPECT_TRUE(Image::systemNamed(use.name)) << use.where << " asks for the symbol \"" << use.name << "\"";
}

}  // namespace
}  // namespace tonaric
