/*
 * Fetches one URL into a file and reports how it went. start() can probe the size with HEAD, then
 * startGet() streams the body into filenameDuringDownload_. bodyEnded() judges whether all bytes
 * came, and connectionLost() may continue the file with a range request. Status changes pass
 * through setStatus(), which runs the callbacks and notifies observers. generation_ ties callbacks
 * to their request: starting, resuming or dropping raises it, and late callbacks with an older
 * number are ignored. Progress samples feed the rates and time estimates.
 */
#include "Downloading/Download.h"

#include "Downloading/DownloadFiles.h"
#include "Logging/Log.h"
#include "Logging/LogMasking.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"
#include "platform/net/Url.h"
#include "platform/net/UrlError.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace tonaric {

namespace fs = std::filesystem;
using platform::Date;
using platform::Error;
using namespace platform::net;

namespace {
constexpr const char* kDownloadTag = "download";

Error badServerResponse() { return urlError(urlerror::kBadServerResponse); }

}  // namespace

ProgressSample ProgressSample::newWithByteCount(int64_t count) { return ProgressSample{count, Date::now()}; }

// Objects must be owned by a shared_ptr, because start(), the resume code and setStatus() call
// shared_from_this().
std::shared_ptr<Download> Download::create(std::string destFilename, platform::Url url,
                                           std::optional<platform::Url> headUrl,
                                           std::shared_ptr<HttpClient> client) {
    return std::shared_ptr<Download>(
        new Download(std::move(destFilename), std::move(url), std::move(headUrl), std::move(client)));
}

Download::Download(std::string destFilename, platform::Url url, std::optional<platform::Url> headUrl,
                   std::shared_ptr<HttpClient> client)
    : client_(client ? std::move(client) : HttpClient::shared()),
      created_(Date::now()),
      destFilename_(std::move(destFilename)),
      url_(std::move(url)),
      headUrl_(std::move(headUrl)) {
    if (destFilename_.empty()) TN_LOG(kDownloadTag, kLogError, "[E] Invalid (empty) destination filename/path");
}

// Request handlers hold the download only weakly, so it can be destroyed while a transfer is
// running; that transfer is cancelled here.
Download::~Download() { dropRequests(); }

std::string Download::loggableUrl() const { return maskCredentials(urlWithoutUserInfo(url_.absoluteString())); }

HttpRequest Download::makeRequest(const std::string& method) const {
    HttpRequest r;
    r.method = method;
    // Credentials travel in our own header only, never in the address curl might log.
    r.url = urlWithoutUserInfo(url_.absoluteString());
    // Asks for an unencoded body, so that the announced length can be compared with the bytes
    // written in bodyEnded() and a range can start at the file's size.
    r.setHeader("Accept-Encoding", "Identity");
    // The header is set only when the URL has both user and password. They are percent-decoded
    // first because a URL holds them escaped: the user a%40b has to be sent as a@b.
    auto user = url_.user();
    auto password = url_.password();
    if (user && password) {
        r.setHeader("Authorization", basicAuthorization(percentDecode(std::string(*user)),
                                                        percentDecode(std::string(*password))));
    }
    r.trust = trust_;
    return r;
}

void Download::dropRequests() {
    // The generation is raised before the cancels, so a completion that cancel() might set off at
    // once is already out of date and changes nothing. It also voids a server error retry that is
    // still waiting.
    ++generation_;
    runningHead_.reset();
    if (headRequest_) headRequest_->cancel();
    if (downloadRequest_) downloadRequest_->cancel();
    headRequest_.reset();
    downloadRequest_.reset();
}

void Download::start() {
    // A running or ended download is not started again; a paused one starts over from the
    // beginning, whereas resume() continues it.
    if (status_ != DownloadStatus::Unknown && status_ != DownloadStatus::Pending &&
        status_ != DownloadStatus::Paused) {
        return;
    }
    dropRequests();
    setExpectedContentLength(-1);
    setProgressContentLength(0);
    progressData_.clear();
    resumeCount_ = 0;
    serverErrorRetried_ = false;
    starttime_ = Date::now();
    filenameDuringDownload_ = destFilename_;
    // The temporary name is random but keeps the destination's extension, so song.mp3 is written
    // under a name ending in .mp3.
    if (useTempFile_) {
        filenameDuringDownload_ = (fs::temp_directory_path() / (platform::uuidString() +
                                                                fs::path(destFilename_).extension().string()))
                                      .string();
    }
    if (filenameDuringDownload_.empty())
        TN_LOG(kDownloadTag, kLogError, "[E] Invalid (empty) destination temporary filename/path");

    TN_LOG(kDownloadTag, kLogDebug, "Download starting: %s", loggableUrl().c_str());
    // Active must be set before a request goes out, because startGet() returns at once in a status
    // other than Active or Paused.
    setStatus(DownloadStatus::Active);
    if (headUrl_) {
        TN_LOG(kDownloadTag, kLogDebug, "Probing size of stream with %s",
               maskCredentials(urlWithoutUserInfo(headUrl_->absoluteString())).c_str());
        HttpRequest head = makeRequest("HEAD");
        head.url = urlWithoutUserInfo(headUrl_->absoluteString());
        std::weak_ptr<Download> weak = std::static_pointer_cast<Download>(shared_from_this());
        uint64_t generation = generation_;
        HttpHandlers handlers;
        handlers.completion = [weak, generation](HttpResult result) {
            auto self = weak.lock();
            if (!self || generation != self->generation_) return;
            self->headRequest_.reset();
            if (result.ok()) {
                if (const std::string* length = result.response.header("Content-Length")) {
                    try {
                        self->setExpectedContentLength(std::stoll(*length));
                    } catch (...) {
                    }
                }
                // Resuming depends on this answer: connectionLost() asks for the remaining bytes
                // only when acceptRanges_ is set.
                if (const std::string* ranges = result.response.header("Accept-Ranges"))
                    self->acceptRanges_ = *ranges == "bytes";
                self->takeDurationFrom(result.response);
            } else {
                TN_LOG(kDownloadTag, kLogError, "[E] HEAD: %s", result.error->description().c_str());
            }
            // The probe only adds knowledge, so the GET follows even when it failed; the length
            // can still come from the GET itself.
            self->startGet();
        };
        headRequest_ = client_->start(std::move(head), std::move(handlers));
    } else {
        startGet();
    }
    TN_LOG(kDownloadTag, kLogDebug, "Download started: %s", loggableUrl().c_str());
}

void Download::startGet() {
    // A pause during the probe finds no GET to suspend and only sets the status. The request is
    // then made here and suspended at once, so that resume() has something to wake.
    if (status_ != DownloadStatus::Active && status_ != DownloadStatus::Paused) return;
    HttpRequest get = makeRequest("GET");
    get.downloadPath = filenameDuringDownload_;
    get.appendToFile = false;
    std::weak_ptr<Download> weak = std::static_pointer_cast<Download>(shared_from_this());
    uint64_t generation = generation_;
    HttpHandlers handlers;
    handlers.head = [weak, generation](const HttpResponse& head) {
        if (auto self = weak.lock()) self->onHead(generation, head);
    };
    handlers.progress = [weak, generation](int64_t, int64_t total, int64_t expected) {
        if (auto self = weak.lock()) self->onGetProgress(generation, total, expected);
    };
    handlers.completion = [weak, generation](HttpResult result) {
        if (auto self = weak.lock()) self->onGetDone(generation, std::move(result));
    };
    downloadRequest_ = client_->start(std::move(get), std::move(handlers));
    if (status_ == DownloadStatus::Paused) downloadRequest_->suspend();
}

void Download::onHead(uint64_t generation, const HttpResponse& head) {
    if (generation != generation_) return;
    runningHead_ = head;
}

void Download::onGetProgress(uint64_t generation, int64_t total, int64_t expected) {
    if (generation != generation_) return;
    setProgressContentLength(total);
    if (expected >= 0) setExpectedContentLength(expected);
    registerProgress(total);
    if (runningHead_) takeDurationFrom(*runningHead_);
}

void Download::onGetDone(uint64_t generation, HttpResult result) {
    if (generation != generation_) return;
    downloadRequest_.reset();
    runningHead_.reset();
    mimeType_ = result.response.mimeType;
    takeDurationFrom(result.response);
    if (result.ok()) {
        // A length already known is not replaced at the end, so that bodyEnded() can compare the
        // bytes received with what was promised.
        if (expectedContentLength_ < 0 && result.response.expectedLength >= 0)
            setExpectedContentLength(result.response.expectedLength);
        setProgressContentLength(result.response.receivedLength);
        bodyEnded();
    } else if (result.error->code == urlerror::kNetworkConnectionLost) {
        setProgressContentLength(std::max(progressContentLength_, result.response.receivedLength));
        connectionLost(*result.error);
    } else if (!retryAfterServerError(*result.error)) {
        internalFinalizeDownloadWithError(*result.error);
    }
}

// Grants one more try for each start(), and only for statuses 500 to 599: a 503 is tried again, a
// 404 is not. True means the retry is scheduled; on false the caller ends the download with the
// error.
bool Download::retryAfterServerError(const Error& error) {
    if (serverErrorRetried_ || !error.is(platform::net::kResponseDecodingErrorDomain, urlerror::kBadServerResponse) ||
        !error.userInfo)
        return false;
    const auto status = (*error.userInfo)["statusCode"].getInteger().value_or(0);
    if (status < 500 || status > 599) return false;
    serverErrorRetried_ = true;
    TN_LOG(kDownloadTag, kLogInfo, "Server error %lld; trying once more in %.0f s: %s", static_cast<long long>(status),
           kServerErrorRetryDelaySeconds, loggableUrl().c_str());
    // The new number marks the waiting time. cancel() and a new start() raise it again through
    // dropRequests(), so the delayed block finds itself out of date. A pause does not raise it;
    // startGet() then makes the request and suspends it.
    const uint64_t generation = ++generation_;
    std::weak_ptr<Download> weak = std::static_pointer_cast<Download>(shared_from_this());
    platform::DispatchQueue::main().after(platform::seconds(kServerErrorRetryDelaySeconds), [weak, generation] {
        auto self = weak.lock();
        if (!self || generation != self->generation_) return;  // cancelled or restarted meanwhile
        self->setProgressContentLength(0);
        self->startGet();
    });
    return true;
}

// A transfer that ended without an error may still be short (a server that closes early
// with a length we learned from the probe): only all the bytes make a finished download.
void Download::bodyEnded() {
    // With 1000 bytes expected, 800 received count as a lost connection and may be resumed, 1200
    // end in a bad response error, and 1000 finish. Without a known length, the end of the
    // transfer is taken as the end of the file.
    if (expectedContentLength_ >= 0 && progressContentLength_ < expectedContentLength_) {
        connectionLost(urlError(urlerror::kNetworkConnectionLost));
    } else if (expectedContentLength_ >= 0 && progressContentLength_ > expectedContentLength_) {
        internalFinalizeDownloadWithError(badServerResponse());
    } else {
        internalFinalizeSuccessfullDownload();
    }
}

void Download::connectionLost(const Error& error) {
    // resumeCount_ counts resumes in a row that brought no data, since the resume's progress
    // handler sets it back to 0. A long download may therefore resume often, while a server that
    // sends nothing uses up the limit.
    if (acceptRanges_ && resumeCount_ < kMaxResumesWithoutData) {
        internalResumeDownload();
        return;
    }
    internalFinalizeDownloadWithError(error);
}

void Download::internalResumeDownload() {
    ++resumeCount_;
    ++generation_;
    runningHead_.reset();
    // The offset comes from the file and not from progressContentLength_, since the range must
    // follow the bytes really on disk: with 4096 bytes there, the header asks for bytes=4096-.
    resumeOffset_ = static_cast<int64_t>(fileSizeOrZero(filenameDuringDownload_));
    HttpRequest get = makeRequest("GET");
    std::string range = "bytes=" + std::to_string(resumeOffset_) + "-";
    get.setHeader("Range", range);
    // The answer goes into the file as it arrives, so that a reader of the growing file (the
    // player) gets the bytes at once: after our bytes when it continues them (a 206 from our
    // offset), over them when the server sends everything again (a 200); the HTTP client
    // refuses any other answer before it writes.
    get.downloadPath = filenameDuringDownload_;
    get.continueFileAt = resumeOffset_;
    std::weak_ptr<Download> weak = std::static_pointer_cast<Download>(shared_from_this());
    uint64_t generation = generation_;
    HttpHandlers handlers;
    handlers.head = [weak, generation](const HttpResponse& head) {
        if (auto self = weak.lock()) self->onHead(generation, head);
    };
    handlers.progress = [weak, generation](int64_t step, int64_t total, int64_t) {
        auto self = weak.lock();
        if (!self || generation != self->generation_) return;
        self->onResumeProgress(generation, total);
        // Only new bytes reset the count; if a call with a step of 0 did so too, fruitless resumes
        // could go on without limit.
        if (step > 0 && self->resumeCount_ != 0) {
            TN_LOG(kDownloadTag, kLogInfo, "Resetting resume count, because data received");
            self->resumeCount_ = 0;
        }
    };
    handlers.completion = [weak, generation](HttpResult result) {
        if (auto self = weak.lock()) self->onResumeDone(generation, std::move(result));
    };
    TN_LOG(kDownloadTag, kLogInfo, "Download restarting: %s of %s", range.c_str(), loggableUrl().c_str());
    downloadRequest_ = client_->start(std::move(get), std::move(handlers));
    if (status_ == DownloadStatus::Paused) downloadRequest_->suspend();
    TN_LOG(kDownloadTag, kLogInfo, "Download restarted: %s", loggableUrl().c_str());
}

void Download::onResumeProgress(uint64_t generation, int64_t total) {
    if (generation != generation_) return;
    // The destination's size: after our bytes, or from its start when everything came again.
    const bool fromStart = runningHead_ && runningHead_->status == 200;
    // total counts this answer alone. Resumed at 4096 with 500 bytes received, a 206 gives 4596,
    // and a 200, which rewrites the file, gives 500.
    setProgressContentLength((fromStart ? 0 : resumeOffset_) + total);
    registerProgress(progressContentLength_);
    if (runningHead_) takeDurationFrom(*runningHead_);
}

void Download::onResumeDone(uint64_t generation, HttpResult result) {
    if (generation != generation_) return;
    downloadRequest_.reset();
    runningHead_.reset();
    const HttpResponse& response = result.response;
    if (!response.mimeType.empty()) mimeType_ = response.mimeType;
    takeDurationFrom(response);
    // The server ignored the range and sent everything again: the file started over.
    if (response.status == 200 && response.expectedLength >= 0) setExpectedContentLength(response.expectedLength);
    // The file's size is the count that fits both cases, the continued file and the rewritten one.
    setProgressContentLength(static_cast<int64_t>(fileSizeOrZero(filenameDuringDownload_)));
    if (response.status == 206 && !result.ok() &&
        result.error->is(platform::net::kResponseDecodingErrorDomain, urlerror::kBadServerResponse)) {
        TN_LOG(kDownloadTag, kLogError, "[E] Range answer does not continue the file at %lld: %s",
               static_cast<long long>(resumeOffset_), loggableUrl().c_str());
        return internalFinalizeDownloadWithError(badServerResponse());
    }
    if (result.ok()) {
        bodyEnded();
    } else if (result.error->code == urlerror::kNetworkConnectionLost) {
        connectionLost(*result.error);
    } else {
        internalFinalizeDownloadWithError(*result.error);
    }
}

void Download::takeDurationFrom(const HttpResponse& response) {
    // The first positive duration is kept. The method runs on each progress call, and this exit
    // keeps observers from being notified again each time.
    if (expectedContentDuration_ > 0) return;
    const std::string* value = response.header("X-Content-Duration");
    if (!value) return;
    try {
        double seconds = std::stod(*value);
        if (seconds > 0) setExpectedContentDuration(seconds);
    } catch (...) {
    }
}

void Download::internalFinalizeSuccessfullDownload() {
    // The temporary file takes the destination's place only after a complete transfer, so no
    // half-written download stands there meanwhile. An older file at the destination is removed
    // just before the move.
    if (useTempFile_ && filenameDuringDownload_ != destFilename_) {
        std::error_code ec;
        fs::remove(destFilename_, ec);
        if (!moveFile(filenameDuringDownload_, destFilename_, &ec)) {
            TN_LOG(kDownloadTag, kLogError, "[E] Error moving file into final destination: %s", destFilename_.c_str());
            removeFileQuietly(filenameDuringDownload_);
            error_ = Error("NSCocoaErrorDomain", ec.value());
            setStatus(DownloadStatus::Failed);
            return;
        }
    }
    setStatus(DownloadStatus::Finished);
    TN_LOG(kDownloadTag, kLogDebug, "Download finished: %s => %s", loggableUrl().c_str(),
           fs::path(filenameDuringDownload_).filename().string().c_str());
}

void Download::internalFinalizeDownloadWithError(const Error& error) {
    TN_LOG(kDownloadTag, kLogInfo, "Download failed: status=%d, %s (url = %s)", static_cast<int>(status_),
           error.description().c_str(), loggableUrl().c_str());
    // Stored before the status changes, because setStatus() calls onFailure_ at once and the
    // callback may read the error.
    error_ = error;
    setStatus(DownloadStatus::Failed);
}

void Download::pause() {
    if (status_ != DownloadStatus::Active) return;
    if (downloadRequest_) downloadRequest_->suspend();
    setStatus(DownloadStatus::Paused);
}

void Download::resume() {
    if (status_ != DownloadStatus::Paused) return;
    if (downloadRequest_) downloadRequest_->resume();
    setStatus(DownloadStatus::Active);
}

void Download::cancel() {
    if (status_ != DownloadStatus::Pending && status_ != DownloadStatus::Paused &&
        status_ != DownloadStatus::Active) {
        return;
    }
    // The transfer is called off before setStatus() removes its temporary file and runs the
    // failure callback.
    dropRequests();
    setStatus(DownloadStatus::Cancelled);
}

void Download::setStatus(DownloadStatus status) {
    if (status == status_) return;
    // Terminal states stay terminal, so each failure callback runs once; only the content
    // checks turn a finished download into a failed one.
    if (status_ == DownloadStatus::Cancelled || status_ == DownloadStatus::Failed) return;
    if (status_ == DownloadStatus::Finished && status != DownloadStatus::Failed) return;
    // Keeps the object alive to the end of the method: a callback may release the owner's last
    // reference, and didChangeValueForKey() still runs afterwards.
    auto self = std::static_pointer_cast<Download>(shared_from_this());
    status_ = status;
    switch (status) {
        case DownloadStatus::Finished:
            endtime_ = Date::now();
            // The owner can call the content checks from this callback. If they set Failed,
            // onFailure_ runs nested inside it, and observers are notified for each of the two
            // changes.
            if (onCompletion_) onCompletion_(self);
            break;
        case DownloadStatus::Failed:
            endtime_ = Date::now();
            dropRequests();
            // Only a temporary file is removed; one written straight to its destination is left
            // there.
            if (useTempFile_ && filenameDuringDownload_ != destFilename_) removeFileQuietly(filenameDuringDownload_);
            if (onFailure_) onFailure_(self);
            break;
        case DownloadStatus::Cancelled:
            if (failureReason_ == DownloadFailureReason::None) failureReason_ = DownloadFailureReason::Cancelled;
            endtime_ = Date::now();
            if (useTempFile_ && filenameDuringDownload_ != destFilename_) removeFileQuietly(filenameDuringDownload_);
            if (onFailure_) onFailure_(self);
            break;
        default:
            break;
    }
    didChangeValueForKey("status");
}

bool Download::didFinishWithContentAndMimeType(const std::vector<std::string>& acceptableMimeTypes) {
    // Emptiness is checked first, so an empty answer of the wrong type is reported as Empty: the
    // second check then sees a status other than Finished and does nothing.
    failDownloadIfFinishedEmpty();
    failDownloadIfFinishedWithUnexpectedMimeType(acceptableMimeTypes);
    return status_ == DownloadStatus::Finished;
}

bool Download::didFinishWithAcceptableContent(const std::function<bool(const Download&)>& acceptable) {
    failDownloadIfFinishedEmpty();
    if (status_ == DownloadStatus::Finished && !acceptable(*this)) {
        failureReason_ = DownloadFailureReason::UnexpectedMimeType;
        setStatus(DownloadStatus::Failed);
    }
    return status_ == DownloadStatus::Finished;
}

void Download::failDownloadIfFinishedEmpty() {
    if (status_ != DownloadStatus::Finished || progressContentLength_ > 0) return;
    // The reason must be in place before setStatus() runs onFailure_; the other content checks
    // keep the same order.
    failureReason_ = DownloadFailureReason::Empty;
    setStatus(DownloadStatus::Failed);
}

// An entry ending in a slash accepts a whole family: audio/ matches audio/mpeg, while the entry
// audio/mpeg matches only itself. Case matters, and an empty list accepts nothing.
bool Download::isAcceptableMimeType(const std::string& mimeType, const std::vector<std::string>& acceptableMimeTypes) {
    for (const auto& entry : acceptableMimeTypes) {
        if (!entry.empty() && entry.back() == '/') {
            if (mimeType.rfind(entry, 0) == 0) return true;
        } else if (entry == mimeType) {
            return true;
        }
    }
    return false;
}

void Download::failDownloadIfFinishedWithUnexpectedMimeType(const std::vector<std::string>& acceptableMimeTypes) {
    if (status_ != DownloadStatus::Finished || isAcceptableMimeType(mimeType_, acceptableMimeTypes)) return;
    failureReason_ = DownloadFailureReason::UnexpectedMimeType;
    setStatus(DownloadStatus::Failed);
}

void Download::setExpectedContentLength(int64_t v) {
    if (v == expectedContentLength_) return;
    expectedContentLength_ = v;
    didChangeValueForKey("expectedContentLength");
}

void Download::setProgressContentLength(int64_t v) {
    if (v == progressContentLength_) return;
    progressContentLength_ = v;
    didChangeValueForKey("progressContentLength");
}

void Download::setExpectedContentDuration(double v) {
    expectedContentDuration_ = v;
    didChangeValueForKey("expectedContentDuration");
}

void Download::registerProgress(int64_t byteCount) {
    // Zero counts before the first data are left out, so the wait for the first byte does not
    // lower the measured rate. Once kMaxProgressSamples are held, the oldest makes room and the
    // window moves along.
    if (progressData_.empty() && byteCount <= 0) return;
    if (progressData_.size() >= kMaxProgressSamples) progressData_.pop_front();
    progressData_.push_back(ProgressSample::newWithByteCount(byteCount));
}

double Download::secondsWithoutData() const {
    if (status_ != DownloadStatus::Active) return 0;
    // The first sample of the count the download still has: samples that brought nothing new
    // do not count as data.
    Date since = starttime_;
    // Samples of 100, 200 and 200 bytes taken 1, 2 and 5 s after the start lead to second 2, so at
    // second 8 the result is 6. Without samples the time since start() counts.
    for (auto it = progressData_.rbegin(); it != progressData_.rend() && it->byteCount == progressData_.back().byteCount;
         ++it)
        since = it->timestamp;
    return std::max(0.0, Date::now().timeIntervalSince(since));
}

double Download::duration() const {
    if (status_ == DownloadStatus::Paused || status_ == DownloadStatus::Active)
        return Date::now().timeIntervalSince(starttime_);
    return endtime_.timeIntervalSince(starttime_);
}

double Download::bytesPerSecAvg() const {
    double d = duration();
    return d > 0 ? static_cast<double>(progressContentLength_) / d : 0;
}

// Measures over the kept samples, not the whole download: from 1000 to 5000 bytes in 2 s gives
// 2000 bytes per second. Fewer than two samples, or no time between them, give 0.
double Download::bytesPerSecNow() const {
    if (progressData_.size() < 2) return 0;
    const auto& oldest = progressData_.front();
    const auto& newest = progressData_.back();
    double interval = newest.timestamp.timeIntervalSince(oldest.timestamp);
    return interval > 0 ? static_cast<double>(newest.byteCount - oldest.byteCount) / interval : 0;
}

namespace {
// No value means the length is unknown; distantFuture means bytes are missing and none are
// arriving. With 10000 expected, 4000 received and 2000 per second, the result is 3 s from now.
// When all bytes are there it is the end time, or now while that is still distantFuture.
std::optional<Date> etaWithRate(int64_t expected, int64_t received, Date endtime, double rate) {
    if (expected < 0) return std::nullopt;
    if (received >= expected) return endtime == Date::distantFuture() ? Date::now() : endtime;
    if (rate <= 0) return Date::distantFuture();
    return Date::now().addingSeconds(static_cast<double>(expected - received) / rate);
}
double secondsUntil(std::optional<Date> eta) {
    // Without an estimate the largest double is returned, so a comparison puts this download
    // furthest from done.
    return eta ? eta->timeIntervalSince(Date::now()) : std::numeric_limits<double>::max();
}
}  // namespace

std::optional<Date> Download::eta() const {
    return etaWithRate(expectedContentLength_, progressContentLength_, endtime_, bytesPerSecNow());
}
std::optional<Date> Download::etaAvg() const {
    return etaWithRate(expectedContentLength_, progressContentLength_, endtime_, bytesPerSecAvg());
}
double Download::secondsUntilDone() const { return secondsUntil(eta()); }
double Download::secondsUntilDoneAvg() const { return secondsUntil(etaAvg()); }

// Returns a fraction, not a percentage: 250 of 1000 bytes give 0.25. A finished download gives 1
// even without a known length; in other states an unknown or zero length gives 0, which also
// avoids dividing by it.
float Download::completionPercentage() const {
    if (status_ == DownloadStatus::Finished) return 1.0f;
    if (expectedContentLength_ < 1) return 0.0f;
    return static_cast<float>(static_cast<double>(progressContentLength_) /
                              static_cast<double>(expectedContentLength_));
}

// Tells how many seconds of content arrive per second of real time, or -1 without a known length.
// For 200 s of content in 4000000 bytes, 40000 bytes per second give 2; below 1, playback uses
// content faster than it arrives.
double Download::incomingSecondsPerSecondNow() const {
    if (expectedContentLength_ < 1) return -1;
    return expectedContentDuration_ * bytesPerSecNow() / static_cast<double>(expectedContentLength_);
}

double Download::incomingSecondsPerSecondAvg() const {
    if (expectedContentLength_ < 1) return -1;
    return expectedContentDuration_ * bytesPerSecAvg() / static_cast<double>(expectedContentLength_);
}

std::string Download::statusText(DownloadStatus status, int64_t progress, int64_t expected) {
    const char* format = nullptr;
    switch (status) {
        case DownloadStatus::Pending: return "Pending";
        case DownloadStatus::Paused: format = "Paused, %lld of %lld downloaded"; break;
        case DownloadStatus::Active: format = "Active, %lld of %lld downloaded"; break;
        case DownloadStatus::Cancelled: format = "Cancelled, %lld of %lld downloaded"; break;
        case DownloadStatus::Failed: format = "Failed, %lld of %lld downloaded"; break;
        case DownloadStatus::Finished: format = "Finished, %lld of %lld downloaded"; break;
        default: return "Unknown";
    }
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<long long>(progress), static_cast<long long>(expected));
    return text;
}

std::string Download::description() const {
    char head[64];
    std::snprintf(head, sizeof head, "<Download %p: ", static_cast<const void*>(this));
    return head + loggableUrl() + ", " + statusText(status_, progressContentLength_, expectedContentLength_) +
           ", pri=" + std::to_string(priority_) + ">";
}

std::any Download::valueForKey(std::string_view key) const {
    // The keys match those the setters pass to didChangeValueForKey(). std::any_cast succeeds only
    // for the exact type stored, so changing a field's type breaks readers that cast to the old
    // one.
    if (key == "status") return status_;
    if (key == "progressContentLength") return progressContentLength_;
    if (key == "expectedContentLength") return expectedContentLength_;
    if (key == "expectedContentDuration") return expectedContentDuration_;
    return Observable::valueForKey(key);
}

}  // namespace tonaric
