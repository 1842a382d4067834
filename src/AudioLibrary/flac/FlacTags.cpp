/*
 * Copies the metadata blocks libFLAC passes in into storage of its own and builds the C records
 * whose pointers lead into that storage. The setters fill the containers and get() returns the
 * address of a record or text, all under one mutex. Callers go on using that address after the
 * lock is released, so an entry must not move, change or go away once stored; appending to a deque
 * leaves its existing elements in place.
 */
#include "AudioLibrary/flac/FlacTags.h"

#include <cstring>

namespace tonal::flac {

namespace {

// A comment entry up to its length or its first NUL.
std::string entryText(const FLAC__StreamMetadata_VorbisComment_Entry& e) {
    if (!e.entry) return {};
    const auto* p = reinterpret_cast<const char*>(e.entry);
    // The search is bounded by the length, so the entry needs no terminator. An inner NUL has to
    // cut the text, as NUL separates the strings of the block: five bytes "A=1", NUL, "x" give
    // "A=1".
    const void* nul = std::memchr(p, 0, e.length);
    return std::string(p, nul ? static_cast<const char*>(nul) - p : e.length);
}

}  // namespace

void FlacTags::setComments(const FLAC__StreamMetadata_VorbisComment& vc) {
    std::string block;
    for (uint32_t i = 0; i < vc.num_comments; ++i) {
        block += entryText(vc.comments[i]);
        block.push_back('\0');
    }
    // The extra NUL marks the end of the list: "A=1" and "B=2" become "A=1\0B=2\0\0". All of this
    // is built before the lock, so readers wait only for the two moves.
    block.push_back('\0');
    std::string vendor = entryText(vc.vendor_string);
    std::lock_guard lk(m_);
    comments_.push_back(std::move(block));
    vendors_.push_back(std::move(vendor));
}

void FlacTags::addPicture(const FLAC__StreamMetadata_Picture& p) {
    std::lock_guard lk(m_);
    // The cap keeps the tag ranges apart: the last picture type is 0x123FE, below the first
    // application type 0x12400.
    if (pictures_.size() >= kMaxBlocks) return;
    Picture& pic = pictures_.emplace_back();
    pic.mime = p.mime_type ? p.mime_type : "";
    pic.desc = p.description ? reinterpret_cast<const char*>(p.description) : "";
    if (p.data && p.data_length) pic.data.assign(p.data, p.data + p.data_length);
    pic.rec.apic = static_cast<uint32_t>(p.type);
    // Taken only now that the strings are filled and in their final place; a short string may keep
    // its characters inside the object, so moving it would leave these pointers dangling.
    pic.rec.mime = pic.mime.c_str();
    pic.rec.desc = pic.desc.c_str();
    pic.rec.width = p.width;
    pic.rec.height = p.height;
    pic.rec.depth = p.depth;
    pic.rec.colors = p.colors;
    pic.rec.length = static_cast<uint32_t>(pic.data.size());
    pic.rec.data = pic.data.data();
}

void FlacTags::addApplication(const FLAC__StreamMetadata_Application& a, uint32_t blockLength) {
    std::lock_guard lk(m_);
    if (applications_.size() >= kMaxBlocks) return;
    Application& app = applications_.emplace_back();
    // A block of 20 bytes leaves 16 of data; one shorter than the ID gives 0 instead of wrapping
    // around.
    const uint32_t length = blockLength >= 4 ? blockLength - 4 : 0;  // the block starts with its ID
    if (a.data && length) app.data.assign(a.data, a.data + length);
    // First byte highest: 0x41 0x42 0x43 0x44 becomes 0x41424344.
    app.rec.id = uint32_t{a.id[0]} << 24 | uint32_t{a.id[1]} << 16 | uint32_t{a.id[2]} << 8 | a.id[3];
    app.rec.length = static_cast<uint32_t>(app.data.size());
    app.rec.data = app.data.data();
}

void FlacTags::setCueSheet(const FLAC__StreamMetadata_CueSheet& cs) {
    std::lock_guard lk(m_);
    // Replacing the sheet would free records whose address get() may already have given out.
    if (cue_) return;
    auto cue = std::make_unique<Cue>();
    cue->catalog.assign(cs.media_catalog_number, strnlen(cs.media_catalog_number, sizeof cs.media_catalog_number));
    cue->tracks.resize(cs.num_tracks);
    for (uint32_t t = 0; t < cs.num_tracks; ++t) {
        const FLAC__StreamMetadata_CueSheet_Track& src = cs.tracks[t];
        // The deques keep earlier strings and index lists in place while later tracks are added,
        // so the pointers stored in the track records hold.
        const std::string& isrc = cue->isrc.emplace_back(src.isrc, strnlen(src.isrc, sizeof src.isrc));
        std::vector<TONAL_FLACCueIndex>& idx = cue->indexes.emplace_back(src.num_indices);
        for (uint32_t i = 0; i < src.num_indices; ++i) idx[i] = {src.indices[i].offset, src.indices[i].number};
        TONAL_FLACCueTrack& dst = cue->tracks[t];
        dst.offset = src.offset;
        dst.number = src.number;
        dst.isrc = isrc.c_str();
        dst.type = src.type;
        dst.pre = src.pre_emphasis;
        dst.nindexes = src.num_indices;
        dst.indexes = idx.data();
    }
    cue->rec.catalog = cue->catalog.c_str();
    cue->rec.leadin = cs.lead_in;
    cue->rec.iscd = cs.is_cd ? 1 : 0;
    cue->rec.ntracks = cs.num_tracks;
    cue->rec.tracks = cue->tracks.data();
    // Published last and complete. The move passes on the pointer only; the Cue and its inner
    // pointers stay where they are.
    cue_ = std::move(cue);
}

const char* FlacTags::get(uint32_t type) const {
    std::lock_guard lk(m_);
    if (type == TONAL_TAG_OGG) return comments_.empty() ? nullptr : comments_.back().data();
    if (type == TONAL_TAG_VENDOR) return vendors_.empty() ? nullptr : vendors_.back().c_str();
    if (type == TONAL_TAG_FLAC_CUE) return cue_ ? reinterpret_cast<const char*>(&cue_->rec) : nullptr;
    // The offset from the base is the index, so 0x12003 asks for the fourth picture.
    if (type >= TONAL_TAG_FLAC_PICTURE && type < TONAL_TAG_FLAC_PICTURE + kMaxBlocks) {
        size_t i = type - TONAL_TAG_FLAC_PICTURE;
        return i < pictures_.size() ? reinterpret_cast<const char*>(&pictures_[i].rec) : nullptr;
    }
    if (type >= TONAL_TAG_FLAC_APPLICATION && type < TONAL_TAG_FLAC_APPLICATION + kMaxBlocks) {
        size_t i = type - TONAL_TAG_FLAC_APPLICATION;
        return i < applications_.size() ? reinterpret_cast<const char*>(&applications_[i].rec) : nullptr;
    }
    return nullptr;
}

}  // namespace tonal::flac
