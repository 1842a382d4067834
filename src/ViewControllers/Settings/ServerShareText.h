#pragma once
// What sharing servers gives: for each server its name, address, user, the certificate and
// authentication choices and a server link that the app opens again ("tonaricapp://server?...").
// Passwords (the server's, Cast's, basic authentication's) go in only when asked for.
//
// The link's values are percent-encoded, "selfsigned" and "tokenauth" are always written as
// 0 or 1, so the link reads back as the same settings.
//
// Threads: main thread (the passwords come from the secret store).

#include <string>
#include <vector>

#include "Model/objects/MediaProvider.h"

namespace tonaric {

std::string serverShareLink(MediaProvider& server, bool withPasswords);
// The lines of every server, each server closed by an empty line.
std::string serverShareText(const std::vector<MediaProvider::Ptr>& servers, bool withPasswords);

}  // namespace tonaric
