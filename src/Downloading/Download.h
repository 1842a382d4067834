#pragma once
// One HTTP download of a URL into a file, with the bookkeeping that the download manager,
// the play-while-caching source and the download-queue screen read: lengths, progress
// samples, rates, seconds of audio per second and an estimated time of arrival.
//
// The file is written in place while it grows (unless `useTempFile`), so a player may read
// it during the transfer. A lost connection is continued with a range request when the
// server announced byte ranges; a download counts as finished only once every expected byte
// is in the file.
//
// Threads: main thread only. Every method is called there and the HTTP client delivers its
// callbacks there; the callbacks hold the download weakly. Observers of "status",
// "progressContentLength", "expectedContentLength" and "expectedContentDuration" are called
// on the main thread; the "status" notification comes after onCompletion/onFailure ran.

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/Url.h"
#include "platform/net/HttpClient.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonaric {

enum class DownloadStatus : int32_t {
    Unknown = 0,
    Pending = 1,
    Paused = 2,
    Active = 3,
    Cancelled = 4,
    Failed = 5,
    Finished = 6,
};

enum class DownloadFailureReason : int32_t {
    None = 0,
    UnexpectedMimeType = 1,
    Empty = 2,
    Cancelled = 3,
};

struct ProgressSample {
    int64_t byteCount = 0;
    platform::Date timestamp;
    static ProgressSample newWithByteCount(int64_t count);
};

class Download : public platform::Observable {
public:
    using Callback = std::function<void(const std::shared_ptr<Download>&)>;
    static constexpr size_t kMaxProgressSamples = 26;
    // Range resumes in a row that may bring no data before a lost connection ends it.
    static constexpr uint64_t kMaxResumesWithoutData = 5;
    // A server error (HTTP 5xx) is often passing (a server busy with the same file): the
    // transfer is tried once more after this delay before the download fails.
    static constexpr double kServerErrorRetryDelaySeconds = 1.0;

    // A Pending download. `client`: the HTTP client to use; none: the app's shared one.
    static std::shared_ptr<Download> create(std::string destFilename, platform::Url url,
                                            std::optional<platform::Url> headUrl = std::nullopt,
                                            std::shared_ptr<platform::net::HttpClient> client = nullptr);
    ~Download() override;

    void start();
    void pause();
    void resume();
    void cancel();

    DownloadStatus status() const { return status_; }
    void setStatus(DownloadStatus status);

    // Whether the download is still Finished after the empty and MIME-type checks.
    bool didFinishWithContentAndMimeType(const std::vector<std::string>& acceptableMimeTypes);
    // The same with the content judged by the caller (its type and the file), for answers
    // whose type alone does not say what they are.
    bool didFinishWithAcceptableContent(const std::function<bool(const Download&)>& acceptable);
    void failDownloadIfFinishedEmpty();
    void failDownloadIfFinishedWithUnexpectedMimeType(const std::vector<std::string>& acceptableMimeTypes);
    // Whether the MIME type is one of the list: an entry ending in "/" takes every type that
    // begins with it ("audio/"), any other entry only itself.
    static bool isAcceptableMimeType(const std::string& mimeType, const std::vector<std::string>& acceptableMimeTypes);
    const std::string& MIMEType() const { return mimeType_; }

    bool isFailedOrCancelled() const {
        return status_ == DownloadStatus::Cancelled || status_ == DownloadStatus::Failed;
    }
    bool hasFinishedSuccessfully() const { return status_ == DownloadStatus::Finished; }

    // Measures.
    double duration() const;
    double bytesPerSecAvg() const;
    double bytesPerSecNow() const;
    std::optional<platform::Date> eta() const;
    std::optional<platform::Date> etaAvg() const;
    double secondsUntilDone() const;
    double secondsUntilDoneAvg() const;
    float completionPercentage() const;
    double incomingSecondsPerSecondNow() const;
    double incomingSecondsPerSecondAvg() const;
    // Seconds since bytes last arrived (since the start while none has); 0 unless Active.
    double secondsWithoutData() const;

    // Fields.
    bool useTempFile() const { return useTempFile_; }
    void setUseTempFile(bool v) { useTempFile_ = v; }
    // The server's own certificate, pinned; the chain and host name are checked otherwise.
    const platform::net::TlsTrust& serverTrust() const { return trust_; }
    void setServerTrust(platform::net::TlsTrust trust) { trust_ = std::move(trust); }
    bool throttlable() const { return throttlable_; }
    void setThrottlable(bool v) { throttlable_ = v; }
    bool acceptRanges() const { return acceptRanges_; }
    void setAcceptRanges(bool v) { acceptRanges_ = v; }
    DownloadFailureReason failureReason() const { return failureReason_; }
    void setFailureReason(DownloadFailureReason r) { failureReason_ = r; }
    int32_t priority() const { return priority_; }
    void setPriority(int32_t p) { priority_ = p; }
    platform::Date created() const { return created_; }
    const std::string& destFilename() const { return destFilename_; }
    const platform::Url& url() const { return url_; }
    const std::optional<platform::Url>& headUrl() const { return headUrl_; }
    int64_t expectedContentLength() const { return expectedContentLength_; }
    void setExpectedContentLength(int64_t v);
    int64_t progressContentLength() const { return progressContentLength_; }
    void setProgressContentLength(int64_t v);
    double expectedContentDuration() const { return expectedContentDuration_; }
    void setExpectedContentDuration(double v);
    const std::optional<platform::Error>& error() const { return error_; }
    void setOnCompletion(Callback c) { onCompletion_ = std::move(c); }
    void setOnFailure(Callback c) { onFailure_ = std::move(c); }
    platform::Date starttime() const { return starttime_; }
    platform::Date endtime() const { return endtime_; }
    const std::string& key() const { return key_; }
    void setKey(std::string k) { key_ = std::move(k); }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& filenameDuringDownload() const { return filenameDuringDownload_; }
    const std::deque<ProgressSample>& progressData() const { return progressData_; }
    uint64_t resumeCount() const { return resumeCount_; }

    // Records a progress sample (the first one needs a count > 0).
    void registerProgress(int64_t byteCount);

    // "<Download 0x...: URL, status text, pri=N>", the URL without credentials.
    std::string description() const;
    static std::string statusText(DownloadStatus status, int64_t progress, int64_t expected);

    std::any valueForKey(std::string_view key) const override;

private:
    Download(std::string destFilename, platform::Url url, std::optional<platform::Url> headUrl,
             std::shared_ptr<platform::net::HttpClient> client);

    platform::net::HttpRequest makeRequest(const std::string& method) const;
    void startGet();
    void onHead(uint64_t generation, const platform::net::HttpResponse& head);
    void onGetProgress(uint64_t generation, int64_t total, int64_t expected);
    void onGetDone(uint64_t generation, platform::net::HttpResult result);
    void internalResumeDownload();
    void onResumeProgress(uint64_t generation, int64_t total);
    void onResumeDone(uint64_t generation, platform::net::HttpResult result);
    void connectionLost(const platform::Error& error);
    // Whether a failed transfer gets its one more try after a server error; starts it if so.
    bool retryAfterServerError(const platform::Error& error);
    void bodyEnded();
    void internalFinalizeSuccessfullDownload();
    void internalFinalizeDownloadWithError(const platform::Error& error);
    void takeDurationFrom(const platform::net::HttpResponse& response);
    void dropRequests();
    std::string loggableUrl() const;

    std::shared_ptr<platform::net::HttpClient> client_;
    bool useTempFile_ = true;
    platform::net::TlsTrust trust_;
    bool throttlable_ = false;
    bool acceptRanges_ = false;
    DownloadStatus status_ = DownloadStatus::Pending;
    DownloadFailureReason failureReason_ = DownloadFailureReason::None;
    int32_t priority_ = 0;
    platform::Date created_;
    std::string destFilename_;
    platform::Url url_;
    std::optional<platform::Url> headUrl_;
    int64_t expectedContentLength_ = -1;
    int64_t progressContentLength_ = 0;
    double expectedContentDuration_ = 0;
    std::optional<platform::Error> error_;
    Callback onCompletion_, onFailure_;
    platform::Date starttime_ = platform::Date::distantFuture();
    platform::Date endtime_ = platform::Date::distantFuture();
    std::string key_;
    std::string name_;
    std::shared_ptr<platform::net::HttpTask> downloadRequest_, headRequest_;
    std::string filenameDuringDownload_;
    std::deque<ProgressSample> progressData_;
    uint64_t resumeCount_ = 0;
    bool serverErrorRetried_ = false;
    std::string mimeType_;
    // Requests of an earlier generation (replaced, cancelled, restarted) are ignored when
    // their answers arrive.
    uint64_t generation_ = 0;
    // Size of the destination file when the running range request began.
    int64_t resumeOffset_ = 0;
    // Head of the running request's answer, once it arrived: each progress step looks at it
    // so the measures in seconds of audio work while the transfer runs.
    std::optional<platform::net::HttpResponse> runningHead_;
};

}  // namespace tonaric
