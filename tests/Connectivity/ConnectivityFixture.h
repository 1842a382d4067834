#pragma once
// A connectivity manager over scripted reachability, a server record in a library database of
// the test's own, and a delegate that writes down every call in order.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Connectivity/ServerConnectivityManager.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/MediaProviderAddress.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/ScriptedReachability.h"
#include "platform/store/ManagedObjectContext.h"

namespace tonaric::test {

// Every delegate call as a short text: "O:1" offline mode, "S:Online" server status (the new
// one, without the common prefix), "R:0>3" / "C:0>3" reachability and connection status,
// "I:1" insecure certificates, "D:host@3" redirect.
class RecordingDelegate : public ServerConnectivityManagerDelegate {
public:
    std::vector<std::string> calls;

    std::vector<std::string> take() { return std::exchange(calls, {}); }

    static std::string shortName(ServerStatus s) { return serverStatusString(s).substr(std::string("ServerStatus").size()); }

    void connectivityManagerDidSetOfflineMode(ServerConnectivityManager&, bool offline) override {
        calls.push_back(std::string("O:") + (offline ? "1" : "0"));
    }
    void connectivityManagerDidChangeServerStatusFrom(ServerConnectivityManager&, ServerStatus, ServerStatus to) override {
        calls.push_back("S:" + shortName(to));
    }
    void connectivityManagerDidAllowInsecureCertificates(ServerConnectivityManager&, bool allow) override {
        calls.push_back(std::string("I:") + (allow ? "1" : "0"));
    }
    void connectivityManagerDidUpdateRedirectionInfoForMediaProvider(ServerConnectivityManager&,
                                                                     const std::shared_ptr<MediaProvider>&,
                                                                     const std::string& host,
                                                                     ConnectionStatus status) override {
        calls.push_back("D:" + host + "@" + std::to_string(status));
    }
    void connectivityManagerDidChangeReachabilityStatusFrom(ServerConnectivityManager&, ConnectionStatus from,
                                                            ConnectionStatus to) override {
        calls.push_back("R:" + std::to_string(from) + ">" + std::to_string(to));
    }
    void connectivityManagerDidChangeConnectionStatusFrom(ServerConnectivityManager&, ConnectionStatus from,
                                                          ConnectionStatus to) override {
        calls.push_back("C:" + std::to_string(from) + ">" + std::to_string(to));
    }
};

// A server interface whose pings the test answers by hand.
class ScriptedServerInterface : public ConnectivityServerInterface {
public:
    int pings = 0;
    PingResult pending;
    ErrorReporting errorBlock;
    Redirect redirectBlock;
    std::shared_ptr<MediaProviderAddress> active;

    void ping(PingResult result) override {
        ++pings;
        pending = std::move(result);
    }
    void setErrorReportingBlock(ErrorReporting block) override { errorBlock = std::move(block); }
    void setRedirectBlock(Redirect block) override { redirectBlock = std::move(block); }
    std::shared_ptr<MediaProviderAddress> activeAddress() const override { return active; }

    // One report of the running ping sequence.
    void answer(std::int32_t status, std::optional<platform::Error> error, bool finished) {
        ASSERT_TRUE(pending) << "no ping was asked for";
        pending(nullptr, status, active, error, finished);
    }
};

class ConnectivityFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("TONARIC_HOME");
        std::string path = (std::filesystem::path(home ? home : "/tmp") / "MediaDB.sqlite3").string();
        auto model = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*model);
        ASSERT_EQ(model->finalize(), "");
        platform::Error error;
        store = platform::PersistentStoreCoordinator::open(model, path, &error);
        ASSERT_TRUE(store) << error.description();
        ctx = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
        manager = ServerConnectivityManager::create(hub);
        manager->setDelegate(delegate);
    }

    std::shared_ptr<MediaProvider> server(const std::vector<std::string>& addresses) {
        auto s = createMediaProviderNamed(*ctx, "Home", 1);
        for (const auto& a : addresses) addProviderAddress(*ctx, a, "", *s);
        return s;
    }

    void pump() { platform::RunLoop::main().runPending(); }

    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> ctx;
    std::shared_ptr<platform::net::ScriptedReachability> script = std::make_shared<platform::net::ScriptedReachability>();
    std::shared_ptr<platform::net::Reachability> hub = std::make_shared<platform::net::Reachability>(script);
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<ScriptedServerInterface> harvester = std::make_shared<ScriptedServerInterface>();
    std::shared_ptr<ServerConnectivityManager> manager;
};

}  // namespace tonaric::test
