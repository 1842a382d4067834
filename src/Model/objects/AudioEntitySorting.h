#pragma once
// Sort keys and index letters of item names, and the process-wide set of leading articles
// that sorting skips ("The Beatles" sorts under "beatles").
//
// Threads: the article set is replaced on the main thread (when a server is selected or its
// list changes) and read by imports on background contexts at the same time. It is an
// immutable snapshot swapped atomically: a reader keeps the set it loaded for as long as it
// needs it, a writer never changes a published set.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tonaric {

using ArticleSet = std::unordered_set<std::string>;

class IgnoredArticles {
public:
    // The current set; the nine initial words until someone replaces it.
    static std::shared_ptr<const ArticleSet> current();
    static void replace(ArticleSet articles);
    // A server's article list as it reports it: lower-cased and split at single blanks.
    static ArticleSet parse(std::string_view serverList);
    static ArticleSet initial();
};

// The sort key of a name the caller has already lower-cased: a leading article and the one
// character after it move behind the rest, "rest\nfull name"; every other name is its own key.
std::string stringForSortingAndSearching(std::string_view lowerCaseName);
std::string stringForSortingAndSearching(std::string_view lowerCaseName, const ArticleSet& articles);

}  // namespace tonaric
