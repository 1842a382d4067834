#pragma once
// Draws a display list as an SVG document, for a browser to show through an <img> element.
//
// The texts and pictures come from files another program wrote, so the document is built to
// be inert whatever they hold: texts are XML-escaped (characters XML cannot carry are
// dropped, broken UTF-8 is repaired), pictures are drawn into fresh pixels at twice their size
// in points and embedded as PNG data, and only these elements are ever written: svg, defs,
// clipPath, rect, text and image. No script, no style sheet, no link, no foreign element.
//
// Texts name DejaVu Sans and its fallback faces, the fonts the layout measured them with: a
// picture shown through <img> cannot use the page's own fonts.
//
// Threads: any; a pure function.

#include <string>

#include "platform/widgetkit/DisplayList.h"

namespace platform::widgetkit {

// The largest picture (pixels a side) that is drawn; a larger one leaves its frame empty.
inline constexpr int kMaximumSvgImageSide = 4096;
// Pixels per point of the embedded pictures.
inline constexpr double kSvgImageScale = 2;

std::string svgDocument(const DisplayList& list);

// Text as XML character data or attribute value.
std::string xmlEscaped(std::string_view text);

}  // namespace platform::widgetkit
