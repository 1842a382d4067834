#pragma once
// Removes credentials from a text before it is logged. Logs leave the device with the
// feedback mail, so no password, token or salt may reach them.

#include <string>
#include <string_view>

namespace tonaric {

// 1. The values of query items named u, p, t, s, password, httpbasicpassword, token or salt
//    (any case) become "***", wherever they stand; the address around them is kept as it was
//    ("...view?u=bob&v=1" gives "...view?u=***&v=1").
// 2. The user-info part of every URL ("//name:secret@host") is written "//user:pass@host".
std::string maskCredentials(std::string_view message);

}  // namespace tonaric
