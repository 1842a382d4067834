/*
 * Shows a prepared mail on a sheet and, on Save, turns it into MIME text and writes it as one file
 * in the outbox folder. The small helpers encode header values, file names, dates and base64
 * bodies; rfc5322Text joins them into the message, and save adds sender, time and boundary before
 * writing. Both buttons end in finish, which reports one result per controller, so a second tap or
 * a call from within the delegate has no effect. loadView copies the mail into labels once, while
 * save reads the stored message again when tapped.
 */
#include "platform/ui/MailComposeViewController.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "platform/foundation/Digest.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/KitLog.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace platform::ui {

namespace {

// A plain C string, so one side of each "+" has to be a std::string already; that is why some
// literals below are wrapped before it is appended.
constexpr const char* kCrlf = "\r\n";

// True for empty text. Carriage return and line feed count as not plain, so a value with a line
// break in it gets encoded instead of starting a new header line.
bool isPlainAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// Base64 in lines of 76 characters, as MIME wants them.
std::string base64Lines(const std::string& data) {
    // Encoding comes first and cutting second, so padding appears only at the very end. 100 bytes
    // give 136 characters, hence one line of 76 and one of 60. Each line, the last too, ends in
    // CRLF, which lets a boundary follow directly; empty data gives no line at all.
    const std::string flat = base64Encode(data);
    std::string out;
    for (std::size_t i = 0; i < flat.size(); i += 76) out += flat.substr(i, 76) + kCrlf;
    return out;
}

// A header value that may hold any text: plain when it is printable ASCII, else one
// RFC 2047 encoded word per few bytes of UTF-8 (never splitting a character).
std::string headerText(const std::string& text) {
    if (isPlainAscii(text)) return text;
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // 45 bytes become exactly 60 base64 characters without padding; with the 12 characters of
        // "=?UTF-8?B?" and "?=" the word is 72 long, within the 75 that RFC 2047 allows. The loop
        // below steps back from UTF-8 continuation bytes (10xxxxxx): with 23 two-byte letters,
        // byte 45 is the second half of a letter, so the first word takes 44 bytes and the next
        // one 2.
        std::size_t end = std::min(text.size(), i + 45);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        // A line break followed by a space continues the same header, and readers drop the white
        // space between neighbouring encoded words, so the text joins up again without a gap.
        if (!out.empty()) out += std::string(kCrlf) + " ";
        out += "=?UTF-8?B?" + base64Encode(text.substr(i, end - i)) + "?=";
        i = end;
    }
    return out;
}

// A file-name parameter: quoted when it is plain, else RFC 2231's percent-encoded UTF-8.
std::string fileNameParameter(const std::string& name, const std::string& parameter) {
    // A quote or backslash would need escaping inside the quoted form, so names holding one take
    // the percent-encoded form even when they are ASCII.
    if (isPlainAscii(name) && name.find_first_of("\"\\") == std::string::npos) return parameter + "=\"" + name + "\"";
    std::string out = parameter + "*=UTF-8''";
    static const char* hex = "0123456789ABCDEF";
    // The unsigned type matters: bytes from 0x80 up would otherwise be negative, giving isalnum an
    // invalid argument and the hex table a negative index. "é.txt" comes out as %C3%A9.txt.
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Uses its own English names rather than strftime's, which follow the locale, because the mail
// format fixes them. The time is taken in UTC, which is what makes the constant +0000 right:
// second 0 gives "Thu, 01 Jan 1970 00:00:00 +0000".
std::string rfc5322Date(Date date) {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(date.secondsSince1970);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// Who the saved mail is from: the user at this machine (the mail program sending it
// replaces the address with the account it sends from).
std::string localSender() {
    const char* user = std::getenv("USER");
    char host[256] = {};
    // The buffer starts zeroed and its last byte is kept out of the call, so a host name cut short
    // still ends in a zero. A failed call or an empty name falls back to "localhost".
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "localhost");
    return std::string(user && *user ? user : "user") + "@" + host;
}

// Keeps the numeric code of the failure but wraps it in the file error domain, with the path both
// as its own entry and inside the readable description.
Error outboxError(int code, const std::filesystem::path& path, const std::string& message) {
    Value info = Value::dictionary(
        {{"path", path.string()}, {"NSLocalizedDescription", Value("The mail could not be saved in " + path.string() + ": " + message)}});
    return Error(files::kFileErrorDomain, code, std::make_shared<const Value>(std::move(info)));
}

// The sheet's own view: its bar (Cancel, the title, Save) along the top edge below the safe
// area, and the mail below it in a scroll view, laid out at whatever size the sheet has.
class MailComposeView : public View {
public:
    TONARIC_UI_CLASS("MailComposeView", View)
    explicit MailComposeView(Rect frame) : View(frame) {}

    // loadView fills all of these before it hands the view to the controller; layoutSubviews uses
    // them without checking for null. The order of lines is their order from top to bottom.
    std::shared_ptr<Button> cancel, save;
    std::shared_ptr<Label> title;
    std::shared_ptr<ScrollView> scroll;
    std::vector<std::shared_ptr<Label>> lines;

    void layoutSubviews() override {
        View::layoutSubviews();
        const Rect b = bounds();
        const EdgeInsets safe = safeAreaInsets();
        const double top = safe.top, left = b.x() + safe.left, right = b.maxX() - safe.right;
        cancel->setFrame({left + 8, top + 5, 72, 34});
        save->setFrame({right - 72, top + 5, 64, 34});
        // The 164 points are 84 on the left for Cancel and its margins and 80 on the right for
        // Save. On a sheet 375 wide without side insets Cancel spans 8 to 80, the title 84 to 295
        // and Save 303 to 367.
        title->setFrame({left + 84, top + 10, std::max(0.0, right - left - 164), 24});
        const double barBottom = top + 44;
        scroll->setFrame({left, barBottom, std::max(0.0, right - left), std::max(0.0, b.maxY() - safe.bottom - barBottom)});
        const double width = std::max(0.0, right - left - 32);
        double y = 8;
        for (const auto& line : lines) {
            // The huge height leaves a label free to wrap to as many lines as the width calls for.
            // Rounding the height up keeps the last line whole: one of 18.2 points takes 19, and
            // the next label starts at 8 + 19 + 10 = 37.
            const Size fit = line->sizeThatFits({width, 100000});
            line->setFrame({16, y, width, std::ceil(fit.height)});
            y += std::ceil(fit.height) + 10;
        }
        // The content is as wide as the scroll view's frame, so it scrolls only up and down.
        scroll->setContentSize({right - left, y});
    }
};

}  // namespace

std::string rfc5322Text(const MailMessage& message, const std::string& from, Date date, const std::string& boundary) {
    std::string to;
    for (const auto& r : message.toRecipients) to += (to.empty() ? "" : ", ") + r;
    std::string out;
    out += "From: " + from + kCrlf;
    out += "To: " + to + kCrlf;
    out += "Subject: " + headerText(message.subject) + kCrlf;
    out += "Date: " + rfc5322Date(date) + kCrlf;
    // The domain is what follows the "@" in the sender. Without an "@", find returns npos, adding
    // 1 wraps to 0, and the whole sender is used. The id is new on each call, so the same mail
    // built twice differs here.
    out += "Message-ID: <" + uuidString() + "@" + from.substr(from.find('@') + 1) + ">" + kCrlf;
    // A widely used, non-standard header that marks the file as a draft still to be sent.
    out += "X-Unsent: 1" + std::string(kCrlf);
    out += "MIME-Version: 1.0" + std::string(kCrlf);
    // The quotes are needed because the boundary save passes contains "=", which a bare parameter
    // value may not.
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"" + kCrlf;
    out += kCrlf;
    out += "--" + boundary + kCrlf;
    out += std::string("Content-Type: ") + (message.bodyIsHtml ? "text/html" : "text/plain") + "; charset=utf-8" + kCrlf;
    // The second CRLF is the empty line that ends the part's headers; without it the base64 text
    // would be read as more headers.
    out += "Content-Transfer-Encoding: base64" + std::string(kCrlf) + kCrlf;
    out += base64Lines(message.body);
    for (const auto& a : message.attachments) {
        out += "--" + boundary + kCrlf;
        out += "Content-Type: " + (a.mimeType.empty() ? std::string("application/octet-stream") : a.mimeType) + "; " +
               fileNameParameter(a.fileName, "name") + kCrlf;
        out += "Content-Disposition: attachment; " + fileNameParameter(a.fileName, "filename") + kCrlf;
        out += "Content-Transfer-Encoding: base64" + std::string(kCrlf) + kCrlf;
        out += base64Lines(a.data);
    }
    // The two trailing dashes mark the end of the last part, and with it of the multipart body.
    out += "--" + boundary + "--" + kCrlf;
    return out;
}

std::filesystem::path MailComposeViewController::outboxFolder() { return files::dataFolder() / kOutboxFolderName; }

bool MailComposeViewController::canSendMail() {
    const auto folder = outboxFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The result of making the folder is not looked at, as the check here decides: a path that is
    // missing or is not a folder fails. Adding a file to a folder takes both write and search
    // permission, hence both flags.
    return std::filesystem::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

void MailComposeViewController::cancel() { finish(MailComposeResult::Cancelled, std::nullopt); }

void MailComposeViewController::save() {
    // finish has the same guard, but only after the file is written; without this one a second tap
    // would leave a second mail in the outbox.
    if (finished_) return;
    const auto folder = outboxFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        finish(MailComposeResult::Failed, outboxError(ec.value(), folder, ec.message()));
        return;
    }
    const Date now = Date::now();
    const std::string id = uuidString();
    char stamp[32];
    const std::time_t t = static_cast<std::time_t>(now.secondsSince1970);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    // The UTC time comes first so that names sort by time, as in 19700101-000000-1a2b3c4d.eml; the
    // eight characters of the id tell apart mails saved within the same second.
    const auto path = folder / (std::string(stamp) + "-" + id.substr(0, 8) + ".eml");
    // "_" is not in the base64 alphabet, so this boundary cannot turn up inside an encoded part.
    const std::string text = rfc5322Text(message_, localSender(), now, "=_tonaric_" + id);
    Error error;
    if (!files::writeFileAtomically(path, text, &error)) {
        // Prefers the message stored with the error and falls back to its description. The pointer
        // leads into the error's own dictionary, so it is used while that error is still alive.
        const std::string* message = error.userInfo ? (*error.userInfo)["message"].getString() : nullptr;
        finish(MailComposeResult::Failed, outboxError(static_cast<int>(error.code), path, message ? *message : error.description()));
        return;
    }
    // Set before finish, so that the delegate can already read the path in its callback. After
    // Cancel or a failure it stays empty.
    savedPath_ = path;
    finish(MailComposeResult::Saved, std::nullopt);
}

void MailComposeViewController::finish(MailComposeResult result, const std::optional<Error>& error) {
    if (finished_) return;
    // Set before the delegate is called, so a cancel or save made from inside the callback does
    // nothing. A failed save counts as finished too.
    finished_ = true;
    // The delegate may drop the last other reference while dismissing the sheet; this one keeps
    // the controller alive until the call returns. With no delegate left, the controller dismisses
    // itself.
    auto keep = sharedController();
    if (auto delegate = delegate_.lock()) {
        delegate->mailComposeControllerDidFinish(*this, result, error);
    } else {
        dismiss(true);
    }
}

void MailComposeViewController::loadView() {
    auto root = std::make_shared<MailComposeView>(Screen::main().bounds());
    // The buttons belong to the view and the view to this controller, so a strong reference in
    // their actions would form a cycle and keep all three alive.
    std::weak_ptr<MailComposeViewController> weak = std::static_pointer_cast<MailComposeViewController>(sharedController());
    root->cancel = Button::make(ButtonType::System);
    root->cancel->setTitle("Cancel");
    root->cancel->setAccessibilityIdentifier("MailCancel");
    root->cancel->addAction(kControlEventTouchUpInside, [weak](Control&, unsigned) {
        if (auto self = weak.lock()) self->cancel();
    });
    root->save = Button::make(ButtonType::System);
    root->save->setTitle("Save");
    root->save->setAccessibilityIdentifier("MailSave");
    root->save->addAction(kControlEventTouchUpInside, [weak](Control&, unsigned) {
        if (auto self = weak.lock()) self->save();
    });
    root->title = std::make_shared<Label>();
    root->title->setText(message_.subject);
    root->title->setTextAlignment(TextAlignment::Center);
    root->title->setFont(Font::boldSystemFont(17));
    root->scroll = std::make_shared<ScrollView>();
    root->scroll->setAccessibilityIdentifier("MailContent");
    // Makes a wrapping label (0 means no limit on lines) and registers it twice: as a subview so
    // that it shows, and in lines so that it is laid out and coloured.
    auto addLine = [&](const std::string& text, const std::string& id, Font font) {
        auto label = std::make_shared<Label>();
        label->setNumberOfLines(0);
        label->setFont(font);
        label->setText(text);
        label->setAccessibilityIdentifier(id);
        root->scroll->addSubview(label);
        root->lines.push_back(label);
    };
    std::string to;
    for (const auto& r : message_.toRecipients) to += (to.empty() ? "" : ", ") + r;
    addLine("To: " + to, "MailTo", Font::systemFont(15));
    addLine("Subject: " + message_.subject, "MailSubject", Font::systemFont(15));
    std::string names;
    for (const auto& a : message_.attachments) names += (names.empty() ? "" : "\n") + a.fileName;
    if (!names.empty()) addLine("Attachments:\n" + names, "MailAttachments", Font::systemFont(13));
    // The body is shown as the text it was given, so an HTML body appears with its markup.
    addLine(message_.body, "MailBody", Font::systemFont(15));
    // The list names its element type because the four pointers are of different classes and have
    // to become pointers to View.
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{root->cancel, root->title, root->save, root->scroll}) root->addSubview(v);
    setView(root);
}

void MailComposeViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The sheet wears the interface style it was given (a theme sets it before presenting).
    applyInterfaceStyle();
}

// Needs the root view made by loadView, as the cast below is not checked. It colours the
// background, the title and the lines; the two buttons keep their own colours.
void MailComposeViewController::applyInterfaceStyle() {
    const bool dark = view()->effectiveUserInterfaceStyle() == UserInterfaceStyle::Dark;
    view()->setBackgroundColor(dark ? Color::blackColor() : Color::whiteColor());
    auto root = std::static_pointer_cast<MailComposeView>(view());
    root->title->setTextColor(dark ? Color::whiteColor() : Color::blackColor());
    for (const auto& line : root->lines) line->setTextColor(dark ? Color::whiteColor() : Color::blackColor());
}

}  // namespace platform::ui
