// fake-subsonic: the tests' fake Subsonic server as a program of its own, for the browser
// tests whose library the real peer server cannot hold (several music folders, fifty years of
// albums). It serves a generated library on 127.0.0.1, prints "url=<address>" on its first
// line once it answers, and runs until its standard input closes or it is told to stop
// (SIGTERM, SIGINT).
//
//   fake-subsonic [--folders N] [--artists N] [--albums N] [--songs-per-album N]
//                 [--song-seconds N] [--user NAME] [--password WORD] [--view NAME=FILE]...
//                 [--cover FILE]
//
// --view answers the view NAME (such as "getAlbumInfo2") with the JSON members in FILE, for
// every id asked, in place of what the generated library says of it. --cover answers every
// cover asked for, at any size, with the picture in FILE (image/png when it starts as a PNG
// does, else image/jpeg); without it a cover is not found.
//
// Album i has the year 1970 + i % 50 and lies in music folder i % N ("Folder 0" ...); every
// song streams as a short tone.

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/WavFile.h"

using testsupport::FakeSubsonicLibrary;
using testsupport::FakeSubsonicServer;

namespace {

int usage(const std::string& why) {
    std::fprintf(stderr,
                 "fake-subsonic: %s\nusage: fake-subsonic [--folders N] [--artists N] [--albums N] [--songs-per-album N] "
                 "[--song-seconds N] [--user NAME] [--password WORD] [--view NAME=FILE]... [--cover FILE]\n",
                 why.c_str());
    return 2;
}

bool number(const char* text, int minimum, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < minimum || v > 100000) return false;
    out = static_cast<int>(v);
    return true;
}

std::string tone(int seconds) {
    const std::uint32_t rate = 8000, frames = rate * static_cast<std::uint32_t>(seconds);
    std::vector<std::int16_t> samples(2 * static_cast<std::size_t>(frames));
    for (std::uint32_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(4000 * std::sin(2 * M_PI * 440.0 * i / rate));
    return testsupport::pcm16Wav(samples, 2, rate);
}

bool readWhole(const std::string& file, std::string& out, std::string& why) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        why = "cannot read " + file + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

// A scripted view: its name and the JSON members of its answer, read from a file.
bool scriptedView(const std::string& spec, std::pair<std::string, std::string>& out, std::string& why) {
    const auto equals = spec.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == spec.size()) {
        why = "--view takes NAME=FILE, not " + spec;
        return false;
    }
    std::string members;
    if (!readWhole(spec.substr(equals + 1), members, why)) return false;
    out = {spec.substr(0, equals), std::move(members)};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    FakeSubsonicServer::Options server;
    std::vector<std::pair<std::string, std::string>> views;
    std::optional<std::string> cover;
    FakeSubsonicLibrary::Options library{.musicFolders = 3, .artists = 10, .albums = 50, .songsPerAlbum = 2, .songSeconds = 2};
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) return usage("missing the value of " + flag);
        const char* value = argv[++i];
        bool ok = true;
        if (flag == "--folders") ok = number(value, 1, library.musicFolders);
        else if (flag == "--artists") ok = number(value, 1, library.artists);
        else if (flag == "--albums") ok = number(value, 0, library.albums);
        else if (flag == "--songs-per-album") ok = number(value, 0, library.songsPerAlbum);
        else if (flag == "--song-seconds") ok = number(value, 1, library.songSeconds);
        else if (flag == "--user") server.user = value;
        else if (flag == "--password") server.password = value;
        else if (flag == "--cover") {
            std::string why;
            if (!readWhole(value, cover.emplace(), why)) return usage(why);
        }
        else if (flag == "--view") {
            std::string why;
            if (!scriptedView(value, views.emplace_back(), why)) return usage(why);
        }
        else return usage("unknown option " + flag);
        if (!ok) return usage("not a usable number for " + flag + ": " + value);
    }

    // The stop signals are taken by sigwait below: blocked before the server's threads start,
    // which inherit the mask.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    FakeSubsonicServer fake(server);
    FakeSubsonicLibrary generated(fake, library);
    fake.setView("ping", "");
    fake.setView("getLicense", "\"license\":{\"valid\":true}");
    fake.setView("getUser", "\"user\":{\"username\":\"" + server.user +
                                "\",\"adminRole\":true,\"streamRole\":true,\"jukeboxRole\":false,\"downloadRole\":true,"
                                "\"scrobblingEnabled\":false}");
    fake.setView("getScanStatus", "\"scanStatus\":{\"scanning\":false,\"count\":" +
                                      std::to_string(library.albums * library.songsPerAlbum) + "}");
    fake.setView("getStarred2", "\"starred2\":{}");
    for (const auto& [view, members] : views) fake.setView(view, members);
    if (cover) {
        const std::string type = cover->rfind("\x89PNG", 0) == 0 ? "image/png" : "image/jpeg";
        fake.setViewHandler("getCoverArt", [picture = *cover, type](const testsupport::FakeRequest& r) {
            return testsupport::FakeReply::ranged(r, picture, type);
        });
    }
    const std::string song = tone(library.songSeconds);
    for (int album = 0; album < library.albums; ++album)
        for (int s = 0; s < library.songsPerAlbum; ++s) fake.setMedia(FakeSubsonicLibrary::songId(album, s), song, "audio/x-wav");

    std::printf("url=%s\n", fake.address().c_str());
    std::fflush(stdout);

    // The end of standard input (the test that started us is gone) stops the server too.
    std::thread([] {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();
    int signal = 0;
    sigwait(&stops, &signal);
    std::fprintf(stderr, "fake-subsonic: stopped by signal %d after %zu requests\n", signal, fake.requests().size());
    std::_Exit(0);
}
