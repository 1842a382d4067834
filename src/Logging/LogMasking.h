#pragma once
// Removes credentials from a text before it is logged. Logs leave the device with the
// feedback mail, so no password, token or salt may reach them.

#include <string>
#include <string_view>

namespace tonaric {

// 1. Query items named u, p, t, s, password, httpbasicpassword, token or salt (any case) are
//    removed together with the "?" or "&" before them and the "&" after them, wherever they
//    stand, the last item of a query included ("...view?u=bob&v=1" gives "...viewv=1").
// 2. The user-info part of every URL ("//name:secret@host") is written "//user:pass@host".
std::string maskCredentials(std::string_view message);

}  // namespace tonaric
