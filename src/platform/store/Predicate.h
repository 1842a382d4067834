#pragma once
// Fetch predicates as a typed expression tree. Nothing is ever parsed from text: callers
// build the tree with key(), any() and count() and the operators below, for example
//
//     any("parents") == container && key("name").like("beat*", textmatch::CaseInsensitive)
//
// The store compiles the tree to SQL with every constant a bound parameter, and evaluates
// the same tree in memory for objects that are not saved yet.

#include <memory>
#include <string>
#include <vector>

#include "platform/store/AttributeValue.h"
#include "platform/store/ObjectID.h"
#include "platform/store/TextMatch.h"

namespace platform {

class ManagedObject;

class Predicate {
public:
    enum class Kind { True, False, Comparison, And, Or, Not };
    enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, In, Like, Contains, BeginsWith, EndsWith };

    // The right-hand side of a comparison: a value, an object (for relationships), or a list
    // of either for IN.
    struct Operand {
        AttributeValue value;
        ObjectID object;
        bool isObject = false;
        std::vector<AttributeValue> values;
        std::vector<ObjectID> objects;
    };

    struct Node {
        Kind kind = Kind::True;
        // Comparison
        std::string key;
        bool any = false;    // ANY over a to-many relationship
        bool count = false;  // key.@count
        Op op = Op::Equal;
        unsigned options = 0;  // textmatch flags
        Operand rhs;
        // And / Or / Not
        std::vector<Predicate> children;
    };

    Predicate() : Predicate(Kind::True) {}
    static Predicate truePredicate() { return Predicate(Kind::True); }
    static Predicate falsePredicate() { return Predicate(Kind::False); }
    static Predicate andPredicate(std::vector<Predicate> parts);
    static Predicate orPredicate(std::vector<Predicate> parts);
    static Predicate notPredicate(Predicate p);
    static Predicate comparison(std::string key, Op op, Operand rhs, unsigned options = 0, bool any = false,
                                bool count = false);

    Kind kind() const { return node_->kind; }
    const Node& node() const { return *node_; }
    // A readable form for logs ("(providerId == \"7\") AND (ANY parents == x-store://...)").
    std::string description() const;

    friend Predicate operator&&(const Predicate& a, const Predicate& b) { return andPredicate({a, b}); }
    friend Predicate operator||(const Predicate& a, const Predicate& b) { return orPredicate({a, b}); }
    friend Predicate operator!(const Predicate& a) { return notPredicate(a); }

private:
    explicit Predicate(Kind k);
    std::shared_ptr<const Node> node_;
};

// The left-hand side of a comparison; see key(), any() and count().
class KeyExpression {
public:
    KeyExpression(std::string key, bool any, bool count) : key_(std::move(key)), any_(any), count_(count) {}

    Predicate operator==(const AttributeValue& v) const { return cmp(Predicate::Op::Equal, v); }
    Predicate operator!=(const AttributeValue& v) const { return cmp(Predicate::Op::NotEqual, v); }
    Predicate operator<(const AttributeValue& v) const { return cmp(Predicate::Op::Less, v); }
    Predicate operator<=(const AttributeValue& v) const { return cmp(Predicate::Op::LessEqual, v); }
    Predicate operator>(const AttributeValue& v) const { return cmp(Predicate::Op::Greater, v); }
    Predicate operator>=(const AttributeValue& v) const { return cmp(Predicate::Op::GreaterEqual, v); }
    Predicate operator==(std::nullptr_t) const { return cmp(Predicate::Op::Equal, AttributeValue()); }
    Predicate operator!=(std::nullptr_t) const { return cmp(Predicate::Op::NotEqual, AttributeValue()); }
    // Relationships compared with an object (or nil).
    Predicate operator==(const ObjectID& o) const { return obj(Predicate::Op::Equal, o); }
    Predicate operator!=(const ObjectID& o) const { return obj(Predicate::Op::NotEqual, o); }
    Predicate operator==(const ManagedObject& o) const;
    Predicate operator!=(const ManagedObject& o) const;
    Predicate operator==(const std::shared_ptr<ManagedObject>& o) const;
    Predicate operator!=(const std::shared_ptr<ManagedObject>& o) const;

    Predicate in(std::vector<AttributeValue> values) const;
    Predicate in(std::vector<ObjectID> objects) const;
    // String matching; options are textmatch::CaseInsensitive | DiacriticInsensitive.
    Predicate equals(std::string s, unsigned options) const { return str(Predicate::Op::Equal, std::move(s), options); }
    Predicate like(std::string pattern, unsigned options = 0) const { return str(Predicate::Op::Like, std::move(pattern), options); }
    Predicate contains(std::string s, unsigned options = 0) const { return str(Predicate::Op::Contains, std::move(s), options); }
    Predicate beginsWith(std::string s, unsigned options = 0) const { return str(Predicate::Op::BeginsWith, std::move(s), options); }
    Predicate endsWith(std::string s, unsigned options = 0) const { return str(Predicate::Op::EndsWith, std::move(s), options); }

private:
    Predicate cmp(Predicate::Op op, const AttributeValue& v) const;
    Predicate obj(Predicate::Op op, const ObjectID& o) const;
    Predicate str(Predicate::Op op, std::string s, unsigned options) const;
    std::string key_;
    bool any_, count_;
};

// An attribute or to-one relationship by name.
inline KeyExpression key(std::string k) { return KeyExpression(std::move(k), false, false); }
// ANY member of a to-many relationship.
inline KeyExpression any(std::string k) { return KeyExpression(std::move(k), true, false); }
// The number of members of a to-many relationship (key.@count).
inline KeyExpression count(std::string k) { return KeyExpression(std::move(k), false, true); }

}  // namespace platform
