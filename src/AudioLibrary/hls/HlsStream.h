#pragma once
// One HLS stream: the outer channel the caller gets, an inner push stream that the core
// decodes, and a segment thread that moves the audio of segment after segment (taken out of
// the transport stream and decrypted as needed) into the inner stream, reloading a live
// playlist and carrying out seeks.
//
// Threads: the opener runs on the creating thread; the outer stream procedure on the thread
// that decodes the channel; channel functions on callers' threads; the segment thread owns the
// playlist, the segment and the inner channel's feeding, and handles seeks itself. They meet
// through atomics, the wake-up event and a mutex for the texts handed out as tags.

#include "AudioLibrary/hls/HlsPlaylist.h"
#include "AudioLibrary/hls/SegmentCipher.h"
#include "AudioLibrary/hls/TsDemux.h"
#include "AudioLibrary/tonal_addon.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tonal::hls {

// The add-on's options (answered through the core's configuration hooks).
TONAL_Bool hlsConfigHook(uint32_t option, uint32_t mode, void* value);

// A playlist body is read up to this size; a longer one is refused.
constexpr size_t kMaxPlaylistBytes = 4u << 20;

class HlsStream {
public:
    static TONAL_Handle open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags);
    ~HlsStream();
    HlsStream(const HlsStream&) = delete;
    HlsStream& operator=(const HlsStream&) = delete;

    static const TONAL_ChannelFunctions kFunctions;

private:
    explicit HlsStream(const TONAL_AddonFunctions& svc);

    // set-up
    bool openPlaylist(TONAL_File file);
    bool openBareTs(TONAL_File file);
    bool createInner();
    bool createChannels(TONAL_File file, uint32_t flags);
    void startThread();

    // requests
    TONAL_File openResource(const std::string& name, bool segment, bool ranged, uint64_t offset, uint64_t length);
    // The whole body of a file (closed afterwards unless told otherwise); false past the limit.
    bool readBody(TONAL_File file, std::string& out);
    bool fetchPlaylist(const std::string& url, Lines& out);

    // segments
    bool openSegment(bool skip);
    void closeSegment();
    bool applyKey(const std::string& line);
    void restartCipher();
    bool probeTransportStream();
    uint32_t readPlain(uint8_t* buf, uint32_t length);
    uint32_t readDemuxed(uint8_t* buf, uint32_t length, bool& broken);
    bool segmentEnded();
    uint32_t readSegments(uint8_t* buf, uint32_t length);
    uint32_t deliver(const uint8_t* buf, uint32_t n);
    void reload();
    int feed();
    void handleSeek(uint64_t target, uint32_t mode);
    bool resetInner();

    // the thread and its waits
    void threadBody();
    bool stopped() const;
    void signal();
    void waitSignal();
    // Sleeps on the library's clock (the virtual one in tests), returning early when stopped.
    void sleepLibrary(double seconds);

    void fireSegmentSyncs();
    void setTag(std::string& tag, std::string value);

    static uint32_t outerProc(TONAL_Handle, void* buffer, uint32_t length, void* self);
    static void innerClose(void* self);
    static uint64_t innerLength(void* self);
    static uint32_t innerRead(void* buffer, uint32_t length, void* self);

    static void freeInst(void* self);
    static uint64_t getLength(void* self, uint32_t mode);
    static const char* getTags(void* self, uint32_t type);
    static uint64_t getFilePosition(void* self, uint32_t mode);
    static void getInfo(void* self, TONAL_ChannelInfo* info);
    static TONAL_Bool canSetPosition(void* self, uint64_t pos, uint32_t mode);
    static uint64_t setPosition(void* self, uint64_t pos, uint32_t mode);
    static TONAL_Handle setSync(void* self, uint32_t type, uint64_t param, TONAL_SyncProc proc, void* user);
    static void removeSync(void* self, TONAL_Handle sync);
    static TONAL_Bool canResume(void* self);
    static TONAL_Bool attribute(void* self, uint32_t attrib, float* value, TONAL_Bool set);

    const TONAL_AddonFunctions& svc_;
    uint32_t callerFlags_ = 0;
    bool bareTs_ = false;
    std::string playlistUrl_, firstUrl_, firstOrigin_;
    std::string extraHeaders_, cookie_;
    Lines lines_;
    size_t cursor_ = 0;
    int64_t firstSeq_ = 0;
    std::atomic<int64_t> seq_{0};
    std::atomic<bool> ended_{false};
    std::atomic<bool> cursorExhausted_{false};
    double duration_ = 0;

    std::atomic<TONAL_File> segment_{nullptr};  // written by the segment thread only
    bool segmentLocal_ = false;    // the segment is a local file
    bool plainReadEmpty_ = false;  // the segment's last read (without a cipher) gave nothing
    std::unique_ptr<TsDemux> demux_;
    std::unique_ptr<SegmentCipher> cipher_;
    std::optional<std::array<uint8_t, 16>> explicitIv_;
    std::string lastKeyLine_;

    std::atomic<TONAL_Handle> inner_{0};
    TONAL_ChannelInfo innerInfo_{};
    std::atomic<TONAL_Handle> outer_{0};
    std::vector<uint8_t> carry_;  // read for the inner channel but not yet taken by it
    uint64_t innerSize_ = 0;
    uint64_t prebufferTarget_ = 0;
    std::atomic<uint64_t> prebufferMissing_{0};
    std::atomic<uint64_t> length_{0};
    std::atomic<uint64_t> decodePos_{0};
    std::atomic<uint64_t> pendingSeek_{0};  // position + 1
    std::atomic<uint32_t> seekMode_{0};
    std::atomic<uint64_t> seekSerial_{0};

    std::thread thread_;
    // Held while the segment thread decides to end and while a seek decides whether the thread
    // must be started again, so that a seek never lands between the two and is left unhandled.
    std::mutex threadEndMutex_;
    bool threadEnded_ = true;  // the segment thread has ended or will without looking again
    std::mutex eventMutex_;
    std::condition_variable eventCv_;
    bool signalled_ = false;
    std::atomic<bool> stop_{false};     // the thread has ended or the inner file was closed
    std::atomic<bool> freeing_{false};  // the channel is being freed

    TONAL_DownloadProc downloadProc_ = nullptr;
    void* downloadUser_ = nullptr;
    std::vector<uint8_t> kept_;  // delivered before the outer channel existed
    bool downloadTags_ = false;

    std::mutex tagMutex_;
    std::string extinf_, streamInf_, dateTime_, headersTag_;
    std::string tagCopy_;

    std::mutex syncMutex_;
    std::vector<TONAL_Handle> syncs_;
};

}  // namespace tonal::hls
