// The cases of this program share one process: at the end of every case, after the work it
// left has run, what the application keeps process-wide is dropped (SharedObjectsReset.h).
#include "SharedObjectsReset.h"
#include "support/CaseEnd.h"

namespace tonaric {
namespace {

const bool registered = testsupport::atEveryCaseEnd(test::resetApplicationSharedObjects);

}  // namespace
}  // namespace tonaric
