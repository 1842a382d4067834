#pragma once
// The fixed text layouts of lists, headers and the player screen, set on a label in one call:
// fonts from the shared font set of the effective text size, colours from the active theme.
// Screens call them again from their theme-change callbacks. Ranges count UTF-16 units.
//
// Threads: main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"

namespace platform::ui {
class Label;
}

namespace tonaric::themed {

using platform::graphics::Color;
using platform::graphics::Font;
using platform::graphics::TextRange;
using platform::ui::Label;

// Theme values: fonts of the shared set; colours of the active theme, black (title-like) or
// light grey (detail-like) without one.
Font titleFont();
Font detailFont();
Font nowPlayingTrackFont();
Font nowPlayingArtistAlbumFont();
Font emphasizedTitleFont();
Font emphasizedDetailFont();
Font smallTitleFont();
Font smallDetailFont();
Font emphasizedTrackNumberFont();
Font trackNumberFont();
Color titleColor();
Color emphasizedTitleColor();
Color emphasizedDetailColor();
Color emphasizedTrackNumberColor();
Color detailColor();
Color disabledTitleColor();
Color trackNumberColor();

// "0:59", "59:59", "1:00:00"; empty for 0.
std::string durationText(std::uint64_t seconds);

void setTextColor(Label& label, const Color& color, TextRange range);
void setFont(Label& label, const Font& font, TextRange range);

void setTitleString(Label& label, const std::optional<std::string>& title, const Font& font, const Color& color);
void setTitleString(Label& label, const std::optional<std::string>& title, const Color& color);
void setTitleString(Label& label, const std::optional<std::string>& title);
void setDetailString(Label& label, const std::optional<std::string>& detail, const Color& color);
void setDetailString(Label& label, const std::optional<std::string>& detail);
void setTitleDetailString(Label& label, const std::optional<std::string>& title, const std::optional<std::string>& detail,
                          const Color& titleColor, const Color& detailColor, const Font& titleFont, const Font& detailFont);
void setTitleDetailString(Label& label, const std::optional<std::string>& title, const std::optional<std::string>& detail,
                          const Color& titleColor, const Color& detailColor);
void setTitleDetailString(Label& label, const std::optional<std::string>& title, const std::optional<std::string>& detail,
                          bool emphasis = false);
void setDisabledTitleDetailString(Label& label, const std::optional<std::string>& title,
                                  const std::optional<std::string>& detail);
void setStringForActiveServerCell(Label& label, const std::string& server, const std::string& status, bool errorState);
void setTrackNumberString(Label& label, const std::string& number, bool emphasis);
void setTitleSubtitleDetailString(Label& label, const std::optional<std::string>& title,
                                  const std::optional<std::string>& subtitle, const std::optional<std::string>& detail,
                                  bool emphasis);
void setSmallTitleDetailString(Label& label, const std::optional<std::string>& title,
                               const std::optional<std::string>& detail, const std::string& separator);
void setDuration(Label& label, std::uint64_t seconds, bool emphasis);
// The text's first line (the title) at a width: whole when it takes at most `lines` lines,
// else cut with an ellipsis to fit them, so that the lines under it (an album's artist, the
// counts) always show. The other lines are kept as they are.
platform::graphics::AttributedString titleWithinLines(const platform::graphics::AttributedString& text, double width, int lines);
void setSearchCategory(Label& label, const std::string& category, std::uint64_t count,
                       const std::optional<std::string>& formattedCount);
void setPlayingTrackString(Label& label, const std::optional<std::string>& track,
                           const std::optional<std::string>& album, const std::optional<std::string>& artist,
                           const std::optional<std::string>& genre);
void setNextTrackString(Label& label, const std::optional<std::string>& track, const std::optional<std::string>& album,
                        const std::optional<std::string>& artist, bool tallLayout);
void setImageTextDescription(Label& label, const std::optional<std::string>& title,
                             const std::optional<std::string>& subtitle, const std::optional<std::string>& detail);

// Summaries under a cover image.
void setAlbumCoverTextDescription(Label& label, const std::string& album, const std::optional<std::string>& artist,
                                  std::uint64_t year, std::uint64_t numTracks, std::uint64_t duration,
                                  const std::optional<std::string>& genre);
void setTrackCoverTextDescription(Label& label, const std::string& track, std::uint64_t duration,
                                  const std::optional<std::string>& genre);
void setArtistCoverTextDescription(Label& label, const std::string& artist, std::uint64_t numAlbums,
                                   std::uint64_t duration, const std::optional<std::string>& genre);
void setFolderCoverTextDescription(Label& label, const std::string& folder, std::uint64_t numItems,
                                   std::uint64_t duration);
void setPlaylistCoverTextDescription(Label& label, const std::string& playlist,
                                     const std::optional<std::string>& subtitle, std::uint64_t numItems,
                                     std::uint64_t duration);
void setPodcastCoverTextDescription(Label& label, const std::string& podcast, std::uint64_t numItems,
                                    std::uint64_t duration);
void setAudioBookCoverTextDescription(Label& label, const std::string& book, const std::optional<std::string>& artist,
                                      std::uint64_t year, std::uint64_t numChapters, std::uint64_t duration,
                                      const std::optional<std::string>& genre);
void setAudioBookArtistCoverTextDescription(Label& label, const std::string& artist, std::uint64_t numAudioBooks,
                                            std::uint64_t duration);

// Makes "<b>...</b>" runs bold (the system bold font at the label's size times the scale)
// and removes the tags, unmatched ones too.
void boldify(Label& label, double fontScale = 1.0);

}  // namespace tonaric::themed
