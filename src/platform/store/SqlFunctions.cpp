/*
 * Gives a SQLite connection text functions and collations that hand their work to TextMatch.
 * Arguments reach it as views of SQLite's own buffers, without a copy. The matching function keeps
 * its prepared matcher with SQLite between rows, while the collations share one template that has
 * the comparison compiled in. Registration belongs to a single connection and has to come before a
 * statement that uses these names is prepared.
 */
#include "platform/store/SqlFunctions.h"

#include <sqlite3.h>

#include <string_view>

#include "platform/store/TextMatch.h"

namespace platform {
namespace {

// The text is asked for before its length, because that call may convert the value and the byte
// count must be that of the UTF-8 result. The view lives no longer than SQLite's value, and NULL
// gives an empty one.
std::string_view text(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// tn_match(op, flags, value, pattern): 1 or 0, never NULL (an unset value does not match).
void tnMatch(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Numbers are not converted: the integer 12 does not match the pattern '12'.
    if (sqlite3_value_type(argv[2]) != SQLITE_TEXT || sqlite3_value_type(argv[3]) != SQLITE_TEXT) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    auto op = static_cast<textmatch::Op>(sqlite3_value_int(argv[0]));
    auto flags = static_cast<unsigned>(sqlite3_value_int(argv[1]));
    // The pattern is prepared once per statement: SQLite keeps it with the constant argument.
    const std::string_view pattern = text(argv[3]);
    auto* matcher = static_cast<textmatch::Matcher*>(sqlite3_get_auxdata(ctx, 3));
    // SQLite ties the kept matcher to the pattern argument alone, so the operation and the flags
    // are checked here as well.
    if (!matcher || !matcher->isFor(op, pattern, flags)) {
        auto* made = new textmatch::Matcher(op, pattern, flags);
        // SQLite owns the matcher from here on and may delete it within this very call, so the
        // local pointer must not be used again.
        sqlite3_set_auxdata(ctx, 3, made, [](void* p) { delete static_cast<textmatch::Matcher*>(p); });
        // SQLite may drop it at once (a pattern that is not constant): ask again.
        matcher = static_cast<textmatch::Matcher*>(sqlite3_get_auxdata(ctx, 3));
        if (!matcher) {
            sqlite3_result_int(ctx, textmatch::match(op, text(argv[2]), pattern, flags) ? 1 : 0);
            return;
        }
    }
    sqlite3_result_int(ctx, (*matcher)(text(argv[2])) ? 1 : 0);
}

// tn_fold(text, flags): the folded text (NULL stays NULL).
void tnFold(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    std::string f = textmatch::fold(text(argv[0]), static_cast<unsigned>(sqlite3_value_int(argv[1])));
    // SQLITE_TRANSIENT makes SQLite take its own copy, as the string is gone when this function
    // returns.
    sqlite3_result_text(ctx, f.data(), static_cast<int>(f.size()), SQLITE_TRANSIENT);
}

// The lengths count bytes and the texts need not end in a zero, so views are built from both.
template <int (*Compare)(std::string_view, std::string_view)>
int collate(void*, int n1, const void* p1, int n2, const void* p2) {
    return Compare(std::string_view(static_cast<const char*>(p1), static_cast<size_t>(n1)),
                   std::string_view(static_cast<const char*>(p2), static_cast<size_t>(n2)));
}

}  // namespace

void registerSqlFunctions(sqlite3* db) {
    // The fixed argument counts let the callbacks read argv without checking its length.
    sqlite3_create_function_v2(db, "tn_match", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, tnMatch, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db, "tn_fold", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, tnFold, nullptr, nullptr,
                               nullptr);
    sqlite3_create_collation_v2(db, "TN_CASELESS", SQLITE_UTF8, nullptr, collate<textmatch::compareCaseInsensitive>,
                                nullptr);
    sqlite3_create_collation_v2(db, "TN_LOCALIZED", SQLITE_UTF8, nullptr, collate<textmatch::compareLocalized>, nullptr);
    sqlite3_create_collation_v2(db, "TN_LOCALIZED_CI", SQLITE_UTF8, nullptr,
                                collate<textmatch::compareLocalizedCaseInsensitive>, nullptr);
    sqlite3_create_collation_v2(db, "TN_STANDARD", SQLITE_UTF8, nullptr, collate<textmatch::compareLocalizedStandard>,
                                nullptr);
}

}  // namespace platform
