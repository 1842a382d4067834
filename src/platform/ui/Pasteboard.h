#pragma once
// The general pasteboard: the text last copied in the app. The program keeps it to itself
// (the browser page has its own clipboard).
//
// Threads: main thread only.

#include <optional>
#include <string>

namespace platform::ui {

class Pasteboard {
public:
    static Pasteboard& general();
    const std::optional<std::string>& string() const { return text_; }
    void setString(std::string text) { text_ = std::move(text); }
    void clear() { text_.reset(); }

private:
    std::optional<std::string> text_;
};

}  // namespace platform::ui
