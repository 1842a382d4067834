/*
 * Works out the device's identity once and reads memory figures anew on each request. facts()
 * gathers the machine name, the simulated model, the screen size and the firmware's names, then
 * hands them to workOut, which depends only on its arguments and the fixed model table. The screen
 * provider has to be set before the first call that needs the facts, since the stored result is
 * not worked out again. The memory getters read /proc and leave the parsing to functions that take
 * the text, with a failure ending as 0.
 */
#include "Application/SystemInformation.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

#include "Application/SystemModelTable.h"
#include "Logging/Log.h"
#include "platform/foundation/Files.h"

namespace tonaric {

namespace {

std::mutex screenMutex;
// Built on first use, so a caller running during another file's static initialisation finds it
// constructed. Hold screenMutex around each access.
std::function<SystemInformation::ScreenSize()>& screenProvider() {
    static std::function<SystemInformation::ScreenSize()> provider;
    return provider;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A field of /proc/meminfo in bytes ("Name:   123 kB").
std::optional<std::uint64_t> meminfoField(const std::string& meminfo, const std::string& name) {
    std::istringstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        // The colon is part of the match: "Active" must not pick up the line "Active(anon):".
        if (line.rfind(name + ":", 0) != 0) continue;
        std::istringstream fields(line.substr(name.size() + 1));
        std::uint64_t value = 0;
        std::string unit;
        if (!(fields >> value)) return std::nullopt;
        fields >> unit;
        // "123 kB" gives 125952; a number without that unit is returned as it stands.
        return unit == "kB" ? value * 1024 : value;
    }
    return std::nullopt;
}

// The caller sees 0 for a failed reading, so only the log tells it from a true zero.
std::uint64_t orLogged(std::optional<std::uint64_t> v) {
    if (!v) {
        TN_LOG("dbg", kLogError, "[E] Failed to fetch vm statistics");
        return 0;
    }
    return *v;
}

}  // namespace

HardwareFacts SystemInformation::workOut(const std::string& machine, const std::optional<std::string>& simulatedModel,
                                         ScreenSize screen, const Computer& computer) {
    HardwareFacts f;
    f.screenWidth = screen.width;
    f.screenHeight = screen.height;
    // Portrait order: 896 x 414 becomes 414 x 896. isNotchDevice compares the height and relies on
    // this.
    if (f.screenWidth > f.screenHeight) std::swap(f.screenWidth, f.screenHeight);
    f.machineIdentifier = machine;
    f.modelIdentifier = machine;
    if (startsWith(machine, "iPhone")) f.productType = SystemProductTypeIPhone;
    else if (startsWith(machine, "iPad")) f.productType = SystemProductTypeIPad;
    else if (startsWith(machine, "iPod")) f.productType = SystemProductTypeIPod;
    else if (startsWith(machine, "Mac") || startsWith(machine, "iMac")) f.productType = SystemProductTypeMac;
    else if (startsWith(machine, "i386") || startsWith(machine, "x86_64")) {
        f.productType = SystemProductTypeSimulator;
        // The machine identifier stays "x86_64" while the model becomes, say, "iPhone12,1"; the
        // difference later shows that a phone is being simulated.
        if (simulatedModel) f.modelIdentifier = *simulatedModel;
    }

    const auto& table = systemModelTable();
    const ModelRow* row = nullptr;
    // The simulated model goes first, then the machine, then the product type's default row.
    // "iPhone12,1" on x86_64 finds the iPhone 11 row, while an unlisted model there falls back to
    // the simulator row.
    if (auto it = table.find(f.modelIdentifier); it != table.end()) row = &it->second;
    else if (auto it2 = table.find(f.machineIdentifier); it2 != table.end()) row = &it2->second;
    else row = &defaultModelRow(f.productType);

    f.hardwareType = row->hardwareType;
    f.rank = row->rank;
    f.displayName = row->displayName;
    // The suffix is added before fullName is put together, so a simulated "iPad2,1" reads "iPad 2
    // (Simulator) (WiFi)".
    if (f.productType == SystemProductTypeSimulator) f.displayName += " (Simulator)";
    f.details = row->details;
    f.notch = (row->notch & 1) != 0;
    f.fullName = f.details.empty() ? f.displayName : f.displayName + " (" + f.details + ")";
    f.productTypeName = defaultModelRow(f.productType).displayName;
    // No phone, and none simulated: the player runs on this computer, which is what "this
    // device" means to the person in front of it.
    const bool computerItself = f.productType == SystemProductTypeUnknown ||
                                (f.productType == SystemProductTypeSimulator && f.modelIdentifier == f.machineIdentifier);
    // Only the names are replaced here. Hardware type, rank and notch stay as the row gave them,
    // so code comparing those sees no change.
    if (computerItself) {
        f.displayName = computer.model && !computer.model->empty() ? *computer.model : "Linux computer";
        f.details.clear();
        f.fullName = f.displayName;
        f.productTypeName = computer.hostName && !computer.hostName->empty() ? "computer (" + *computer.hostName + ")" : "computer";
    }
    return f;
}

void SystemInformation::setMainScreenSizeProvider(std::function<ScreenSize()> provider) {
    std::lock_guard lock(screenMutex);
    screenProvider() = std::move(provider);
}

const HardwareFacts& SystemInformation::facts() {
    // The provider runs inside this initialisation and with screenMutex held, so it must call
    // neither facts() nor setMainScreenSizeProvider(). With no provider the size stays 0 x 0.
    static const HardwareFacts stored = [] {
        struct utsname u {};
        // If uname fails, the empty name matches no prefix and the result is the unknown product,
        // named after the computer.
        std::string machine = ::uname(&u) == 0 ? u.machine : "";
        const char* simulated = std::getenv("SIMULATOR_MODEL_IDENTIFIER");
        ScreenSize screen;
        {
            std::lock_guard lock(screenMutex);
            if (screenProvider()) screen = screenProvider()();
        }
        Computer computer;
        computer.model = hostModelName();
        char host[256] = {};
        // One byte less than the buffer is offered, so the last zero remains as terminator even if
        // a long name is cut.
        if (::gethostname(host, sizeof host - 1) == 0 && host[0]) computer.hostName = std::string(host);
        return workOut(machine, simulated ? std::optional<std::string>(simulated) : std::nullopt, screen, computer);
    }();
    return stored;
}

// Forces the work-out now instead of at the first question; the screen provider must be in place
// by then.
void SystemInformation::mapHardware() { (void)facts(); }

bool SystemInformation::isNotchDevice(const HardwareFacts& f) {
    // Type 49 is the default row for an iPhone the table does not list; it counts as notched
    // although that row's flag is 0.
    if (f.hardwareType == 49) return true;
    // Type 1 is the simulator's own row, which says nothing of the simulated phone, so the
    // portrait height decides.
    if (f.hardwareType == 1 && (f.screenHeight == 812 || f.screenHeight == 896)) return true;
    return f.notch;
}

std::optional<std::string> SystemInformation::hostModelName() {
    // An unreadable file counts as an empty field. Trailing newlines and spaces are cut because
    // the placeholder test compares whole strings.
    auto field = [](const char* name) -> std::string {
        auto text = platform::files::readFile(std::string("/sys/class/dmi/id/") + name);
        if (!text) return {};
        while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
        return *text;
    };
    return modelNameFromFirmware(field("sys_vendor"), field("product_name"));
}

std::optional<std::string> SystemInformation::modelNameFromFirmware(std::string vendor, std::string product) {
    // What boards say when their maker left the field for the computer's maker to fill.
    static const char* const kPlaceholders[] = {"To Be Filled By O.E.M.", "To be filled by O.E.M.", "System manufacturer",
                                                "System Product Name", "Default string", "Not Applicable", "Not Specified",
                                                "O.E.M.", "OEM"};
    // The match is exact and case-sensitive. Clearing the field lets the checks below treat a
    // placeholder like a missing value.
    for (auto* field : {&vendor, &product})
        for (const char* placeholder : kPlaceholders)
            if (*field == placeholder) field->clear();
    if (vendor.empty() && product.empty()) return std::nullopt;
    // One of the two is empty here, so joining them yields the other without a stray space.
    if (vendor.empty() || product.empty()) return vendor + product;
    // "Dell Inc. XPS 13", but not "HP HP EliteBook" where the model repeats the maker.
    if (product.rfind(vendor, 0) == 0) return product;
    return vendor + " " + product;
}

std::optional<std::uint64_t> SystemInformation::memoryFreeFromMeminfo(const std::string& meminfo) {
    return meminfoField(meminfo, "MemFree");
}

std::optional<std::uint64_t> SystemInformation::memoryUsedFromMeminfo(const std::string& meminfo) {
    // Active and inactive pages, and the pages that cannot be swapped out (the wired ones).
    auto active = meminfoField(meminfo, "Active");
    auto inactive = meminfoField(meminfo, "Inactive");
    auto unevictable = meminfoField(meminfo, "Unevictable");
    // Active and Inactive are required, but a missing Unevictable counts as 0. With 1000, 500 and
    // 20 kB the result is 1520 kB, or 1556480 bytes.
    if (!active || !inactive) return std::nullopt;
    return *active + *inactive + unevictable.value_or(0);
}

std::optional<std::uint64_t> SystemInformation::residentFromStatm(const std::string& statm, std::uint64_t pageSize) {
    std::istringstream in(statm);
    std::uint64_t size = 0, resident = 0;
    // The first number, the total size, is read only to reach the second. Both count pages: 250
    // resident pages of 4096 bytes make 1024000.
    if (!(in >> size >> resident)) return std::nullopt;
    return resident * pageSize;
}

std::uint64_t SystemInformation::getSystemMemoryFree() {
    auto text = platform::files::readFile("/proc/meminfo");
    return orLogged(text ? memoryFreeFromMeminfo(*text) : std::nullopt);
}

std::uint64_t SystemInformation::getSystemMemoryUsed() {
    auto text = platform::files::readFile("/proc/meminfo");
    return orLogged(text ? memoryUsedFromMeminfo(*text) : std::nullopt);
}

std::uint64_t SystemInformation::getMemoryUsed() {
    auto text = platform::files::readFile("/proc/self/statm");
    const long page = ::sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, which the cast below would turn into a huge page size. Unlike
    // the system figures, a failure here is not logged.
    if (!text || page <= 0) return 0;
    return residentFromStatm(*text, static_cast<std::uint64_t>(page)).value_or(0);
}

}  // namespace tonaric
