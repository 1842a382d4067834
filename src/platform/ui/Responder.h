#pragma once
// The responder chain: a view's next responder is its view controller when it is that
// controller's view, else its superview; a controller's is its view's superview (or its
// parent or presenter); a window's is the application. Touches a view does not handle go up
// the chain, and so does the search for a first responder's owner.
//
// Threads: main thread only.

#include <string>

#include "platform/ui/KitObject.h"
#include "platform/ui/Touch.h"

namespace platform::ui {

class Responder : public KitObject {
public:
    TONARIC_UI_CLASS("Responder", KitObject)

    virtual Responder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    // Makes this the window's first responder (resigning the current one); false when it
    // cannot become one or is not in a window.
    virtual bool becomeFirstResponder() { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool resignFirstResponder() { return true; }
    virtual bool isFirstResponder() const { return false; }

    // Typing reaches the first responder through these (text fields, search bars).
    virtual void insertText(const std::string& text) {}
    virtual void deleteBackward() {}
    virtual bool hasText() const { return false; }

    // Touch handling; the default passes the touches to the next responder.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    // The first responder on the chain (this one included) that is of the class, or null.
    Responder* findNextResponderOfClass(std::string_view className);
};

}  // namespace platform::ui
