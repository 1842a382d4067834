/*
 * Passes touches up the responder chain: by default each phase hands the same touches and event to
 * nextResponder(). An override that doesn't call on ends the climb, and touches with no next
 * responder are dropped.
 */
#include "platform/ui/Responder.h"

namespace platform::ui {

void Responder::touchesBegan(const TouchSet& touches, const Event& event) {
    if (auto* next = nextResponder()) next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchSet& touches, const Event& event) {
    if (auto* next = nextResponder()) next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchSet& touches, const Event& event) {
    if (auto* next = nextResponder()) next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (auto* next = nextResponder()) next->touchesCancelled(touches, event);
}

Responder* Responder::findNextResponderOfClass(std::string_view className) {
    // Ends only at a match or a null nextResponder(), so the chain must not loop.
    for (Responder* r = this; r; r = r->nextResponder())
        if (r->isKindOfClass(className)) return r;
    return nullptr;
}

}  // namespace platform::ui
