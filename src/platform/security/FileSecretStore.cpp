/*
 * Stores passwords by service and account in one AES-GCM sealed file, with the random key in a
 * second file of the same folder. Each password call makes a Session, which must lock, then load,
 * before its items are used. Changes are made to the decrypted map in memory, and save() then
 * seals and writes the whole map again. Reads share the file lock, while changes hold it alone
 * from load to save, so that no other writer's change is lost in between. Missing or damaged files
 * are kept as states, apart from errors, because each operation answers them differently.
 */
#include "platform/security/FileSecretStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <utility>

#include "platform/foundation/Files.h"
#include "platform/security/detail/AesGcm.h"
#include "platform/security/detail/SecretFiles.h"

namespace platform {

namespace fs = std::filesystem;
using namespace security_detail;

namespace {

// Format tag and version of the items file; authenticated as associated data, so a file of
// another version cannot be passed off as this one.
constexpr std::string_view kItemsHeader{"TNSECRT\x01", 8};
// 16 MiB. An items file that readWholeFile() reports as too big counts as damaged.
constexpr std::size_t kItemsFileLimit = 16u << 20;

using Code = SecretStoreErrorCode;

// The decrypted items; wiped when dropped.
struct Items {
    std::map<std::pair<std::string, std::string>, std::string> byServiceAccount;
    ~Items() {
        for (auto& [key, value] : byServiceAccount) wipe(value);
    }
};

// Writes the lowest byte first on any machine: 258 becomes 02 01 00 00.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool getU32(std::string_view& in, std::uint32_t& v) {
    if (in.size() < 4) return false;
    v = 0;
    // Without the cast to unsigned char, a byte such as 0xff could be sign-extended and set all
    // the higher bits as well.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(4);
    return true;
}

// The length is checked against what is left before anything is copied, so a wrong length cannot
// read past the end. It may already be consumed when this returns false, so the caller has to give
// up.
bool getString(std::string_view& in, std::string& out) {
    std::uint32_t len = 0;
    if (!getU32(in, len) || in.size() < len) return false;
    out.assign(in.substr(0, len));
    in.remove_prefix(len);
    return true;
}

// Layout: the number of items, then service, account and password for each, every string preceded
// by its length. One item "a", "b", "xyz" takes 4 + 5 + 5 + 7 = 21 bytes. deserialize() must read
// the same order.
std::string serialize(const Items& items) {
    std::string out;
    putU32(out, static_cast<std::uint32_t>(items.byServiceAccount.size()));
    for (const auto& [key, value] : items.byServiceAccount) {
        for (const std::string* s : {&key.first, &key.second, &value}) {
            putU32(out, static_cast<std::uint32_t>(s->size()));
            out += *s;
        }
    }
    return out;
}

// A huge count does no harm to the loop, which stops at the first string that is missing. Bytes
// left over at the end also mean failure. On false, items may already hold some entries, and the
// caller has to clear them.
bool deserialize(std::string_view in, Items& items) {
    std::uint32_t count = 0;
    if (!getU32(in, count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string service, account, password;
        if (!getString(in, service) || !getString(in, account) || !getString(in, password)) {
            wipe(password);
            return false;
        }
        items.byServiceAccount[{std::move(service), std::move(account)}] = std::move(password);
    }
    return in.empty();
}

bool fail(Error* error, Code code) {
    if (error) *error = makeSecretStoreError(code);
    return false;
}

// Returns nullopt_t so that password() can report an error and return in one statement.
std::nullopt_t noPassword(Error* error, Code code) {
    fail(error, code);
    return std::nullopt;
}

// For the items, damaged also covers a file that is present but has no usable key to open it.
enum class State { absent, damaged, ok };

// Everything one call needs, read under the lock.
class Session {
public:
    Session(const fs::path& folder, bool exclusive) : folder_(folder), exclusive_(exclusive) {}
    ~Session() { wipe(key_); }

    // The lock has a file of its own because save() may move or replace the key and items files.
    // It lasts as long as lockFd_ stays open. O_CLOEXEC keeps a program started meanwhile from
    // inheriting the descriptor and, with it, the lock.
    std::optional<Code> lock() {
        if (!ensurePrivateFolder(folder_)) return Code::ioFailure;
        lockFd_ = UniqueFd(::open((folder_ / FileSecretStore::kLockFileName).c_str(),
                                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lockFd_) return errno == EACCES || errno == EPERM ? Code::interactionNotAllowed : Code::ioFailure;
        while (::flock(lockFd_.get(), exclusive_ ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) return Code::ioFailure;
        }
        return std::nullopt;
    }

    // Reads the key, then the items. A failure that is not damage (denied, I/O) is returned.
    std::optional<Code> load() {
        if (auto code = readKey()) return code;
        if (keyState_ != State::ok) {
            // Nothing can be decrypted without the key. If there is no items file either, this is
            // simply an empty store, as on first use.
            itemsState_ = fileExists(itemsPath()) ? State::damaged : State::absent;
            return std::nullopt;
        }
        return readItems();
    }

    State keyState() const { return keyState_; }
    State itemsState() const { return itemsState_; }
    Items& items() { return items_; }

    // Writes the items under the current key, first making a new key (and moving unreadable
    // files aside) when there is no usable one.
    std::optional<Code> save() {
        // Renaming keeps the unreadable bytes on disk instead of overwriting them. A good key
        // stays in use even when the items are damaged.
        if (keyState_ != State::ok || itemsState_ == State::damaged) {
            if (itemsState_ == State::damaged) moveAside(itemsPath());
            if (keyState_ == State::damaged) moveAside(keyPath());
        }
        if (keyState_ != State::ok) {
            auto fresh = randomBytes(kAesKeySize);
            if (!fresh) return Code::ioFailure;
            // The key goes to disk before anything is sealed with it. If a later step fails, what
            // remains is a key without items, which loads as an empty store; the other order could
            // leave items that nothing can open.
            if (!writePrivateFileAtomically(keyPath(), *fresh)) {
                wipe(*fresh);
                return Code::ioFailure;
            }
            key_ = std::move(*fresh);
            keyState_ = State::ok;
        }
        std::string plain = serialize(items_);
        auto sealed = sealAesGcm(key_, plain, kItemsHeader);
        // Wiped before the result is checked, so the plain text is cleared on failure too.
        wipe(plain);
        if (!sealed) return Code::ioFailure;
        std::string file(kItemsHeader);
        file += *sealed;
        if (!writePrivateFileAtomically(itemsPath(), file)) return Code::ioFailure;
        itemsState_ = State::ok;
        return std::nullopt;
    }

private:
    fs::path keyPath() const { return folder_ / FileSecretStore::kKeyFileName; }
    fs::path itemsPath() const { return folder_ / FileSecretStore::kItemsFileName; }

    static bool fileExists(const fs::path& p) {
        struct stat st {};
        // lstat looks at the link itself, so a symbolic link counts as present even if its target
        // is gone.
        return ::lstat(p.c_str(), &st) == 0;
    }

    // A later file moved aside under the same name replaces the earlier one.
    static void moveAside(const fs::path& p) {
        fs::path aside = p;
        aside += ".unreadable";
        ::rename(p.c_str(), aside.c_str());
    }

    // Only a missing or malformed key becomes a state. Denied access and I/O errors are returned,
    // because setPassword() would otherwise go on to replace a key that may still be good.
    std::optional<Code> readKey() {
        UniqueFd fd(::open(keyPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) {
            if (errno == ENOENT) {
                keyState_ = State::absent;
                return std::nullopt;
            }
            if (errno == EACCES || errno == EPERM || errno == ELOOP) return Code::interactionNotAllowed;
            return Code::ioFailure;
        }
        // Checks the open descriptor, not the path, so the file examined is the one that is read.
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return Code::ioFailure;
        // A key someone else owns (or that is not a plain file) could be known to them.
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return Code::interactionNotAllowed;
        // 077 covers the group and other bits: mode 0644 leaves 044, so the file is set to 0600.
        if ((st.st_mode & 077) != 0) ::fchmod(fd.get(), 0600);
        // The extra byte lets a file that is too long show itself, by EFBIG or by its size,
        // instead of passing for a key after being cut short.
        int err = readWholeFile(fd.get(), key_, kAesKeySize + 1);
        if (err != 0 && err != EFBIG) return Code::ioFailure;
        keyState_ = err == 0 && key_.size() == kAesKeySize ? State::ok : State::damaged;
        if (keyState_ != State::ok) wipe(key_);
        return std::nullopt;
    }

    std::optional<Code> readItems() {
        UniqueFd fd(::open(itemsPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) {
            if (errno == ENOENT) {
                itemsState_ = State::absent;
                return std::nullopt;
            }
            if (errno == EACCES || errno == EPERM) return Code::interactionNotAllowed;
            // With O_NOFOLLOW, ELOOP means a symbolic link stands here. As damage, it lets save()
            // rename the link itself out of the way.
            if (errno == ELOOP) {
                itemsState_ = State::damaged;
                return std::nullopt;
            }
            return Code::ioFailure;
        }
        std::string file;
        int err = readWholeFile(fd.get(), file, kItemsFileLimit);
        if (err != 0 && err != EFBIG) return Code::ioFailure;
        // Assumed until proven otherwise: each early return below leaves this state, and only a
        // complete parse changes it to ok.
        itemsState_ = State::damaged;
        if (err != 0 || file.compare(0, kItemsHeader.size(), kItemsHeader) != 0) return std::nullopt;
        // Opening fails if the key, the header or any sealed byte differs from what save() used.
        auto plain = openAesGcm(key_, std::string_view(file).substr(kItemsHeader.size()), kItemsHeader);
        if (!plain) return std::nullopt;
        bool parsed = deserialize(*plain, items_);
        wipe(*plain);
        if (!parsed) {
            // setPassword() carries on after damage and saves this map, so entries from a
            // half-read file must not stay in it.
            items_.byServiceAccount.clear();
            return std::nullopt;
        }
        itemsState_ = State::ok;
        return std::nullopt;
    }

    // A reference, so the path given to the constructor must outlive the Session.
    const fs::path& folder_;
    bool exclusive_;
    UniqueFd lockFd_;
    std::string key_;
    State keyState_ = State::absent;
    State itemsState_ = State::absent;
    Items items_;
};

}  // namespace

FileSecretStore::FileSecretStore(fs::path folder) : folder_(std::move(folder)) {}

std::shared_ptr<FileSecretStore> FileSecretStore::inConfigFolder() {
    return std::make_shared<FileSecretStore>(files::configFolder());
}

// The result is copied out before the Session is destroyed and wipes its own items. An empty
// account is allowed, an empty service is not.
std::optional<std::string> FileSecretStore::password(const std::string& service, const std::string& account,
                                                     Error* error) {
    if (service.empty()) return noPassword(error, Code::badParameter);
    // The mutex orders threads that share this object; the file lock orders other processes and
    // other stores on the same folder.
    std::lock_guard guard(mutex_);
    Session session(folder_, false);
    if (auto code = session.lock()) return noPassword(error, *code);
    if (auto code = session.load()) return noPassword(error, *code);
    if (session.itemsState() == State::damaged) return noPassword(error, Code::decodeFailure);
    auto& items = session.items().byServiceAccount;
    auto it = items.find({service, account});
    if (it == items.end()) return noPassword(error, Code::itemNotFound);
    return it->second;
}

// Damaged items do not stop this call: save() moves them aside, and the new file holds just this
// password.
bool FileSecretStore::setPassword(const std::string& service, const std::string& account,
                                  const std::string& password, Error* error) {
    if (service.empty()) return fail(error, Code::badParameter);
    std::lock_guard guard(mutex_);
    Session session(folder_, true);
    if (auto code = session.lock()) return fail(error, *code);
    if (auto code = session.load()) return fail(error, *code);
    auto& items = session.items().byServiceAccount;
    auto& slot = items[{service, account}];
    // Assigning a longer password may move the string to new memory, so the old value is cleared
    // while it can still be reached.
    wipe(slot);
    slot = password;
    if (auto code = session.save()) return fail(error, *code);
    return true;
}

bool FileSecretStore::removePassword(const std::string& service, const std::string& account, Error* error) {
    if (service.empty()) return fail(error, Code::badParameter);
    std::lock_guard guard(mutex_);
    Session session(folder_, true);
    if (auto code = session.lock()) return fail(error, *code);
    if (auto code = session.load()) return fail(error, *code);
    // Unlike setPassword(), this refuses damaged items and leaves the files in place, since it
    // cannot tell whether the password was among them.
    if (session.itemsState() == State::damaged) return fail(error, Code::decodeFailure);
    auto& items = session.items().byServiceAccount;
    auto it = items.find({service, account});
    if (it == items.end()) return fail(error, Code::itemNotFound);
    wipe(it->second);
    items.erase(it);
    // Removing the last password still writes an items file, with a count of 0.
    if (auto code = session.save()) return fail(error, *code);
    return true;
}

}  // namespace platform
