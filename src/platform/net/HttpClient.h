#pragma once
// The HTTP client: requests run on one I/O thread that drives a libcurl multi handle; the
// results, progress and redirect reports are handed to a delivery function (the main run
// loop in the app, a test queue in tests).
//
// Threads: every public method may be called from any thread. The redirect hook of a
// request runs on the I/O thread; completion, progress and redirect reports run wherever
// `Deliver` puts them. Nothing here blocks on the network.

#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::net {

using Deliver = std::function<void(std::function<void()>)>;

struct HttpHandlers {
    // Called once, when the request has ended (success, failure or cancellation).
    std::function<void(HttpResult)> completion;
    // Body bytes: this step, total so far, expected total or -1.
    std::function<void(int64_t, int64_t, int64_t)> progress;
    // The head (status, headers, MIME type, expected length; no body) of the answer whose
    // body the caller gets, just before its first progress report.
    std::function<void(const HttpResponse&)> head;
    // A redirect was followed to this host.
    std::function<void(const std::string& host)> redirected;
    // Decides what replaces a redirect (I/O thread); empty: defaultRedirect.
    RedirectHook redirectHook;
};

class HttpTask {
public:
    enum class State { Running, Suspended, Completed };

    // Ends the request with the URL system's "cancelled" error (-999), also before it started.
    void cancel();
    // Stops reading the answer until `resume`; the connection stays open.
    void suspend();
    void resume();

    State state() const { return state_.load(); }
    uint64_t identifier() const { return id_; }

    struct Control;  // the client side that carries out the commands
    HttpTask(uint64_t id, std::weak_ptr<Control> control) : id_(id), control_(std::move(control)) {}

private:
    friend class HttpClient;
    uint64_t id_;
    std::weak_ptr<Control> control_;
    std::atomic<State> state_{State::Running};
};

class HttpClient {
public:
    // Delivers on the main run loop.
    HttpClient();
    explicit HttpClient(Deliver deliver);
    // Cancels what still runs (each request ends with -999) and stops the I/O thread.
    ~HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    std::shared_ptr<HttpTask> start(HttpRequest request, HttpHandlers handlers);

    // Ends every request started so far with the "cancelled" error (-999), as `cancel` does.
    void cancelAll();

    // Requests started and not yet completed.
    size_t activeCount() const;
    // Hands `work` to where this client delivers its reports.
    void deliver(std::function<void()> work) const;

    // Posts work to the main run loop: what the app's clients deliver through.
    static Deliver mainRunLoop();
    // The process-wide client of the app, delivering on the main run loop; made on first use.
    static std::shared_ptr<HttpClient> shared();

private:
    std::shared_ptr<HttpTask::Control> control_;
};

}  // namespace platform::net
