#include "Logging/LogMasking.h"

#include <array>

namespace tonaric {

namespace {

constexpr std::array<std::string_view, 8> kSecretItems = {"u", "p", "t", "s", "password",
                                                          "httpbasicpassword", "token", "salt"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Length of "name=" when a credential item's name starts at text[i], else 0.
std::size_t secretNameLength(std::string_view text, std::size_t i) {
    for (std::string_view name : kSecretItems) {
        if (i + name.size() >= text.size() || text[i + name.size()] != '=') continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) same = lower(text[i + k]) == name[k];
        if (same) return name.size() + 1;
    }
    return 0;
}

// Every credential item keeps its separator and name; its value becomes "***", so the address
// around it reads as it was sent.
std::string maskSecretValues(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const std::size_t nameLen = (c == '?' || c == '&') ? secretNameLength(text, i + 1) : 0;
        out += c;
        ++i;
        if (nameLen == 0) continue;
        out.append(text.substr(i, nameLen));
        out += "***";
        i += nameLen;
        while (i < text.size() && text[i] != '&' && text[i] != '#' && !isSpace(text[i])) ++i;
    }
    return out;
}

std::string maskUserInfo(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t slashes = text.find("//", i);
        if (slashes == std::string_view::npos) break;
        std::size_t start = slashes + 2;
        // The authority ends at the next "/", "?", "#" or white space; its last "@" ends the
        // user info (a password may hold an encoded or even a bare "@").
        std::size_t end = start;
        while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' && !isSpace(text[end]))
            ++end;
        std::size_t at = text.substr(start, end - start).rfind('@');
        out.append(text.substr(i, start - i));
        if (at != std::string_view::npos && at > 0) {
            out += "user:pass";
            i = start + at;  // continues with the "@"
        } else {
            i = start;
        }
    }
    out.append(text.substr(i));
    return out;
}

}  // namespace

std::string maskCredentials(std::string_view message) { return maskUserInfo(maskSecretValues(message)); }

}  // namespace tonaric
