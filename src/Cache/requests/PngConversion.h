#pragma once
// Turns a downloaded cover (JPEG or PNG) into a PNG file, written whole or not at all.
//
// Threads: any; blocks on file I/O and decoding.

#include <string>

namespace tonaric {

// Decodes `imagePath` and writes it as PNG to `pngPath` through a temporary file beside it,
// scaled down to the largest size a screen shows a cover at. False (with the reason in
// `problem`) when the input is no readable JPEG or PNG, there is not enough memory for it, or
// the output cannot be written; nothing is left at `pngPath` or beside it then.
bool convertImageFileToPng(const std::string& imagePath, const std::string& pngPath, std::string* problem = nullptr);

}  // namespace tonaric
