#pragma once
// The metadata blocks a FLAC channel keeps as tags: the Vorbis comments and their vendor, the
// cue sheet, and the pictures and application blocks (up to 1023 of each), as the records of
// tonal_flac.h. Pointers handed out stay valid for the channel's life: a comment block that is
// replaced (a new logical stream of a chained file) is kept, not freed.
//
// Threads: filled by the decoding thread (under the channel's lock), read by any thread.

#include "AudioLibrary/flac/tonal_flac.h"

#include <FLAC/format.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tonal::flac {

class FlacTags {
public:
    static constexpr size_t kMaxBlocks = 1023;

    void setComments(const FLAC__StreamMetadata_VorbisComment& vc);
    void addPicture(const FLAC__StreamMetadata_Picture& p);
    void addApplication(const FLAC__StreamMetadata_Application& a, uint32_t blockLength);
    void setCueSheet(const FLAC__StreamMetadata_CueSheet& cs);  // the first one stays
    // The block of a tag type, or null.
    const char* get(uint32_t type) const;

private:
    struct Picture {
        std::string mime, desc;
        std::vector<FLAC__byte> data;
        TONAL_FLACPicture rec{};
    };
    struct Application {
        std::vector<FLAC__byte> data;
        TONAL_FLACApplication rec{};
    };
    struct Cue {
        std::string catalog;
        std::deque<std::string> isrc;
        std::deque<std::vector<TONAL_FLACCueIndex>> indexes;
        std::vector<TONAL_FLACCueTrack> tracks;
        TONAL_FLACCueSheet rec{};
    };

    mutable std::mutex m_;
    std::deque<std::string> comments_;  // newest last
    std::deque<std::string> vendors_;
    std::deque<Picture> pictures_;
    std::deque<Application> applications_;
    std::unique_ptr<Cue> cue_;
};

}  // namespace tonal::flac
