#pragma once
// A font of the system family at a point size, regular or bold, upright or oblique. The system
// family is DejaVu Sans, the same files on every Debian 12 machine, so text measures alike
// everywhere.

#include <cstddef>
#include <functional>
#include <string>

namespace platform::graphics {

struct LineMetrics {
    double ascender = 0;   // above the baseline
    double descender = 0;  // below the baseline, positive
    double lineHeight = 0;
};

class Font {
public:
    enum class Weight { Regular, Bold };

    Font() = default;
    static Font systemFont(double pointSize) { return Font(pointSize, Weight::Regular); }
    static Font boldSystemFont(double pointSize) { return Font(pointSize, Weight::Bold); }

    double pointSize() const { return size_; }
    Weight weight() const { return weight_; }
    bool isBold() const { return weight_ == Weight::Bold; }
    bool isItalic() const { return italic_; }
    Font withSize(double pointSize) const { return Font(pointSize, weight_, italic_); }
    Font withBold(bool bold) const { return Font(size_, bold ? Weight::Bold : Weight::Regular, italic_); }
    Font withItalic(bool italic) const { return Font(size_, weight_, italic); }

    // Metrics from the shared text measurer.
    LineMetrics metrics() const;
    double lineHeight() const { return metrics().lineHeight; }
    double ascender() const { return metrics().ascender; }
    double descender() const { return metrics().descender; }

    // "DejaVuSans 17", "DejaVuSans-Bold 17", "DejaVuSans-Oblique 17" or "DejaVuSans-BoldOblique 17".
    std::string description() const;
    std::string familyName() const { return "DejaVu Sans"; }
    std::string fontName() const {
        if (italic_) return isBold() ? "DejaVuSans-BoldOblique" : "DejaVuSans-Oblique";
        return isBold() ? "DejaVuSans-Bold" : "DejaVuSans";
    }

    friend bool operator==(const Font&, const Font&) = default;

private:
    Font(double size, Weight weight, bool italic = false) : size_(size), weight_(weight), italic_(italic) {}
    double size_ = 17;
    Weight weight_ = Weight::Regular;
    bool italic_ = false;
};

}  // namespace platform::graphics

template <>
struct std::hash<platform::graphics::Font> {
    std::size_t operator()(const platform::graphics::Font& f) const noexcept {
        return std::hash<double>()(f.pointSize()) * 31 + (f.isBold() ? 1 : 0) + (f.isItalic() ? 2 : 0);
    }
};
