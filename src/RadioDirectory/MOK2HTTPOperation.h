#pragma once
// MOK2HTTPOperation: one GET of a URL through an HTTP client, as an asynchronous operation.
// Starting it sends the request; the operation ends when its handler calls `finish` (or at
// once without a handler). Cancelling it cancels the request, and its error becomes
// MOK2ErrorDomain 0x13370001; an operation cancelled before it started finishes without
// sending anything and its handler never runs.
//
// The answer is kept for the completions: `response` (status, headers) and `resultData`
// (the body) beside the result dictionary. Only transport failures and what the client
// refuses (a status outside 2xx, see HttpRequest) end in `error`; the body of a refused
// answer is still kept.
//
// Threads: create, start and cancel anywhere. The handler and the chained completions run
// where the client delivers (the web session's background queue for `sharedSession`). A
// started operation keeps itself alive until its request has ended.

#include "RadioDirectory/MOK2Operation.h"
#include "platform/net/HttpClient.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tonaric {

class MOK2HTTPOperation : public MOK2Operation {
public:
    using Body = std::shared_ptr<const std::string>;
    using Finish = std::function<void()>;
    // (body or nothing, the answer's head or nothing, the error or nothing, finish): the
    // handler must call `finish` to end the operation.
    using Handler = std::function<void(const Body&, const std::optional<platform::net::HttpResponse>&,
                                       const std::optional<platform::Error>&, Finish)>;

    // The process-wide client of the web look-ups: it delivers on a background queue, so
    // large answers are parsed off the main thread.
    static std::shared_ptr<platform::net::HttpClient> sharedSession();

    // A GET of `url` through `session` (the shared session when empty).
    static std::shared_ptr<MOK2HTTPOperation> create(std::shared_ptr<platform::net::HttpClient> session,
                                                     std::string url, Handler handler,
                                                     platform::net::TlsTrust trust = {});
    MOK2HTTPOperation(std::shared_ptr<platform::net::HttpClient> session, std::string url, Handler handler,
                      platform::net::TlsTrust trust);

    const char* className() const override { return "MOK2HTTPOperation"; }
    bool isAsynchronous() const override { return true; }
    void cancel() override;

    const std::string& url() const { return request_.url; }
    std::optional<platform::net::HttpResponse> response() const;
    Body resultData() const;

protected:
    // Subclasses that are their own handler set it here, before the operation starts.
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    void main() override;
    // The request ended: records error, body and head, then hands over to the handler.
    void completeOperationWithBlock(const Handler& handler, platform::net::HttpResult result);
    void completeOperation() { finish(); }

private:
    std::shared_ptr<platform::net::HttpClient> session_;
    platform::net::HttpRequest request_;
    Handler handler_;
    std::shared_ptr<platform::net::HttpTask> task_;  // guarded by resultMutex_
    std::optional<platform::net::HttpResponse> response_;
    Body resultData_;
};

}  // namespace tonaric
