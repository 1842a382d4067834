#pragma once
// The colour slots of a theme in declaration order, with their archive keys. Used as an
// X-macro: THEME_COLOR_SLOTS(X) calls X(getter, Setter, "ArchiveKey") for each slot.
//
// The spellings "Hightlight" and "tableviewBackgroundColor" (lower-case v) are what stored
// archives carry, so they stay.

#define THEME_COLOR_SLOTS(X)                                                                         \
    X(tintColor, TintColor, "TintColor")                                                             \
    X(cellBackgroundColor, CellBackgroundColor, "CellBackgroundColor")                               \
    X(cellBackgroundColorForCachedItems, CellBackgroundColorForCachedItems,                          \
      "CellBackgroundColorForCachedItems")                                                           \
    X(cellBackgroundColorForPlayingItems, CellBackgroundColorForPlayingItems,                        \
      "CellBackgroundColorForPlayingItems")                                                          \
    X(cellBackgroundColorForHightlight, CellBackgroundColorForHightlight,                            \
      "CellBackgroundColorForHightlight")                                                            \
    X(cellIconTintColor, CellIconTintColor, "CellIconTintColor")                                     \
    X(tableviewBackgroundColor, TableviewBackgroundColor, "TableviewBackgroundColor")                \
    X(tableViewSeparatorColor, TableViewSeparatorColor, "TableViewSeparatorColor")                   \
    X(tableViewDecorationViewBackgroundColor, TableViewDecorationViewBackgroundColor,                \
      "TableViewDecorationViewBackgroundColor")                                                      \
    X(tableViewSectionHeaderFooterTextColor, TableViewSectionHeaderFooterTextColor,                  \
      "TableViewSectionHeaderFooterTextColor")                                                       \
    X(tableViewIndexTextColor, TableViewIndexTextColor, "TableViewIndexTextColor")                   \
    X(contextMenuCellBackgroundColor, ContextMenuCellBackgroundColor, "ContextMenuCellBackgroundColor") \
    X(contextMenuCellBackgroundColorForHightlight, ContextMenuCellBackgroundColorForHightlight,      \
      "ContextMenuCellBackgroundColorForHightlight")                                                 \
    X(contextMenuCellIconTintColor, ContextMenuCellIconTintColor, "ContextMenuCellIconTintColor")    \
    X(contextMenuTableviewBackgroundColor, ContextMenuTableviewBackgroundColor,                      \
      "ContextMenuTableviewBackgroundColor")                                                         \
    X(contextMenuTableViewSeparatorColor, ContextMenuTableViewSeparatorColor,                        \
      "ContextMenuTableViewSeparatorColor")                                                          \
    X(contextMenuHeaderBackgroundColor, ContextMenuHeaderBackgroundColor,                            \
      "ContextMenuHeaderBackgroundColor")                                                            \
    X(contextMenuHeaderTextColor, ContextMenuHeaderTextColor, "ContextMenuHeaderTextColor")          \
    X(tabBarNonSelectedImageTintColor, TabBarNonSelectedImageTintColor,                              \
      "TabBarNonSelectedImageTintColor")                                                             \
    X(titleColor, TitleColor, "TitleColor")                                                          \
    X(detailColor, DetailColor, "DetailColor")                                                       \
    X(emphasizedTitleColor, EmphasizedTitleColor, "EmphasizedTitleColor")                            \
    X(emphasizedDetailColor, EmphasizedDetailColor, "EmphasizedDetailColor")                         \
    X(emphasizedTrackNumberColor, EmphasizedTrackNumberColor, "EmphasizedTrackNumberColor")          \
    X(trackNumberColor, TrackNumberColor, "TrackNumberColor")                                        \
    X(disabledTitleColor, DisabledTitleColor, "DisabledTitleColor")                                  \
    X(nowPlayingTintColor, NowPlayingTintColor, "NowPlayingTintColor")                               \
    X(nowPlayingSecondaryTintColor, NowPlayingSecondaryTintColor, "NowPlayingSecondaryTintColor")    \
    X(nowPlayingProgressUpcomingColor, NowPlayingProgressUpcomingColor,                              \
      "NowPlayingProgressUpcomingColor")                                                             \
    X(nowPlayingBackgroundColorForToggleButtons, NowPlayingBackgroundColorForToggleButtons,          \
      "NowPlayingBackgroundColorForToggleButtons")                                                   \
    X(widgetTintColor, WidgetTintColor, "widgetTintColor")
