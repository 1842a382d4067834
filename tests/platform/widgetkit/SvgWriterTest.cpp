// The SVG writer: what another program wrote can only ever show up as text or pixels, and the
// drawing keeps its shapes, clips and pictures.
#include "platform/widgetkit/SvgWriter.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/foundation/Digest.h"
#include "platform/foundation/Xml.h"
#include "platform/graphics/ImageCodecs.h"

namespace {

using namespace platform::widgetkit;
using platform::graphics::Bitmap;
using platform::graphics::Color;
using platform::graphics::Image;
using platform::graphics::Rect;

// One headline item with a single line, so the text passed in is the only thing that differs
// between the documents built from it.
DisplayList textList(const std::string& text) {
    DisplayList list({329, 155}, 22);
    TextItem item;
    item.frame = Rect(10, 10, 200, 20);
    item.role = FontRole::Headline;
    item.font = fontForRole(FontRole::Headline);
    item.color = Color::whiteColor();
    item.lines.push_back({text, 10, 27, 100});
    list.add(item);
    return list;
}

// Every element and attribute name in the document.
std::pair<std::set<std::string>, std::set<std::string>> namesIn(const std::string& svg) {
    std::set<std::string> elements, attributes;
    // A letter must follow the opening bracket, so closing tags are passed over. Text that reached
    // the document unescaped, such as a raw script tag, would match here and show up as an
    // element.
    const std::regex tag("<([A-Za-z][A-Za-z0-9:]*)([^>]*)>");
    const std::regex attribute("([A-Za-z][A-Za-z0-9:-]*)=\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tag); it != std::sregex_iterator(); ++it) {
        elements.insert((*it)[1]);
        // The attribute search runs only inside the tag, so quotes in text content are never taken
        // for attributes. The copy needs a name because the regex iterators point into it for the
        // whole inner loop.
        const std::string rest = (*it)[2];
        for (auto a = std::sregex_iterator(rest.begin(), rest.end(), attribute); a != std::sregex_iterator(); ++a) attributes.insert((*a)[1]);
    }
    return {elements, attributes};
}

// A new element in the writer's output makes the test below fail until it is added here, which
// makes widening the set a deliberate step.
const std::set<std::string> kAllowedElements{"svg", "defs", "clipPath", "rect", "text", "image"};
// Only names are compared, not values. Event attributes such as onload are absent, so one that
// came through from text would be reported.
const std::set<std::string> kAllowedAttributes{
    "xmlns", "width", "height", "viewBox", "id", "x", "y", "rx", "ry", "fill", "fill-opacity", "stroke", "stroke-opacity",
    "stroke-width", "stroke-linecap", "stroke-linejoin", "stroke-miterlimit", "clip-path", "font-family", "font-size",
    "font-weight", "font-style", "xml:space", "preserveAspectRatio", "data-name", "href"};

TEST(SvgWriter, TextFromAnotherProgramIsTextAndTheDocumentHoldsOnlyTheAllowedElements) {
    // Holds tags, an event attribute, an ampersand, both kinds of quote and the end mark of a
    // CDATA section, which covers the characters that have a meaning in XML.
    const std::string hostile = "<svg onload=alert(1)> & \"x\" <script>x</script> <foreignObject/> ]]> '";
    const std::string svg = svgDocument(textList(hostile));
    platform::Error error;
    const platform::Value parsed = platform::parseXmlDictionary(svg, &error);
    ASSERT_TRUE(parsed.isDictionary()) << error.description() << "\n" << svg;
    // The parser gives the text back as it was written.
    EXPECT_EQ(parsed["svg"]["text"]["text"].string(), hostile);
    const auto [elements, attributes] = namesIn(svg);
    for (const auto& e : elements) EXPECT_TRUE(kAllowedElements.count(e)) << "element " << e << " in\n" << svg;
    for (const auto& a : attributes) EXPECT_TRUE(kAllowedAttributes.count(a)) << "attribute " << a << " in\n" << svg;
    // The parser check shows that the text survives; this one shows the escaped form in the
    // document itself.
    EXPECT_NE(svg.find("&lt;svg onload=alert(1)&gt; &amp; &quot;x&quot;"), std::string::npos) << svg;
}

TEST(SvgWriter, CharactersXmlCannotCarryAreDroppedAndBrokenUtf8IsRepaired) {
    // The first input is split into several literals because a hex escape takes every hex digit
    // after it, so \x01 followed directly by b would be read as one number. Each stray byte gets
    // its own replacement character, while U+FFFE and U+FFFF are well-formed UTF-8 that XML
    // forbids, so they vanish instead of being replaced.
    const struct {
        std::string in, out;
    } cases[] = {
        {std::string("a\x01" "b\x1f" "c"), "abc"},
        {"tab\tstays", "tab\tstays"},
        {std::string("broken \xff\xfe end"), "broken \xEF\xBF\xBD\xEF\xBF\xBD end"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", ""},  // U+FFFE and U+FFFF
        {"Beyoncé & Jay-Z", "Beyoncé &amp; Jay-Z"},
    };
    // Each input goes through the escaping alone and then through a whole document, which has to
    // parse even when nothing is left of the text.
    for (const auto& c : cases) {
        EXPECT_EQ(xmlEscaped(c.in), c.out) << c.in;
        const std::string svg = svgDocument(textList(c.in));
        EXPECT_TRUE(platform::parseXmlDictionary(svg).isDictionary()) << svg;
    }
}

TEST(SvgWriter, ShapesKeepTheirCornersStrokesAndClips) {
    DisplayList list({329, 155}, 22);
    const Shape outline = Shape::container(Rect(0, 0, 329, 155), {329, 155}, 22);
    list.add(ShapeItem{outline, Color::rgb255(30, 31, 36), std::nullopt, std::nullopt});
    // SVG centres a stroke on the edge, so clipping to the same outline leaves only its inner half
    // visible.
    list.add(ShapeItem{outline, std::nullopt, Stroke{Color::rgb255(255, 255, 255, 0.5), 1}, outline});
    list.add(ShapeItem{Shape::capsule(Rect(200, 100, 20, 20)), Color::rgb255(10, 132, 255), std::nullopt, std::nullopt});
    const std::string svg = svgDocument(list);
    // An opaque fill is written without an opacity attribute: 30, 31, 36 becomes #1e1f24 and
    // nothing more. The half transparent stroke below does get stroke-opacity.
    EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"329\" height=\"155\" rx=\"22\" ry=\"22\" fill=\"#1e1f24\"/>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("fill=\"none\" stroke=\"#ffffff\" stroke-opacity=\"0.5\" stroke-width=\"1\" stroke-linecap=\"butt\" "
                       "stroke-linejoin=\"miter\" stroke-miterlimit=\"10\" clip-path=\"url(#c0)\""),
              std::string::npos)
        << svg;
    // The id has to match the url(#c0) used by the stroke, or the clip would point at nothing.
    EXPECT_NE(svg.find("<clipPath id=\"c0\"><rect x=\"0\" y=\"0\" width=\"329\" height=\"155\" rx=\"22\" ry=\"22\"/></clipPath>"),
              std::string::npos);
    // A capsule's radius is half its side, here 20 / 2 = 10, which turns the square into a circle.
    EXPECT_NE(svg.find("<rect x=\"200\" y=\"100\" width=\"20\" height=\"20\" rx=\"10\" ry=\"10\" fill=\"#0a84ff\"/>"), std::string::npos);
}

TEST(SvgWriter, PicturesAreDrawnAfreshAtTwiceTheirSizeAndTintedTemplatesTakeTheirColour) {
    Bitmap pixels(8, 8);
    pixels.fill(Color::rgba(0, 0, 0, 1));  // a black template: only its shape counts
    DisplayList list({100, 100}, 22);
    list.add(ImageItem{Rect(10, 10, 20, 20), "symbol <b>", Image::withBitmap(pixels), Color::rgb255(10, 132, 255), std::nullopt});
    const std::string svg = svgDocument(list);
    // The match keeps iterators into svg, so svg has to outlive it. The name is captured up to the
    // next quote, which works only while quotes inside names are escaped.
    const std::smatch match = [&] {
        std::smatch m;
        std::regex_search(svg, m, std::regex("data-name=\"([^\"]*)\" href=\"data:image/png;base64,([^\"]+)\""));
        return m;
    }();
    // The whole match plus two groups makes 3; without a match the size is 0 and the test stops
    // before reading the groups.
    ASSERT_EQ(match.size(), 3u) << svg;
    EXPECT_EQ(match[1].str(), "symbol &lt;b&gt;");
    auto png = platform::base64Decode(match[2].str());
    ASSERT_TRUE(png);
    auto drawn = platform::graphics::decodePng(std::string(png->begin(), png->end()));
    ASSERT_TRUE(drawn);
    // The 8 pixel source is drawn for a 20 point frame at twice its size, giving 40 pixels a side.
    EXPECT_EQ(drawn->width(), 40);
    EXPECT_EQ(drawn->height(), 40);
    // The centre is well away from edges, where smoothing could blend the colour. The source is
    // black, so blue near 1 can only come from the tint.
    const Color middle = drawn->colorAt(20, 20);
    EXPECT_NEAR(middle.blue(), 1.0, 0.01);
    EXPECT_NEAR(middle.green(), 132 / 255.0, 0.01);
}

TEST(SvgWriter, AMissingOrHugePictureLeavesItsFrameEmptyAndTheDocumentWhole) {
    DisplayList list({100, 100}, 22);
    const Shape clip = Shape::roundedRectangle(Rect(10, 10, 20, 20), 8);
    list.add(ImageItem{Rect(10, 10, 20, 20), "missing", nullptr, std::nullopt, clip});
    // One pixel over the limit in width alone is enough to be refused, and a height of 2 keeps the
    // bitmap small.
    list.add(ImageItem{Rect(10, 10, 20, 20), "huge", Image::withBitmap(Bitmap(kMaximumSvgImageSide + 1, 2)), std::nullopt, clip});
    // Comes after the two pictures that aren't drawn, to show that skipping them doesn't stop
    // later items.
    list.add(ShapeItem{clip, std::nullopt, Stroke{Color::whiteColor(), 1}, clip});
    const std::string svg = svgDocument(list);
    EXPECT_EQ(svg.find("<image"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<rect x=\"10\" y=\"10\" width=\"20\" height=\"20\" rx=\"8\" ry=\"8\" fill=\"none\" stroke=\"#ffffff\""),
              std::string::npos)
        << svg;
    EXPECT_TRUE(platform::parseXmlDictionary(svg).isDictionary());
}

TEST(DisplayListShapes, TheContainerShapeStaysConcentricWithTheWidget) {
    // The radius shrinks by the distance to the widget's edge: 22 - 12 = 10 for the cover. At 30
    // points in it would be negative and stops at 0. The last frame would also get 10, but half of
    // its 10 point side caps it at 5.
    const struct {
        Rect frame;
        double radius;
    } cases[] = {
        {Rect(0, 0, 329, 155), 22},   // the widget itself
        {Rect(12, 12, 88, 88), 10},   // a cover 12 points in
        {Rect(30, 40, 20, 20), 0},    // deep inside: square corners
        {Rect(12, 12, 10, 10), 5},    // never more than half the side
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Shape::container(c.frame, {329, 155}, 22).cornerRadius, c.radius);
}

}  // namespace
