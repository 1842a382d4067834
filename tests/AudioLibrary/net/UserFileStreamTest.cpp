// Buffered (system 1) and push (system 2) user-file streams, and ftp downloads from a loopback
// FTP server.
#include "AudioLibrary/TonalTest.h"
#include "support/lib/WavFile.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <chrono>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// The application's procedures over a memory file. `probeBytes` limits what reads give (the
// rest is pushed); `knownLength` says whether the length procedure tells it.
struct MemoryProcs {
    std::string data;
    // The read procedure and the push loops share this cursor. A push loop adds what the library
    // took, so the two sources follow on from each other without a gap or an overlap.
    size_t pos = 0;
    // A budget for the reads of the whole file together, not for one call: with 4096, a read gives
    // 0 once pos has reached 4096.
    size_t probeBytes = SIZE_MAX;
    bool knownLength = true;
    int closes = 0;
    // reads at or past `holdAt` wait until `go` (the test listens first)
    size_t holdAt = SIZE_MAX;
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    // The flag is set under the mutex, so a reader between testing it and going to sleep cannot
    // miss the wake-up. It is not set back, so later reads past the hold go straight through.
    void letGo() {
        std::lock_guard lk(m);
        go = true;
        cv.notify_all();
    }
    // The lambdas capture nothing and so convert to plain function pointers. They find their
    // object through the user pointer, which lets one table serve several sources; a source has to
    // outlive the stream made over it.
    static TONAL_FileProcs table() {
        TONAL_FileProcs p{};
        p.close = [](void* u) { ++static_cast<MemoryProcs*>(u)->closes; };
        p.length = [](void* u) -> uint64_t {
            auto* m = static_cast<MemoryProcs*>(u);
            // 0 stands for an unknown length, which gives the tests below a ring instead of a
            // whole-file buffer.
            return m->knownLength ? m->data.size() : 0;
        };
        p.read = [](void* buffer, uint32_t length, void* u) -> uint32_t {
            auto* m = static_cast<MemoryProcs*>(u);
            if (m->pos >= m->holdAt) {
                std::unique_lock lk(m->m);
                m->cv.wait(lk, [&] { return m->go; });
            }
            // The smallest of what was asked for, what the file still has and what the budget
            // leaves. Pushes can carry pos beyond the budget, and the inner min then keeps the
            // unsigned subtraction from wrapping: with a budget of 4096 and pos at 7096 it is 4096
            // - 4096 = 0.
            size_t n = std::min<size_t>({length, m->data.size() - m->pos, m->probeBytes - std::min(m->probeBytes, m->pos)});
            // A read that starts before the hold stops at it, so no single large read runs
            // past it to the end before the test is listening.
            if (m->pos < m->holdAt) n = std::min(n, m->holdAt - m->pos);
            std::memcpy(buffer, m->data.data() + m->pos, n);
            m->pos += n;
            return static_cast<uint32_t>(n);
        };
        // Seeking is refused, so these sources can be read just once, from front to back.
        p.seek = [](uint64_t, void*) -> TONAL_Bool { return 0; };
        return p;
    }
};

struct SyncCounter {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
    static void proc(TONAL_Handle, TONAL_Handle, uint32_t, void* u) {
        auto* s = static_cast<SyncCounter*>(u);
        std::lock_guard lk(s->m);
        ++s->count;
        s->cv.notify_all();
    }
    // The predicate looks at the count, so a sync that fired before the wait began is still seen.
    // False means that none came within 20 seconds.
    bool wait() {
        std::unique_lock lk(m);
        return cv.wait_for(lk, std::chrono::seconds(20), [&] { return count > 0; });
    }
};

class TonalUserFiles : public tonaltest::ManualDevice {};

// The caller hands its file over with the call: a refusal closes it once, whether it comes
// before the library read the file (no device, a wrong system) or after (not sound).
TEST_F(TonalUserFiles, AFileTheLibraryRefusesIsClosedOnce) {
    const TONAL_FileProcs procs = MemoryProcs::table();
    MemoryProcs junk;
    junk.data = std::string(4096, 'x');
    EXPECT_EQ(TONAL_StreamCreateFileUser(0, TONAL_STREAM_DECODE, &procs, &junk), 0u);
    EXPECT_EQ(junk.closes, 1) << "not sound";

    MemoryProcs wrongSystem;
    EXPECT_EQ(TONAL_StreamCreateFileUser(3, TONAL_STREAM_DECODE, &procs, &wrongSystem), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    EXPECT_EQ(wrongSystem.closes, 1) << "a wrong system";

    // Frees until no device is left, which the INIT error expected in the loop below depends on.
    while (TONAL_Free()) {
    }
    for (uint32_t system : {0u, 1u}) {
        MemoryProcs noDevice;
        // A well-formed WAV, so that the missing device is the one reason to refuse it.
        noDevice.data = tonaltest::sineWavFile(44100);
        EXPECT_EQ(TONAL_StreamCreateFileUser(system, TONAL_STREAM_DECODE, &procs, &noDevice), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_INIT);
        EXPECT_EQ(noDevice.closes, 1) << "no device, system " << system;
    }
}

TEST_F(TonalUserFiles, BufferedUserFilesPlayWholeOrAsARingAndCloseOnceAllDataArrived) {
    for (bool known : {true, false}) {
        SCOPED_TRACE(known ? "known length" : "unknown length");
        MemoryProcs src;
        src.data = tonaltest::sineWavFile(44100);
        src.knownLength = known;
        // The first 8192 bytes are enough to create the stream; the download then stands still
        // until letGo. Without the hold it could end before the sync is set, and the sync would
        // have nothing left to announce.
        src.holdAt = 8192;
        const TONAL_FileProcs procs = MemoryProcs::table();
        TONAL_Handle h = TONAL_StreamCreateFileUser(1, TONAL_STREAM_DECODE, &procs, &src);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info{};
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        // The block flag tells the two buffers apart: with a known length the whole file is kept,
        // without one the data passes through a ring.
        EXPECT_EQ((info.flags & TONAL_STREAM_BLOCK) != 0, !known);
        SyncCounter done;
        ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_DOWNLOAD, 0, &SyncCounter::proc, &done), 0u);
        src.letGo();
        // The samples start 44 bytes into the WAV, after its header, and a decoding stream gives
        // the samples alone.
        EXPECT_EQ(tonaltest::readDownload<std::string>(h, 5000), src.data.substr(44));
        ASSERT_TRUE(done.wait());
        EXPECT_EQ(src.closes, 1);
        EXPECT_TRUE(TONAL_StreamFree(h));
        // Freeing the stream must not close a file that was already closed when its data had all
        // arrived.
        EXPECT_EQ(src.closes, 1);
    }
}

TEST_F(TonalUserFiles, PushFilesTakeWhatFitsEndWhenToldOrFullAndRefuseMore) {
    // a whole-file buffer: the probe reads the head, the rest is pushed until the buffer is full
    MemoryProcs whole;
    whole.data = tonaltest::sineWavFile(22050);
    whole.probeBytes = 4096;
    const TONAL_FileProcs procs = MemoryProcs::table();
    TONAL_Handle h = TONAL_StreamCreateFileUser(2, TONAL_STREAM_DECODE, &procs, &whole);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    // The probe took no more than its budget, so the pushes below go on exactly where it stopped.
    ASSERT_LE(whole.pos, 4096u);
    while (whole.pos < whole.data.size()) {
        uint32_t n = TONAL_StreamPutFileData(h, whole.data.data() + whole.pos,
                                             static_cast<uint32_t>(std::min<size_t>(3000, whole.data.size() - whole.pos)));
        ASSERT_NE(n, 0xFFFFFFFFu) << TONAL_ErrorGetCode();
        // A whole-file buffer has room for everything still to come. Requiring progress also keeps
        // the loop from spinning on a push that takes nothing.
        ASSERT_GT(n, 0u);
        whole.pos += n;
    }
    EXPECT_EQ(whole.closes, 1);  // full: the end came by itself
    EXPECT_EQ(TONAL_StreamPutFileData(h, "x", 1), 0xFFFFFFFFu);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);
    EXPECT_EQ(tonaltest::readDownload<std::string>(h, 5000), whole.data.substr(44));
    TONAL_StreamFree(h);
    EXPECT_EQ(whole.closes, 1);

    // a ring: pushes stop being taken while it is full; reading makes room
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_NetBufferMs, 50));
    MemoryProcs ring;
    ring.data = tonaltest::sineWavFile(44100);
    // With the length withheld, the library cannot tell when the file is complete: it buffers in a
    // ring, sized by the 50 ms set above, and has to be told of the end.
    ring.knownLength = false;
    ring.probeBytes = 2048;
    h = TONAL_StreamCreateFileUser(2, TONAL_STREAM_DECODE, &procs, &ring);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    std::string out;
    std::vector<char> buf(2000);
    bool sawFull = false;
    while (ring.pos < ring.data.size()) {
        const uint32_t offer = static_cast<uint32_t>(std::min<size_t>(10000, ring.data.size() - ring.pos));
        uint32_t n = TONAL_StreamPutFileData(h, ring.data.data() + ring.pos, offer);
        ASSERT_NE(n, 0xFFFFFFFFu) << TONAL_ErrorGetCode();
        // The cursor moves by what was taken, not by what was offered. If 10000 bytes are offered
        // and 6000 taken, the next round offers again from the 6001st.
        ring.pos += n;
        if (n < offer) {
            sawFull = true;
            // full now: nothing more is taken until data is read
            EXPECT_EQ(TONAL_StreamPutFileData(h, ring.data.data() + ring.pos, 1), 0u);
            // Decoding up to 2000 bytes frees room in the ring for the next push. The output is
            // kept, since the ring does not hold it any longer.
            uint32_t got = TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()));
            ASSERT_NE(got, 0xFFFFFFFFu);
            out.append(buf.data(), got);
        }
    }
    EXPECT_TRUE(sawFull);
    EXPECT_EQ(TONAL_StreamPutFileData(h, nullptr, 0), 0u);  // the end
    EXPECT_EQ(ring.closes, 1);
    // What the loop drained comes first and the rest is appended, so the comparison covers the
    // stream from its first sample to its last.
    out += tonaltest::readDownload<std::string>(h, 5000);
    EXPECT_EQ(out, ring.data.substr(44));
    EXPECT_EQ(TONAL_StreamPutFileData(h, "x", 1), 0xFFFFFFFFu);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);

    // a stream that is not a push file
    whole.pos = 0;
    // With the cursor back at the start and the budget lifted, the same source now serves the
    // entire file through its read procedure.
    whole.probeBytes = SIZE_MAX;
    TONAL_Handle plain = TONAL_StreamCreateFileUser(1, TONAL_STREAM_DECODE, &procs, &whole);
    ASSERT_NE(plain, 0u);
    EXPECT_EQ(TONAL_StreamPutFileData(plain, "x", 1), 0xFFFFFFFFu);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    // the procedures' objects end with this test: their streams go first
    EXPECT_TRUE(TONAL_StreamFree(plain));
    EXPECT_TRUE(TONAL_StreamFree(h));
}

// A loopback FTP server (pyftpdlib) serving one folder anonymously.
class FtpServer {
public:
    // Binding with port 0 lets the kernel pick a free port, which getsockname reads back. The
    // socket is closed before the child starts, so that the server can listen on that port itself.
    explicit FtpServer(const std::string& folder) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::close(s);
        int out[2];
        // Without a pipe no child is started: ready() stays false and the test skips.
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 2);
            ::dup2(out[1], 1);
            ::close(out[0]);
            std::string port = std::to_string(port_);
            // the system's interpreter, which has the distribution's pyftpdlib
            const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
            ::execlp(python, python, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", port.c_str(), "-d", folder.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // ready once it says it serves
        FILE* f = ::fdopen(out[0], "r");
        char line[512];
        // The parent has closed its own write end, so the loop also ends when the child exits
        // without serving, for example with 127 after a failed exec. fgets then meets the end of
        // the file and ready_ stays false.
        while (std::fgets(line, sizeof line, f)) {
            if (std::strstr(line, "starting FTP server")) {
                ready_ = true;
                break;
            }
        }
        // The read end stays open as long as the server runs, because the server goes on logging
        // into the pipe and a write without a reader would fail.
        log_ = f;
    }
    ~FtpServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (log_) std::fclose(log_);
    }
    bool ready() const { return ready_; }
    std::string url(const std::string& name) const { return "ftp://127.0.0.1:" + std::to_string(port_) + "/" + name; }

private:
    int port_ = 0;
    // -1 means that no child was started. The destructor tests for a positive value because kill
    // with -1 would signal every process it may reach.
    pid_t pid_ = -1;
    bool ready_ = false;
    FILE* log_ = nullptr;
};

TEST_F(TonalUserFiles, FtpDownloadsInPassiveAndActiveModeWithOffsetAndSize) {
    const auto folder = std::filesystem::path(std::getenv("TONARIC_HOME")) / "ftp";
    std::filesystem::create_directories(folder);
    const std::string wav = tonaltest::sineWavFile(22050);
    const std::string junk(1000, 'j');
    std::ofstream(folder / "a.wav", std::ios::binary) << wav;
    // The WAV starts at byte 1000 here, so an offset of 1000 has to land exactly on its header for
    // the stream to open.
    std::ofstream(folder / "b.bin", std::ios::binary) << junk + wav;
    FtpServer server(folder.string());
    if (!server.ready()) GTEST_SKIP() << "python3 -m pyftpdlib is not available";
    struct Case {
        const char* name;
        uint32_t offset;
        uint32_t passive;
    };
    // Passive mode is tried with and without an offset, active mode from the start of the file.
    const Case cases[] = {{"a.wav", 0, 1}, {"b.bin", 1000, 1}, {"a.wav", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " passive " + std::to_string(c.passive));
        ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_FtpPassive, c.passive));
        TONAL_Handle h = TONAL_StreamCreateURL(server.url(c.name).c_str(), c.offset, TONAL_STREAM_DECODE, nullptr, nullptr);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        // The size counts from the offset: b.bin is 1000 bytes longer than the WAV, yet both files
        // report the WAV's size.
        EXPECT_EQ(TONAL_StreamGetFilePosition(h, 2), wav.size());
        EXPECT_EQ(tonaltest::readDownload<std::string>(h, 5000), wav.substr(44));
        TONAL_StreamFree(h);
    }
    // The server answers but has no such file, and this is reported as a file that cannot be
    // opened. The last case left active mode set, so that is the mode used here.
    EXPECT_EQ(TONAL_StreamCreateURL(server.url("missing.wav").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEOPEN);
}

}  // namespace
