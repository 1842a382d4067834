#pragma once
// Whether a server's answer to a track download is the track. Servers label audio
// inconsistently: WavPack and Musepack files come with types of unrelated file formats, WebM
// as video. An answer is taken as audio when its type says audio or generic binary data, or
// when its first bytes are those of a format the player decodes; an error reply of a Subsonic
// server is JSON or XML and never starts like one.
//
// Threads: any.

#include <string>
#include <string_view>

namespace tonaric {

// "audio/*", "application/ogg" and the generic binary types.
bool isAudioOrBinaryMimeType(std::string_view mimeType);
// The first bytes of a file of a format the player decodes (MPEG audio with or without an ID3
// tag, Ogg, FLAC, WavPack, Musepack, Monkey's Audio, WAV, AIFF, MP4/M4A, ADTS AAC, DSD, WebM).
bool startsLikeAudio(std::string_view bytes);
// Either of the two, reading the start of the file at `path` when the type does not decide.
bool downloadedReplyIsAudio(const std::string& mimeType, const std::string& path);

}  // namespace tonaric
