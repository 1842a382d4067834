#pragma once
// RecordsOnTheirWay: the pending server operations a write-back request carries until its
// answer has been applied. A batch started meanwhile (a second connectivity check, a change
// sent alone at the same moment) leaves them out: it would send them a second time, and a
// stale copy could reach the server after a newer change of the same item.
//
// Threads: main thread.

#include <unordered_set>
#include <vector>

#include "platform/store/ObjectID.h"

namespace tonaric {

class RecordsOnTheirWay {
public:
    void add(const platform::ObjectID& record) {
        if (record) carried_.insert(record);
    }
    void remove(const platform::ObjectID& record) { carried_.erase(record); }
    bool carries(const platform::ObjectID& record) const { return carried_.count(record) != 0; }
    // `records` without those on their way; `idOf` gives a record's identifier.
    template <typename T, typename IdOf>
    std::vector<T> without(std::vector<T> records, IdOf idOf) const {
        std::erase_if(records, [&](const T& r) { return carries(idOf(r)); });
        return records;
    }

private:
    std::unordered_set<platform::ObjectID> carried_;
};

}  // namespace tonaric
