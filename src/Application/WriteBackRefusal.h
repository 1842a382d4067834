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

}  // namespace tonaric
