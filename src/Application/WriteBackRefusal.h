#pragma once
// Whether the server refused a write-back for what it names: the item is not there (any
// more), it is already in the state asked for, or the id is not one it takes. Sending the same
// again cannot succeed, so the record is dropped. Anything else (no connection, a time-out, an
// answer that is not the server's, a refused login, a server that must be upgraded) may go
// through later and keeps the record.
//
// Threads: any.

#include "Model/server/MediaHarvesterBase.h"

namespace tonaric {

bool serverRefusedWriteBack(const OptionalError& error);

// A write-back that could not reach the server (refused connection, no network, a time-out)
// is reported to the server's client, which marks the server offline: until then a server
// that went away unnoticed stays online for the player, and the check made when it becomes
// active again, which sends what waits once the server answers, finds nothing to do.
void reportUnreachableServer(const std::shared_ptr<MediaHarvesterBase>& client, const OptionalError& error);

}  // namespace tonaric
