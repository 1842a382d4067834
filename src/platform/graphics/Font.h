#pragma once
// A font of the system family at a point size, regular or bold. The system family is DejaVu
// Sans, the same file on every Debian 12 machine, so text measures alike everywhere.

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
    Font withSize(double pointSize) const { return Font(pointSize, weight_); }

    // Metrics from the shared text measurer.
    LineMetrics metrics() const;
    double lineHeight() const { return metrics().lineHeight; }
    double ascender() const { return metrics().ascender; }
    double descender() const { return metrics().descender; }

    // "DejaVuSans 17" or "DejaVuSans-Bold 17".
    std::string description() const;
    std::string familyName() const { return "DejaVu Sans"; }
    std::string fontName() const { return isBold() ? "DejaVuSans-Bold" : "DejaVuSans"; }

    friend bool operator==(const Font&, const Font&) = default;

private:
    Font(double size, Weight weight) : size_(size), weight_(weight) {}
    double size_ = 17;
    Weight weight_ = Weight::Regular;
};

}  // namespace platform::graphics

template <>
struct std::hash<platform::graphics::Font> {
    std::size_t operator()(const platform::graphics::Font& f) const noexcept {
        return std::hash<double>()(f.pointSize()) * 31 + (f.isBold() ? 1 : 0);
    }
};
