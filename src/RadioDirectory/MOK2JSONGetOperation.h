#pragma once
// MOK2JSONGetOperation: a plain GET whose body is parsed as JSON. The parsed document is
// kept as `json`, in the result under the endpoint id; a body that is not JSON leaves `json`
// empty and the parse error in `error` (the raw body stays in `resultData`).
//
// Threads: as MOK2HTTPOperation.

#include "RadioDirectory/MOK2HTTPOperation.h"

namespace tonaric {

class MOK2JSONGetOperation : public MOK2HTTPOperation {
public:
    // A GET of `url` in the shared web session, named "<MOK2JSONGetOperation: endpointId>".
    static std::shared_ptr<MOK2JSONGetOperation> newJsonOperationForURL(const std::string& url,
                                                                        const std::string& endpointId);
    // The same through another client or with other trusted roots.
    static std::shared_ptr<MOK2JSONGetOperation> newJsonOperationForURL(
        const std::string& url, const std::string& endpointId, std::shared_ptr<platform::net::HttpClient> session,
        platform::net::TlsTrust trust);

    MOK2JSONGetOperation(std::shared_ptr<platform::net::HttpClient> session, const std::string& url,
                         std::string endpointId, platform::net::TlsTrust trust);

    const char* className() const override { return "MOK2JSONGetOperation"; }
    const std::string& endpointId() const { return endpointId_; }
    // The parsed body; None before the answer or when it did not parse.
    platform::Value json() const;

private:
    std::string endpointId_;
};

}  // namespace tonaric
