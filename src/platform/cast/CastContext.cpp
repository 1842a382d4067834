/*
 * Combines device discovery and the session phase into one observable cast state. The constructor
 * builds both managers and hooks their change callbacks to updateCastState, which works the state
 * out afresh each time, so the order of the two callbacks does not matter. The process-wide
 * instance sits in a slot that is null until options are set.
 */
#include "platform/cast/CastContext.h"

namespace platform::cast {

namespace {
std::shared_ptr<CastContext>& castSharedContextSlot() {
    static std::shared_ptr<CastContext> slot;
    return slot;
}
}  // namespace

CastLogger& CastLogger::shared() {
    static CastLogger logger;
    return logger;
}

void CastLogger::log(const std::string& message, const std::string& function) {
    if (auto d = delegate_.lock()) d->logMessage(message, function);
}

void CastContext::setSharedInstanceWithOptions(const CastOptions& options) {
    castSharedContextSlot() = std::make_shared<CastContext>(options);
}

std::shared_ptr<CastContext> CastContext::sharedInstance() { return castSharedContextSlot(); }

bool CastContext::isSharedInstanceInitialized() { return castSharedContextSlot() != nullptr; }

CastContext::CastContext(const CastOptions& options) : options_(options) {
    // Must be settled before the session manager is made below, which is handed the same hub.
    if (!options_.reachability) options_.reachability = net::Reachability::shared();
    discovery_ = std::make_shared<CastDiscoveryManager>();
    sessions_ = std::make_shared<CastSessionManager>(options_.discoveryCriteria.applicationId, options_.reachability);
    discovery_->onCountChanged = [this] { updateCastState(); };
    sessions_->onPhaseChanged = [this] { updateCastState(); };
}

CastContext::~CastContext() {
    // Both callbacks capture a bare this, and the managers are shared, so one may outlive the
    // context.
    discovery_->onCountChanged = nullptr;
    sessions_->onPhaseChanged = nullptr;
}

void CastContext::updateCastState() {
    std::uint64_t state = kCastStateNotConnected;
    switch (sessions_->phase()) {
    case CastSessionManager::Phase::Connected: state = kCastStateConnected; break;
    case CastSessionManager::Phase::Starting:
    case CastSessionManager::Phase::Suspended:
    case CastSessionManager::Phase::Resuming: state = kCastStateConnecting; break;
    case CastSessionManager::Phase::None:
        // The device count matters only without a session: two devices give 1, none gives 0.
        state = discovery_->deviceCount() > 0 ? kCastStateNotConnected : kCastStateNoDevicesAvailable;
        break;
    }
    castState_.setIfChanged(state);
}

}  // namespace platform::cast
