#pragma once
// What the connected server can do: flags derived from its REST API level and adapted to the
// server software (its variant) and that software's version as the replies reveal them.
//
// Threads: main thread (replies are handled there; the screens read the flags there). The
// objects are not locked.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tonaric {

class ServerCapabilityProtocol {
public:
    virtual ~ServerCapabilityProtocol() = default;
    virtual const std::string& variant() const = 0;
    virtual std::uint64_t variantId() const = 0;
    virtual const std::string& version() const = 0;
    virtual const std::optional<std::string>& variantVersion() const = 0;
    virtual const std::string& apiLevel() const = 0;
    virtual const std::optional<std::string>& compatibleServer() const = 0;
    virtual std::string friendlyName() const = 0;
    virtual std::string serverId() const = 0;
    virtual bool similarSongs() const = 0;
    virtual bool similarArtists() const = 0;
    virtual bool topSongs() const = 0;
    virtual bool artistInfo() const = 0;
    virtual bool serverPlayQueue() const = 0;
    virtual bool authByMd5OfPassworAndSalt() const = 0;
    virtual bool albumInfo() const = 0;
    virtual bool artistsFilteredByMusicFolder() const = 0;
    virtual bool clientsideAlbumPlayCount() const = 0;
    virtual bool scanStatus() const = 0;
    virtual bool internetRadioAPI() const = 0;
    virtual bool getInternetRadioAPI() const = 0;
    virtual bool podcastsAPI() const = 0;
    virtual bool bookmarksAPI() const = 0;
    virtual bool genresAPI() const = 0;
    virtual bool foldersAPI() const = 0;
    virtual bool lyricsAPI() const = 0;
    virtual std::string similarSongsServerRequirement() const;
    virtual std::string similarArtistsServerRequirement() const;
    virtual std::string topSongsServerRequirement() const;
    virtual std::string artistInfoServerRequirement() const;
    virtual std::string serverPlayQueueServerRequirement() const;
    virtual std::string authByMd5OfPassworAndSaltServerRequirement() const;
    virtual std::string albumInfoServerRequirement() const;
    virtual std::string artistsFilteredByMusicFolderServerRequirement() const;
    virtual std::string scanStatusServerRequirement() const;
    virtual std::string internetRadioAPIServerRequirement() const;
};

// The flags, in the order the log description lists them.
struct ServerCapabilityFlags {
    bool similarSongs = false;
    bool similarArtists = false;
    bool topSongs = false;
    bool artistInfo = false;
    bool serverPlayQueue = false;
    bool authByMd5OfPassworAndSalt = false;
    bool albumInfo = false;
    bool artistsFilteredByMusicFolder = false;
    bool clientsideAlbumPlayCount = false;
    bool scanStatus = false;
    bool internetRadioAPI = false;
    bool getInternetRadioAPI = false;
    bool podcastsAPI = false;
    bool bookmarksAPI = false;
    bool genresAPI = false;
    bool foldersAPI = false;
    bool lyricsAPI = false;
    bool operator==(const ServerCapabilityFlags&) const = default;
};

class SubsonicServerCapabilities : public ServerCapabilityProtocol {
public:
    using Ptr = std::shared_ptr<SubsonicServerCapabilities>;

    // ---- the rows by API level
    static Ptr subsonic47();
    static Ptr subsonic48();
    static Ptr subsonic49();
    static Ptr subsonic51();
    static Ptr subsonic52();
    static Ptr subsonic53();
    static Ptr subsonic6();
    static Ptr subsonic61();
    static Ptr subsonic612();
    static Ptr subsonic614();
    // The row whose range holds the level (a level between rows gets "~" before the row's
    // version); nothing for a level in no range.
    static Ptr subsonicServerCapabilitiesForApiLevel(const std::optional<std::string>& apiLevel);
    // low <= version < high, digit runs compared as numbers; a missing version never is.
    static bool isVersionBetween(const std::optional<std::string>& version, const std::string& low,
                                 const std::string& high);
    // -1, 0 or 1.
    static int compareVersions(const std::string& a, const std::string& b);
    // The number of a variant text (lower-cased look-up), 0 when it is not in the table.
    static std::uint64_t variantIdForText(const std::string& text);
    static std::string displayNameForVariantId(std::uint64_t id);

    // ---- ServerCapabilityProtocol
    const std::string& variant() const override { return variant_; }
    std::uint64_t variantId() const override { return variantId_; }
    const std::string& version() const override { return version_; }
    const std::optional<std::string>& variantVersion() const override { return variantVersion_; }
    const std::string& apiLevel() const override { return apiLevel_; }
    const std::optional<std::string>& compatibleServer() const override { return compatibleServer_; }
    std::string friendlyName() const override;
    std::string serverId() const override;
    bool similarSongs() const override { return flags.similarSongs; }
    bool similarArtists() const override { return flags.similarArtists; }
    bool topSongs() const override { return flags.topSongs; }
    bool artistInfo() const override { return flags.artistInfo; }
    bool serverPlayQueue() const override { return flags.serverPlayQueue; }
    bool authByMd5OfPassworAndSalt() const override { return flags.authByMd5OfPassworAndSalt; }
    bool albumInfo() const override { return flags.albumInfo; }
    bool artistsFilteredByMusicFolder() const override { return flags.artistsFilteredByMusicFolder; }
    bool clientsideAlbumPlayCount() const override { return flags.clientsideAlbumPlayCount; }
    bool scanStatus() const override { return flags.scanStatus; }
    bool internetRadioAPI() const override { return flags.internetRadioAPI; }
    bool getInternetRadioAPI() const override { return flags.getInternetRadioAPI; }
    bool podcastsAPI() const override { return flags.podcastsAPI; }
    bool bookmarksAPI() const override { return flags.bookmarksAPI; }
    bool genresAPI() const override { return flags.genresAPI; }
    bool foldersAPI() const override { return flags.foldersAPI; }
    bool lyricsAPI() const override { return flags.lyricsAPI; }

    std::string description() const;
    // The same for a person (the feedback mail): the server and what it can and cannot do, in
    // words, one line each.
    std::string describedInWords() const;

    // ---- variant and version
    void updateVariant(const std::string& variantText);
    bool updateVariantId(const std::string& variantText);
    void updateCompatibleServer();
    bool updateVariantVersion(const std::string& version);
    bool adaptToVariantAndVersion();

    // ---- adaptations (change flags in place)
    SubsonicServerCapabilities& adaptToFunkwhale017();
    SubsonicServerCapabilities& adaptToFunkwhale1_2_0();
    SubsonicServerCapabilities& adaptToNavidrome_0_9_1();
    SubsonicServerCapabilities& adaptToNavidrome_0_47_0();
    SubsonicServerCapabilities& adaptToGonic_0_11_0();

    // Plain fields (read-write, as the rows and adaptations set them).
    ServerCapabilityFlags flags;
    void setVariant(std::string v) { variant_ = std::move(v); }
    void setVariantId(std::uint64_t v) { variantId_ = v; }
    void setVersion(std::string v) { version_ = std::move(v); }
    void setApiLevel(std::string v) { apiLevel_ = std::move(v); }
    void setVariantVersion(std::optional<std::string> v) { variantVersion_ = std::move(v); }

private:
    std::string variant_ = "Subsonic";
    std::uint64_t variantId_ = 0;
    std::string version_;
    std::optional<std::string> variantVersion_;
    std::string apiLevel_;
    std::optional<std::string> compatibleServer_;
};

// Variant numbers.
inline constexpr std::uint64_t kServerVariantSubsonic = 1;
inline constexpr std::uint64_t kServerVariantMadsonic = 2;
inline constexpr std::uint64_t kServerVariantAirsonic = 3;
inline constexpr std::uint64_t kServerVariantLibresonic = 4;
inline constexpr std::uint64_t kServerVariantAmpache = 5;
inline constexpr std::uint64_t kServerVariantFunkwhale = 6;
inline constexpr std::uint64_t kServerVariantBooksonic = 7;
inline constexpr std::uint64_t kServerVariantNavidrome = 8;
inline constexpr std::uint64_t kServerVariantGonic = 9;

}  // namespace tonaric
