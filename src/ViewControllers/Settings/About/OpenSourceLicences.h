#pragma once
// The open-source libraries this build links (and the fonts it draws with), each with the
// licence text its Debian package ships; the list is written when the tree is configured.
//
// Threads: any; the list is constant.

#include <string_view>
#include <vector>

namespace tonaric {

struct OpenSourceLicence {
    std::string_view name;
    std::string_view package;
    std::string_view text;
};

const std::vector<OpenSourceLicence>& openSourceLicences();

}  // namespace tonaric
