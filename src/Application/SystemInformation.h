#pragma once
// SystemInformation: what kind of device the app runs on (product type, model with a readable
// name, a rank ordering models by generation, the notch flag), the screen size in portrait, and
// memory figures. The hardware facts are worked out once from the machine name (uname) and a
// fixed model table; on a Linux computer "x86_64" and "i386" take the table's simulator row and
// other machines (such as "aarch64") the unknown row, both named after the computer itself.
//
// Threads: the work-out runs once under a once-guard on whichever thread asks first; later
// reads return the stored values. Memory figures are read fresh on every call.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tonaric {

enum SystemProductType : std::uint32_t {
    SystemProductTypeUnknown = 0,
    SystemProductTypeSimulator = 1,
    SystemProductTypeIPhone = 2,
    SystemProductTypeIPad = 3,
    SystemProductTypeIPod = 4,
    SystemProductTypeMac = 5,
};

struct HardwareFacts {
    double screenWidth = 0, screenHeight = 0;
    std::string machineIdentifier, modelIdentifier;
    SystemProductType productType = SystemProductTypeUnknown;
    int hardwareType = 0, rank = 0;
    std::string displayName, details, fullName, productTypeName;
    bool notch = false;
};

class SystemInformation {
public:
    struct ScreenSize {
        double width = 0, height = 0;
    };

    // The computer itself, for the names a person reads where the player runs on one: its maker
    // and model as the firmware reports them, and its host name (each may be unknown).
    struct Computer {
        std::optional<std::string> model;
        std::optional<std::string> hostName;
    };

    // The work-out from its inputs: the machine name, the simulated model (the environment's
    // "SIMULATOR_MODEL_IDENTIFIER"), the screen size and the computer. A machine that is no
    // phone of the table and simulates none (a Linux computer: "x86_64", "aarch64", ...) keeps
    // the table's hardware type and rank, but is named after the computer: its model, else
    // "Linux computer", and as the kind of device "computer" with its host name.
    static HardwareFacts workOut(const std::string& machine, const std::optional<std::string>& simulatedModel,
                                 ScreenSize screen, const Computer& computer = {});
    // Where the main screen's size comes from; set before the first question (the UI kit).
    static void setMainScreenSizeProvider(std::function<ScreenSize()> provider);

    static void mapHardware();
    static const HardwareFacts& facts();
    static SystemProductType productType() { return facts().productType; }
    static int hardwareType() { return facts().hardwareType; }
    static int hardwareRank() { return facts().rank; }
    static std::string hardwareIdentifier() { return facts().machineIdentifier; }
    static std::string hardwareDisplayName() { return facts().displayName; }
    static std::string hardwareDisplayNameDetails() { return facts().details; }
    static std::string hardwareDisplayNameFull() { return facts().fullName; }
    static std::string productTypeName() { return facts().productTypeName; }
    static double mainScreenWidth() { return facts().screenWidth; }
    static double mainScreenHeight() { return facts().screenHeight; }
    static bool isNotchDevice() { return isNotchDevice(facts()); }
    static bool isNotchDevice(const HardwareFacts& f);
    static bool isSimulator() { return facts().productType == SystemProductTypeSimulator; }

    // The computer's maker and model as its firmware reports them ("/sys/class/dmi/id");
    // nothing where the firmware does not say (or says only a board maker's placeholder).
    static std::optional<std::string> hostModelName();
    // The maker and model from the two firmware fields (either may be empty).
    static std::optional<std::string> modelNameFromFirmware(std::string vendor, std::string product);

    // Bytes; 0 when the figures cannot be read.
    static std::uint64_t getSystemMemoryFree();
    static std::uint64_t getSystemMemoryUsed();
    static std::uint64_t getMemoryUsed();
    // The same from given file contents (/proc/meminfo, /proc/self/statm).
    static std::optional<std::uint64_t> memoryFreeFromMeminfo(const std::string& meminfo);
    static std::optional<std::uint64_t> memoryUsedFromMeminfo(const std::string& meminfo);
    static std::optional<std::uint64_t> residentFromStatm(const std::string& statm, std::uint64_t pageSize);
};

}  // namespace tonaric
