#pragma once
// What an artist's or album's information reply (getArtistInfo2, getAlbumInfo2) leaves in its
// information record: the biography or the notes with their HTML entities decoded, and the
// identifiers, web link and pictures only when the server gives them as text.
//
// Threads: the caller's, on the queue of the record's context.

#include <optional>
#include <string>

#include "Model/objects/AlbumInfo.h"
#include "Model/objects/ArtistInfo.h"
#include "platform/foundation/Value.h"

namespace tonaric {

// The text of a reply's value, HTML entities decoded; nothing when it has none.
std::optional<std::string> decodedReplyText(const platform::Value& value);

// `info` is the reply's "artistInfo2" dictionary; the similar artists are the server ids
// joined by commas.
void fillArtistInfoFromReply(ArtistInfo& record, const platform::Value& info, const std::string& similarArtistIdCSV);
// `info` is the reply's "albumInfo" dictionary.
void fillAlbumInfoFromReply(AlbumInfo& record, const platform::Value& info);

}  // namespace tonaric
