#pragma once
// The library database's model: the six entities (servers, server addresses, library items,
// pending server operations, album and artist information) with their relationships, indexes
// and the stored fetch templates, as the library database opens it.

namespace platform {
class ManagedObjectModel;
}

namespace tonaric {

// Adds the library entities and fetch templates to a model that is not finalized yet.
void describeLibraryModel(platform::ManagedObjectModel& model);
// True once the model is registered with the library database (at program start).
bool libraryModelRegistered();

}  // namespace tonaric
