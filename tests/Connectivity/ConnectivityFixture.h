#pragma once
// A connectivity manager over scripted reachability, a server record in a library database of
// the test's own, and a delegate that writes down every call in order.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Connectivity/ServerConnectivityManager.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/server/MediaHarvesterBase.h"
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

// A server interface whose pings the test answers by hand, address by address, through the
// real ping sequence of the base class.
class ScriptedHarvester : public MediaHarvesterBase {
public:
    using MediaHarvesterBase::MediaHarvesterBase;

    int pings = 0;
    HookSuccess succeed;
    HookFailure failWith;

    // Answers the address being pinged.
    void answer(std::optional<platform::Error> error) {
        ASSERT_TRUE(succeed) << "no ping is waiting";
        auto ok = std::exchange(succeed, nullptr);
        auto fail = std::exchange(failWith, nullptr);
        if (error)
            fail(*error);
        else
            ok(platform::Value());
    }

protected:
    void impl_ping(HookSuccess ok, HookFailure fail) override {
        ++pings;
        succeed = std::move(ok);
        failWith = std::move(fail);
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

    // A server record with this address and a scripted server interface for it, handed to the
    // manager (the interface first, as the application core does).
    std::shared_ptr<MediaProvider> serverWithInterface(const std::string& address) {
        auto s = server({address});
        harvester = std::make_shared<ScriptedHarvester>(s);
        manager->setMediaHarvester(harvester);
        manager->setMediaProvider(s);
        return s;
    }

    void pump() { platform::RunLoop::main().runPending(); }

    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> ctx;
    std::shared_ptr<platform::net::ScriptedReachability> script = std::make_shared<platform::net::ScriptedReachability>();
    std::shared_ptr<platform::net::Reachability> hub = std::make_shared<platform::net::Reachability>(script);
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<ScriptedHarvester> harvester;
    std::shared_ptr<ServerConnectivityManager> manager;
};

}  // namespace tonaric::test
