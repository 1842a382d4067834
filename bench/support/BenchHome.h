#pragma once
// A folder of the benchmark's own in the temporary folder, made the program's home
// (TONARIC_HOME) so that defaults and data files land there, and the library database opened
// in it.
//
// Threads: main thread.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Model/objects/LibraryModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace benchsupport {

// "tonaric-bench-<name>-<process id>" in the temporary folder, made and set as the home.
inline std::filesystem::path makeBenchHome(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / ("tonaric-bench-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("TONARIC_HOME", dir.c_str(), 1);
    return dir;
}

inline std::shared_ptr<platform::ManagedObjectModel> libraryModel() {
    static const auto model = [] {
        auto m = std::make_shared<platform::ManagedObjectModel>();
        tonaric::describeLibraryModel(*m);
        m->finalize();
        return m;
    }();
    return model;
}

// The library database "MediaDB.sqlite3" in `dir`; a benchmark without it cannot run.
inline std::shared_ptr<platform::PersistentStoreCoordinator> openLibraryStore(const std::filesystem::path& dir) {
    platform::Error error;
    const auto file = dir / "MediaDB.sqlite3";
    auto store = platform::PersistentStoreCoordinator::open(libraryModel(), file.string(), &error);
    if (!store) {
        std::fprintf(stderr, "cannot open the library database %s: %s\n", file.c_str(), error.description().c_str());
        std::exit(1);
    }
    return store;
}

}  // namespace benchsupport
