#pragma once
// Where a running renderer leaves its address for its owner: a file readable by the user
// alone in the runtime folder ($XDG_RUNTIME_DIR, else a 0700 "run" folder in the data folder).
//
// Threads: any.

#include <filesystem>
#include <optional>
#include <string>

namespace platform::ui::web {

std::filesystem::path runtimeFolder();
// Writes the text to a new file that is 0600 from the moment it exists (replacing an old
// one); a message naming the cause when it cannot.
std::optional<std::string> writeOwnerOnlyFile(const std::filesystem::path& path, const std::string& text);

}  // namespace platform::ui::web
