// Fuzz target over the app's own files read back, which anything with access to the user's
// folders can change. The first byte picks the reader:
//   0: a stored equalizer preset (the property list kept in the user defaults, its bands a
//      property list of their own): decoded, described, and encoded and decoded again;
//   1: a widget configuration file, read by the widget coordinator as the widget reads it;
//   2: a widget image file (a PNG the widget shows), read through the coordinator's checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include "AudioEqualizer/Equalizer.h"
#include "WidgetData/WidgetConfiguration.h"
#include "WidgetData/WidgetCoordinator.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace {

volatile size_t g_appFilesSink;

tonaric::TNWidgetCoordinator& coordinator() {
    static tonaric::TNWidgetCoordinator* c = [] {
        // The coordinator's folders go under a scratch home of this process.
        if (!std::getenv("TONARIC_HOME")) {
            const auto home = std::filesystem::temp_directory_path() / ("tonaric-fuzz-app-files-" + std::to_string(::getpid()));
            std::filesystem::create_directories(home);
            ::setenv("TONARIC_HOME", home.c_str(), 1);
        }
        return new tonaric::TNWidgetCoordinator("group.fuzz");
    }();
    return *c;
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t n = 0;
    switch (data[0] % 3) {
        case 0: {
            const auto eq = tonaric::Equalizer::decode(platform::parsePropertyList(rest));
            if (!eq) break;
            n += eq->isValid() + eq->description().size() + eq->name().size();
            // What was read must be written back whole: the next start reads it again.
            const auto again = tonaric::Equalizer::decode(eq->encode());
            if (!again || again->name() != eq->name() || again->equalizerUuid() != eq->equalizerUuid()) std::abort();
            break;
        }
        case 1: {
            auto& c = coordinator();
            writeFile(c.baseFolder() / "fuzz.widgetconfig", rest);
            if (auto configuration = c.getConfiguration("fuzz")) n += configuration->asDictionary().size();
            break;
        }
        default: {
            auto& c = coordinator();
            c.setMemoryCacheImage(nullptr, "fuzz.png");
            writeFile(c.imageFolder() / "fuzz.png", rest);
            if (auto image = c.imageNamed("fuzz.png")) n += static_cast<size_t>(image->pixelWidth() * image->pixelHeight());
            break;
        }
    }
    g_appFilesSink = g_appFilesSink + n;
    return 0;
}
