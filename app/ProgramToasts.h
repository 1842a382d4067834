#pragma once
// The app's toasts as banners of the UI kit (what `tonaric --ui` shows in the browser), each
// also kept for `tonaric state`; and the toast that tells the user the selected server has
// gone offline. The themed look of the banners and the connectivity sheets of the other
// server statuses are not here yet.
//
// Threads: main thread.

#include <memory>
#include <string>
#include <vector>

#include "Application/ApplicationServices.h"
#include "Application/NullServices.h"

namespace tonaric::program {

class ProgramToasts final : public ToastPresenter, public std::enable_shared_from_this<ProgramToasts> {
public:
    static constexpr const char* kOfflineText = "Server is offline.";
    static constexpr double kOfflineSeconds = 0.5;
    // The shortest time a banner stays; shorter asks get this.
    static constexpr double kMinimumSeconds = 0.5;

    // A red banner: the title (when there is one) over the subtitle, `seconds` on screen (0:
    // the kit's usual time).
    void showErrorToast(const std::string& title, const std::string& subtitle, double seconds) override;
    // A one-line banner.
    void showMessage(const std::string& text);
    // The selected server's new status (a ServerStatus). Offline shows "Server is offline.":
    // one banner at a time, or a one-line banner every time when the user chose to be offline.
    void serverStatusChanged(int status, bool forcedOffline);

    const std::vector<ToastRecord>& shown() const { return shown_; }
    bool isShowingOfflineMessage() const { return showingOfflineMessage_; }

private:
    std::vector<ToastRecord> shown_;
    bool showingOfflineMessage_ = false;
};

}  // namespace tonaric::program
