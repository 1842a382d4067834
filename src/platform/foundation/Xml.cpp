#include "platform/foundation/Xml.h"

#include <expat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/foundation/Utf8.h"

namespace platform {

namespace {

constexpr std::size_t kMaxXmlDepth = 512;

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

std::string_view trimXmlSpace(std::string_view s) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// A repeated name turns the entry into an array; later occurrences append to it. Only
// repetition makes arrays here, so an array entry always came from an earlier repeat.
void addChild(Dictionary& parent, const std::string& name, Value child) {
    Value* existing = parent.find(name);
    if (existing == nullptr) {
        parent.appendUnchecked(name, std::move(child));
    } else if (Array* a = existing->isArray() ? existing->mutableArray() : nullptr) {
        a->push_back(std::move(child));
    } else {
        Array pair;
        pair.reserve(2);
        pair.push_back(std::move(*existing));
        pair.push_back(std::move(child));
        *existing = Value(std::move(pair));
    }
}

class Builder {
public:
    Builder(XML_Parser p, const XmlElementFilter* filter) : parser_(p), filter_(filter) {}

    static void XMLCALL start(void* self, const XML_Char* name, const XML_Char** attrs) {
        static_cast<Builder*>(self)->onStart(name, attrs);
    }
    static void XMLCALL end(void* self, const XML_Char*) { static_cast<Builder*>(self)->onEnd(); }
    static void XMLCALL chars(void* self, const XML_Char* s, int len) {
        auto* b = static_cast<Builder*>(self);
        if (b->depth_ > 0) b->frames_[b->depth_ - 1].text.append(s, static_cast<std::size_t>(len));
    }
    static void XMLCALL entityDecl(void* self, const XML_Char*, int, const XML_Char*, int,
                                   const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*) {
        // Entity declarations are how entity-expansion attacks start; replies never need them.
        static_cast<Builder*>(self)->refuse("entity declarations are not accepted");
    }

    void refuse(const char* why) {
        if (refused_) return;
        refused_ = true;
        refusal_ = why;
        XML_StopParser(parser_, XML_FALSE);
    }
    const std::string& refusal() const { return refusal_; }

    Value result() { return Value(std::move(root_)); }
    bool refused() const { return refused_; }

private:
    struct Frame {
        std::string name;
        Dictionary dict;
        std::string text;
        bool hasStructure = false;  // attributes or children
    };

    // Frames stay allocated between siblings so their scratch dictionaries and text buffers
    // keep their capacity; each finished element is allocated once, at its exact size.
    void onStart(const XML_Char* name, const XML_Char** attrs) {
        // Values are freed recursively: absurd nesting must not overflow the stack.
        if (depth_ >= kMaxXmlDepth) {
            refuse("nesting deeper than 512 levels");
            return;
        }
        if (depth_ > 0) frames_[depth_ - 1].hasStructure = true;
        if (depth_ == frames_.size()) frames_.emplace_back();
        Frame& f = frames_[depth_++];
        f.name.assign(name);
        f.text.clear();
        f.hasStructure = false;
        for (const XML_Char** a = attrs; a[0] != nullptr; a += 2) {
            f.hasStructure = true;
            f.dict.set(a[0], Value(std::string_view(a[1])));
        }
    }

    void onEnd() {
        if (refused_) return;
        Frame& f = frames_[--depth_];
        std::string_view text = trimXmlSpace(f.text);
        Value element;
        if (f.hasStructure) {
            if (!text.empty()) f.dict.set("text", Value(text));
            element = Value(f.dict.extractCompact());
        } else {
            element = Value(text);
            f.dict.clear();
        }
        if (filtered(f.name) && !filter_->keep(element)) return;
        addChild(depth_ == 0 ? root_ : frames_[depth_ - 1].dict, f.name, std::move(element));
    }

    // Whether the element ending now (its ancestors still open below depth_) is at the
    // filter's place.
    bool filtered(const std::string& name) const {
        if (filter_ == nullptr || filter_->path.size() != depth_ + 1 || filter_->path.back() != name) return false;
        for (std::size_t i = 0; i < depth_; ++i)
            if (frames_[i].name != filter_->path[i]) return false;
        return true;
    }

    XML_Parser parser_;
    const XmlElementFilter* filter_;
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    Dictionary root_;
    bool refused_ = false;
    std::string refusal_;
};

bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Every `from` becomes `to`, left to right without overlaps, within the text itself: `to` is
// never longer, so what is written never passes what is still to be read.
void replaceAllInPlace(std::string& s, std::string_view from, std::string_view to) {
    char* data = s.data();
    std::size_t write = 0, pos = 0;
    for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        std::memmove(data + write, data + pos, hit - pos);
        write += hit - pos;
        std::memcpy(data + write, to.data(), to.size());
        write += to.size();
    }
    if (pos == 0) return;
    std::memmove(data + write, data + pos, s.size() - pos);
    s.resize(write + (s.size() - pos));
}

}  // namespace

Value parseXmlDictionary(std::string_view xml, Error* error) { return parseXmlDictionary(xml, error, XmlElementFilter{}); }

Value parseXmlDictionary(std::string_view xml, Error* error, const XmlElementFilter& filter) {
    ParserPtr parser(XML_ParserCreate("UTF-8"));
    if (!parser) {
        if (error) *error = Error(kXmlErrorDomain, XML_ERROR_NO_MEMORY);
        return Value();
    }
    Builder builder(parser.get(), filter.keep ? &filter : nullptr);
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), &Builder::start, &Builder::end);
    XML_SetCharacterDataHandler(parser.get(), &Builder::chars);
    XML_SetEntityDeclHandler(parser.get(), &Builder::entityDecl);

    // Fed in slices: expat copies what it is given into its own buffer, and a small buffer
    // stays in the cache (it also takes only an int length).
    constexpr std::size_t kSlice = 64 * 1024;
    bool ok = true;
    std::size_t off = 0;
    do {
        std::size_t n = std::min(kSlice, xml.size() - off);
        bool last = off + n == xml.size();
        ok = XML_Parse(parser.get(), xml.data() + off, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) ==
             XML_STATUS_OK;
        off += n;
    } while (ok && off < xml.size());

    if (!ok || builder.refused()) {
        if (error) {
            XML_Error code = XML_GetErrorCode(parser.get());
            std::string message = builder.refused() ? builder.refusal() : XML_ErrorString(code);
            Value info = Value::dictionary(
                {{"message", message},
                 {"line", static_cast<std::int64_t>(XML_GetCurrentLineNumber(parser.get()))},
                 {"column", static_cast<std::int64_t>(XML_GetCurrentColumnNumber(parser.get()))}});
            *error = Error(kXmlErrorDomain, builder.refused() ? XML_ERROR_ABORTED : code,
                           std::make_shared<const Value>(std::move(info)));
        }
        return Value();
    }
    return builder.result();
}

std::optional<std::string> cleanXmlReply(std::string_view bytes) {
    std::string out(bytes);
    if (!cleanXmlReplyInPlace(out)) return std::nullopt;
    return out;
}

bool cleanXmlReplyInPlace(std::string& bytes) {
    std::size_t write = 0, i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x80) {  // the common case, byte by byte
            bytes[write++] = static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t start = i;
        char32_t cp;
        if (!utf8::next(bytes, i, cp)) return false;
        if (isXmlChar(cp)) {
            for (std::size_t k = start; k < i; ++k) bytes[write++] = bytes[k];
        } else {
            bytes[write++] = ';';
        }
    }
    bytes.resize(write);
    replaceAllInPlace(bytes, "\"\n", "\"");
    replaceAllInPlace(bytes, "\"\xEF\xBB\xBF", "\"");
    return true;
}

}  // namespace platform
