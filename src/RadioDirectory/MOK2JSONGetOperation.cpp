/*
 * Adds a parsing step to the HTTP operation by installing its own handler in the constructor. When
 * the request ends, that handler stores either the parsed document or the parse error, then
 * finishes the operation.
 */
#include "RadioDirectory/MOK2JSONGetOperation.h"

#include "platform/foundation/Json.h"

namespace tonaric {

std::shared_ptr<MOK2JSONGetOperation> MOK2JSONGetOperation::newJsonOperationForURL(const std::string& url,
                                                                                   const std::string& endpointId) {
    return newJsonOperationForURL(url, endpointId, nullptr, {});
}

std::shared_ptr<MOK2JSONGetOperation> MOK2JSONGetOperation::newJsonOperationForURL(
    const std::string& url, const std::string& endpointId, std::shared_ptr<platform::net::HttpClient> session,
    platform::net::TlsTrust trust) {
    return std::make_shared<MOK2JSONGetOperation>(std::move(session), url, endpointId, std::move(trust));
}

// The base gets a null handler because the real one needs `this`. Capturing it raw avoids an
// ownership cycle, and the request's completion holds the operation while the handler runs.
MOK2JSONGetOperation::MOK2JSONGetOperation(std::shared_ptr<platform::net::HttpClient> session, const std::string& url,
                                           std::string endpointId, platform::net::TlsTrust trust)
    : MOK2HTTPOperation(std::move(session), url, nullptr, std::move(trust)), endpointId_(std::move(endpointId)) {
    setName("<MOK2JSONGetOperation: " + endpointId_ + ">");
    // The handler is the operation's own step: it holds the operation until it has parsed.
    setHandler([this](const Body& body, const std::optional<platform::net::HttpResponse>&,
                      const std::optional<platform::Error>& error, Finish finish) {
        // After a failed request nothing is parsed, so the request's own error stays in place.
        if (!error) {
            platform::Error parseError;
            platform::Value parsed = platform::parseJson(body ? std::string_view(*body) : std::string_view(), &parseError);
            if (parsed.isNone())
                setError(parseError);
            else
                addResult(std::move(parsed), endpointId_);
        }
        // Comes last, so the result or error is stored before the operation ends.
        finish();
    });
}

platform::Value MOK2JSONGetOperation::json() const {
    // Builds a separate value, because `result()` returns a temporary copy of the dictionary.
    return platform::Value(result()[endpointId_]);
}

}  // namespace tonaric
