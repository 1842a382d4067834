#pragma once
// String comparison and matching shared by the in-memory evaluation of predicates and the
// functions and collations registered on every SQLite connection, so that both give the
// same answer. [c] folds case, [d] removes diacritics.
//
// Threads: every function is safe to call from any thread.

#include <string>
#include <string_view>

namespace platform::textmatch {

enum Flags : unsigned { None = 0, CaseInsensitive = 1, DiacriticInsensitive = 2 };

enum class Op : int { Equal = 0, Like = 1, Contains = 2, BeginsWith = 3, EndsWith = 4 };

// The text with case and/or diacritics folded as the flags ask.
std::string fold(std::string_view s, unsigned flags);
// `value` against `pattern` with the operator; LIKE knows `*` (any run) and `?` (one
// character), every other character (SQL's % and _ included) is literal.
bool match(Op op, std::string_view value, std::string_view pattern, unsigned flags);

// One pattern prepared for matching many values (a fetch judging every row): the pattern is
// folded once, and a value of plain ASCII against an ASCII pattern is matched in place,
// without folding it into a copy. Same answers as match().
class Matcher {
public:
    Matcher(Op op, std::string_view pattern, unsigned flags);
    bool operator()(std::string_view value) const;
    bool isFor(Op op, std::string_view pattern, unsigned flags) const {
        return op == op_ && flags == flags_ && pattern == pattern_;
    }

private:
    Op op_;
    unsigned flags_;
    std::string pattern_, folded_;
    bool asciiPattern_ = false;
    std::u32string points_;  // the folded pattern's code points, for LIKE on other text
};

// Orderings for sort descriptors: <0, 0, >0.
int compareCaseInsensitive(std::string_view a, std::string_view b);
int compareLocalized(std::string_view a, std::string_view b);
int compareLocalizedCaseInsensitive(std::string_view a, std::string_view b);
// Like the file browser orders names: case-insensitive, digit runs by numeric value.
int compareLocalizedStandard(std::string_view a, std::string_view b);

}  // namespace platform::textmatch
