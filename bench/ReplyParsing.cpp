// Parsing of large Subsonic replies into Value: a 5 MB JSON reply and a 5 MB XML reply of
// the same songs (the shape of getMusicDirectory / search3 answers).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/Xml.h"

namespace {

// Decimal megabytes, the same unit as the "MB" counters, which divide by 1e6. It is a lower bound:
// makeReply stops at the first song that reaches it and then adds the closing text.
constexpr std::size_t kTargetBytes = 5 * 1000 * 1000;

// One field table feeds both formats, so song i carries the same values in JSON and in XML.
// Integer division groups the songs, 12 to an album and 120 to an artist: i = 130 gives album 10,
// artist 1 and track 11 (130 % 12 + 1).
std::string song(int i, bool json) {
    std::string id = std::to_string(100000 + i);
    std::string n = std::to_string(i);
    struct Field {
        const char* key;
        std::string value;
        // Matters to JSON alone, where the value then goes out without quotes; this covers the
        // booleans as well as the numbers. XML quotes every attribute.
        bool number;
    } fields[] = {
        {"id", id, false},
        {"parent", std::to_string(5000 + i / 12), false},
        {"isDir", "false", true},
        {"title", "Song number " + n + " & friends", false},
        {"album", "Album \xC3\xA4 " + std::to_string(i / 12), false},
        {"artist", "Artist " + std::to_string(i / 120), false},
        {"track", std::to_string(i % 12 + 1), true},
        {"year", "1998", true},
        {"genre", "Rock", false},
        {"coverArt", "al-" + std::to_string(5000 + i / 12), false},
        {"size", std::to_string(4000000 + i * 17), true},
        {"contentType", "audio/mpeg", false},
        {"suffix", "mp3", false},
        {"duration", std::to_string(180 + i % 120), true},
        {"bitRate", "320", true},
        {"path", "Artist/Album/" + n + " - Song.mp3", false},
        {"isVideo", "false", true},
        {"playCount", std::to_string(i % 7), true},
        {"created", "2023-11-04T10:12:55.000Z", false},
        {"albumId", std::to_string(5000 + i / 12), false},
        {"artistId", std::to_string(300 + i / 120), false},
        {"type", "music", false},
    };
    std::string out;
    if (json) {
        out += '{';
        bool first = true;
        for (const auto& f : fields) {
            if (!first) out += ',';
            first = false;
            out += '"';
            out += f.key;
            out += "\":";
            if (f.number) {
                out += f.value;
            } else {
                out += '"';
                // Written without escaping, so no value in the table may hold a quote, a backslash
                // or a control character.
                out += f.value;
                out += '"';
            }
        }
        out += '}';
    } else {
        out += "<song";
        for (const auto& f : fields) {
            out += ' ';
            out += f.key;
            out += "=\"";
            for (char c : f.value) {
                // A bare ampersand is not well-formed in an attribute. Every title has one, so the
                // XML reader meets an entity in each song. No other character is escaped here, so
                // the values must stay free of '<' and double quotes.
                if (c == '&')
                    out += "&amp;";
                else
                    out += c;
            }
            out += '"';
        }
        out += "/>";
    }
    return out;
}

std::string makeReply(bool json) {
    std::string out = json ? R"({"subsonic-response":{"status":"ok","version":"1.16.1","searchResult3":{"song":[)"
                           : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<subsonic-response xmlns=\"http://subsonic.org/restapi\" "
                             "status=\"ok\" version=\"1.16.1\"><searchResult3>";
    // The bound is on bytes, not songs: the markup around a song differs in length between the
    // formats, so the two replies end at different song counts.
    for (int i = 0; out.size() < kTargetBytes; ++i) {
        // The comma goes before each song but the first, as JSON allows none after the last.
        if (json && i > 0) out += ',';
        out += song(i, json);
        if (!json) out += '\n';
    }
    out += json ? "]}}}" : "</searchResult3></subsonic-response>";
    return out;
}

void BM_ParseJsonReply(benchmark::State& state) {
    const std::string reply = makeReply(true);
    std::size_t songs = 0;
    for (auto _ : state) {
        // The value lives inside the loop body, so freeing the parsed tree is timed along with
        // building it.
        platform::Value v = platform::parseJson(reply);
        songs = v["subsonic-response"]["searchResult3"]["song"].size();
        benchmark::DoNotOptimize(v);
    }
    // Without this check a parse that yields nothing would pass for a very fast one.
    if (songs == 0) state.SkipWithError("reply did not parse");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
    state.counters["songs"] = static_cast<double>(songs);
    state.counters["MB"] = static_cast<double>(reply.size()) / 1e6;
}

void BM_ParseXmlReply(benchmark::State& state) {
    const std::string reply = makeReply(false);
    std::size_t songs = 0;
    for (auto _ : state) {
        platform::Value v = platform::parseXmlDictionary(reply);
        songs = v["subsonic-response"]["searchResult3"]["song"].size();
        benchmark::DoNotOptimize(v);
    }
    if (songs == 0) state.SkipWithError("reply did not parse");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
    state.counters["songs"] = static_cast<double>(songs);
    state.counters["MB"] = static_cast<double>(reply.size()) / 1e6;
}

// What a reply goes through before the XML reader: the clean-up of illegal characters.
void BM_CleanAndParseXmlReply(benchmark::State& state) {
    const std::string reply = makeReply(false);
    for (auto _ : state) {
        // The input is the one BM_ParseXmlReply uses, so the difference between the two times is
        // the cost of the clean-up.
        auto cleaned = platform::cleanXmlReply(reply);
        platform::Value v = platform::parseXmlDictionary(*cleaned);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}

}  // namespace

BENCHMARK(BM_ParseJsonReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseXmlReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanAndParseXmlReply)->Unit(benchmark::kMillisecond);
// This expands to main(), so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
