#pragma once
// The mail composer: a sheet showing a prepared mail (recipients, subject, body and the names
// of its attachments) with Cancel and Save. A Linux machine has no mail account the app can
// use, so Save writes the mail as an RFC 5322 multipart message (".eml") into the outbox
// folder of the app's data folder, where a mail program can pick it up; mail can be "sent"
// exactly when that folder is writable. The delegate hears how the sheet ended and dismisses it.
//
// Threads: main thread only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

enum class MailComposeResult : int { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

struct MailAttachment {
    std::string data;
    std::string mimeType;
    std::string fileName;
};

struct MailMessage {
    std::vector<std::string> toRecipients;
    std::string subject;
    std::string body;
    bool bodyIsHtml = false;
    std::vector<MailAttachment> attachments;
};

// The message as RFC 5322 text with CRLF line ends: the headers (non-ASCII subjects as
// encoded words), then a multipart/mixed body of the text part and one base64 part per
// attachment, named in its Content-Disposition. `boundary` must not occur in the parts (a
// random one does not, as everything in them is base64).
std::string rfc5322Text(const MailMessage& message, const std::string& from, Date date, const std::string& boundary);

class MailComposeViewController;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result,
                                                const std::optional<Error>& error) = 0;
};

class MailComposeViewController : public ViewController {
public:
    TONARIC_UI_CLASS("MailComposeViewController", ViewController)
    static constexpr const char* kOutboxFolderName = "Outbox";

    // "<data folder>/Outbox".
    static std::filesystem::path outboxFolder();
    // Whether the outbox folder exists (made when missing) and can be written.
    static bool canSendMail();

    void setToRecipients(std::vector<std::string> recipients) { message_.toRecipients = std::move(recipients); }
    void setSubject(std::string subject) { message_.subject = std::move(subject); }
    void setMessageBody(std::string body, bool isHtml) {
        message_.body = std::move(body);
        message_.bodyIsHtml = isHtml;
    }
    void addAttachmentData(std::string data, std::string mimeType, std::string fileName) {
        message_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
    }
    const MailMessage& message() const { return message_; }
    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The two buttons' actions: each tells the delegate once.
    void cancel();
    void save();
    // Where Save wrote the mail.
    const std::optional<std::filesystem::path>& savedPath() const { return savedPath_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    // Takes the colours of the view's interface style again: for a style changed while the
    // sheet shows.
    void applyInterfaceStyle();

private:
    void finish(MailComposeResult result, const std::optional<Error>& error);

    MailMessage message_;
    std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
    std::optional<std::filesystem::path> savedPath_;
    bool finished_ = false;
};

}  // namespace platform::ui
