/*
 * Gives a predicate two equivalent uses: as an SQL condition on the rows of an alias t, and as a
 * direct test of an object in memory. The SQL side walks the tree and returns text, while its
 * constants collect in CompiledSql::params in the order of their question marks. The in-memory
 * side walks the same tree over the object's values and related identifiers. Both convert
 * constants with coerce and choose text operators with textOp, so a change to one side's treatment
 * of nil, empty lists or != needs the same change on the other.
 */
#include "platform/store/PredicateCompiler.h"

#include <cstdio>
#include <cstdlib>

#include "platform/store/ManagedObject.h"
#include "platform/store/Model.h"
#include "platform/store/sqlite/Connection.h"

namespace platform {
namespace {

using Op = Predicate::Op;
using Storage = RelationshipDescription::Storage;

using sqlite::quoteName;

// Constants take the attribute's kind where that is lossless, so that SQLite's column
// affinity and the in-memory comparison see the same pair of values.
AttributeValue coerce(const AttributeDescription& a, const AttributeValue& v) {
    // Nil stays nil whatever the attribute's type, so the nil tests further on still recognise it.
    if (v.isNone()) return v;
    switch (a.type) {
        case AttributeType::String:
            // A number compared with a string attribute becomes its decimal text: 7 is compared as
            // "7".
            if (v.kind() == AttributeValue::Kind::Integer || v.kind() == AttributeValue::Kind::Bool)
                return AttributeValue(std::to_string(v.toInt64()));
            if (v.kind() == AttributeValue::Kind::Double) {
                char buf[64];
                // Seventeen significant digits are enough to read the same double back; 0.5 gives
                // "0.5", but 0.1 gives "0.10000000000000001".
                std::snprintf(buf, sizeof buf, "%.17g", v.toDouble());
                return AttributeValue(std::string(buf));
            }
            return v;
        case AttributeType::Int16:
        case AttributeType::Int32:
        case AttributeType::Int64:
        case AttributeType::Bool:
            if (v.kind() == AttributeValue::Kind::Bool) return AttributeValue(static_cast<long long>(v.toInt64()));
            if (const std::string* s = v.getString()) {
                char* end = nullptr;
                long long i = std::strtoll(s->c_str(), &end, 10);
                // The whole string has to be a number: "42" becomes 42, while "42x" and the empty
                // string stay strings. In memory such a string is not comparable with an integer,
                // so only != holds.
                if (!s->empty() && end && *end == 0) return AttributeValue(i);
            }
            return v;
        case AttributeType::Double:
            if (v.kind() == AttributeValue::Kind::Bool) return AttributeValue(v.toDouble());
            return v;
        case AttributeType::Date:
            if (v.isNumber()) return AttributeValue(Date{v.toDouble()});
            return v;
        default: return v;
    }
}

// NotEqual falls to Equal here; callers negate the result themselves.
int textOp(Op op) {
    switch (op) {
        case Op::Like: return static_cast<int>(textmatch::Op::Like);
        case Op::Contains: return static_cast<int>(textmatch::Op::Contains);
        case Op::BeginsWith: return static_cast<int>(textmatch::Op::BeginsWith);
        case Op::EndsWith: return static_cast<int>(textmatch::Op::EndsWith);
        default: return static_cast<int>(textmatch::Op::Equal);
    }
}

// Equal and NotEqual need the text function only when options ask for folding. The ordering
// operators are not text matches even with options; they compare folded strings instead.
bool isTextMatch(Op op, unsigned options) {
    return op == Op::Like || op == Op::Contains || op == Op::BeginsWith || op == Op::EndsWith ||
           ((op == Op::Equal || op == Op::NotEqual) && options != 0);
}

const char* sqlOp(Op op) {
    switch (op) {
        case Op::Equal: return "=";
        // With <> a NULL column would give NULL and the row would drop out. IS NOT counts a
        // missing value as different, as evalAttribute does.
        case Op::NotEqual: return "IS NOT";
        case Op::Less: return "<";
        case Op::LessEqual: return "<=";
        case Op::Greater: return ">";
        case Op::GreaterEqual: return ">=";
        default: return "=";
    }
}

// Each method returns a piece of SQL and appends its constants to out.params as it goes. A piece
// must therefore appear in the final text once, and in the order in which it was made, or the
// question marks would pair with the wrong values.
struct Compiler {
    const EntityDescription& e;
    CompiledSql& out;

    std::string param(AttributeValue v) {
        out.params.push_back(std::move(v));
        return "?";
    }
    // Built in place: moving a temporary value into the list trips a false alarm of GCC 12's
    // uninitialised-use check in optimised builds.
    std::string intParam(long long v) {
        out.params.emplace_back(v);
        return "?";
    }
    // An empty identifier is written as a literal NULL and adds no parameter.
    std::string keyParam(const ObjectID& id) { return id ? intParam(static_cast<long long>(id.key())) : "NULL"; }

    // Gives "?,?,?" for three objects and an empty string for none, which callers must catch
    // before they write IN.
    std::string list(const std::vector<ObjectID>& ids) {
        std::string s;
        for (const auto& id : ids) {
            if (!s.empty()) s += ',';
            s += keyParam(id);
        }
        return s;
    }

    // An error does not stop the walk: the failing piece becomes "0" so that the text stays well
    // formed, and err is set. Under a Not that "0" would turn true, so the text means nothing
    // unless err is still empty at the end.
    std::string compile(const Predicate& p, std::string& err) {
        const auto& n = p.node();
        switch (n.kind) {
            case Predicate::Kind::True: return "1";
            case Predicate::Kind::False: return "0";
            case Predicate::Kind::Not: return "NOT (" + compile(n.children[0], err) + ")";
            case Predicate::Kind::And:
            case Predicate::Kind::Or: {
                // The neutral results match eval, where a loop over no children ends in true for
                // And and in false for Or.
                if (n.children.empty()) return n.kind == Predicate::Kind::And ? "1" : "0";
                std::string s;
                // Two children A and B give "(A) AND (B)"; the parentheses keep a nested Or from
                // regrouping.
                for (const auto& c : n.children)
                    s += (s.empty() ? "(" : (n.kind == Predicate::Kind::And ? " AND (" : " OR (")) + compile(c, err) + ")";
                return s;
            }
            case Predicate::Kind::Comparison: return comparison(n, err);
        }
        return "0";
    }

    std::string attributeComparison(const Predicate::Node& n, const AttributeDescription& a, std::string& err) {
        // Refused only in SQL; evalAttribute reads a transient attribute like any other.
        if (a.isTransient) {
            err = "transient attribute " + a.name + " cannot be fetched on";
            return "0";
        }
        std::string col = "t." + quoteName(a.name);
        if (n.op == Op::In) {
            // No value can be in an empty list, so the answer is false without looking at the
            // column.
            if (n.rhs.values.empty()) return "0";
            std::string s;
            for (const auto& v : n.rhs.values) s += (s.empty() ? "" : ",") + param(coerce(a, v));
            return col + " IN (" + s + ")";
        }
        AttributeValue v = coerce(a, n.rhs.value);
        // For example, key("name").like("beat*") becomes a tn_match call on t."name" with "beat*"
        // as its bound last argument. The operator and option numbers are written into the text
        // because they are not caller strings.
        if (isTextMatch(n.op, n.options)) {
            std::string m = "tn_match(" + std::to_string(textOp(n.op)) + "," + std::to_string(n.options) + "," + col +
                            "," + param(v) + ")";
            return n.op == Op::NotEqual ? "NOT " + m : m;
        }
        // In SQL a comparison with NULL is never true, so nil needs IS NULL and IS NOT NULL.
        // Nothing is smaller or greater than nil, hence "0" for the ordering operators.
        if (v.isNone()) {
            if (n.op == Op::Equal) return col + " IS NULL";
            if (n.op == Op::NotEqual) return col + " IS NOT NULL";
            return "0";
        }
        // Only <, <=, > and >= get here with options set, since Equal and NotEqual went to
        // tn_match. Both sides are folded with the same options, as compareValues does.
        if (n.options != 0 && v.isString())
            return "tn_fold(" + col + "," + std::to_string(n.options) + ") " + sqlOp(n.op) + " tn_fold(" + param(v) +
                   "," + std::to_string(n.options) + ")";
        return col + " " + sqlOp(n.op) + " " + param(v);
    }

    // SQL selecting the keys of the destination objects related to t.
    std::string relatedKeys(const RelationshipDescription& r) {
        // Every storage form names its result column x where it yields keys, because callers read
        // k.x. The text refers to t, so it works only inside a query that defines that alias, and
        // it binds no parameters.
        switch (r.storage) {
            case Storage::ForeignKey:
                // A SELECT without FROM turns the row's own column into a list of one key, or of
                // none when the column is NULL.
                return "SELECT t." + quoteName(r.name) + " AS x WHERE t." + quoteName(r.name) + " IS NOT NULL";
            case Storage::InverseForeignKey:
                // The link is kept in the destination's rows, in the column of the inverse
                // relationship, so r.inverse must be set for this storage.
                return "SELECT d.\"Z_PK\" AS x FROM " + r.destination->table() + " d WHERE d." + quoteName(r.inverse->name) +
                       " = t.\"Z_PK\"";
            case Storage::JoinTable:
                return "SELECT j." + r.joinOtherColumn() + " AS x FROM " + r.joinTable + " j WHERE j." +
                       r.joinSelfColumn() + " = t.\"Z_PK\"";
        }
        return "SELECT NULL WHERE 0";
    }

    std::string relationshipComparison(const Predicate::Node& n, const RelationshipDescription& r, std::string& err) {
        // Handled before the operand check below, because a count is compared with a number and
        // not with an object.
        if (n.count) {
            if (!r.isToMany) {
                err = n.key + ".@count needs a to-many relationship";
                return "0";
            }
            if (n.op == Op::In || isTextMatch(n.op, n.options)) {
                err = "unsupported comparison of " + n.key + ".@count";
                return "0";
            }
            // COUNT gives 0 rather than NULL when nothing is related, so count("parts") == 0 finds
            // the objects without parts.
            return "(SELECT COUNT(*) FROM (" + relatedKeys(r) + ")) " + sqlOp(n.op) + " " +
                   intParam(static_cast<long long>(n.rhs.value.toInt64()));
        }
        // An object operand passes, and so does a plain nil, which is what == nullptr produces. A
        // number, a string or a list of values is an error.
        if (!n.rhs.isObject && !(n.rhs.value.isNone() && n.op != Op::In)) {
            err = n.key + " is a relationship: compare it with objects";
            return "0";
        }
        // The key lies in the row itself, so no subquery is needed.
        if (!r.isToMany && r.storage == Storage::ForeignKey) {
            std::string col = "t." + quoteName(r.name);
            if (n.op == Op::In) return n.rhs.objects.empty() ? "0" : col + " IN (" + list(n.rhs.objects) + ")";
            if (!n.rhs.object) return col + (n.op == Op::Equal ? " IS NULL" : " IS NOT NULL");
            if (n.op == Op::Equal) return col + " = " + keyParam(n.rhs.object);
            // IS NOT also keeps the rows whose column is NULL: an object without a relation
            // differs from any given object.
            if (n.op == Op::NotEqual) return col + " IS NOT " + keyParam(n.rhs.object);
            err = "unsupported comparison of " + n.key;
            return "0";
        }
        // Membership goes through the index on the far side: the keys of every t related to
        // the given objects.
        if ((n.op == Op::Equal && n.rhs.object) || n.op == Op::In) {
            std::string targets = n.op == Op::In ? list(n.rhs.objects) : keyParam(n.rhs.object);
            // Only an empty IN list leaves this text empty, as a single object yields a question
            // mark.
            if (targets.empty()) return "0";
            // For an object with key 5 the inner SELECT lists the rows joined to 5. It does not
            // mention t, so it need not run again for each row of t.
            if (r.storage == Storage::JoinTable)
                return "t.\"Z_PK\" IN (SELECT j." + r.joinSelfColumn() + " FROM " + r.joinTable + " j WHERE j." +
                       r.joinOtherColumn() + " IN (" + targets + "))";
            return "t.\"Z_PK\" IN (SELECT d." + quoteName(r.inverse->name) + " FROM " + r.destination->table() +
                   " d WHERE d.\"Z_PK\" IN (" + targets + "))";
        }
        // Nil and != ask about the related rows of one particular t, so they use the subquery that
        // is tied to it.
        std::string keys = relatedKeys(r);
        if (n.op == Op::In)
            return n.rhs.objects.empty() ? "0"
                                         : "EXISTS (SELECT 1 FROM (" + keys + ") k WHERE k.x IN (" + list(n.rhs.objects) + "))";
        if (!n.rhs.object) {
            // nil: no related object at all (to-one), or not ANY (to-many) in the same sense.
            return std::string(n.op == Op::Equal ? "NOT " : "") + "EXISTS (" + keys + ")";
        }
        if (n.op == Op::Equal) return "EXISTS (SELECT 1 FROM (" + keys + ") k WHERE k.x = " + keyParam(n.rhs.object) + ")";
        if (n.op == Op::NotEqual) {
            // For a to-many relationship != means that some member is another object. Against 5,
            // the members {5, 7} match, while {5} and an empty set do not.
            if (r.isToMany)
                return "EXISTS (SELECT 1 FROM (" + keys + ") k WHERE k.x IS NOT " + keyParam(n.rhs.object) + ")";
            // For a to-one relationship != also holds when nothing is related, so the test is that
            // the target is absent.
            return "NOT EXISTS (SELECT 1 FROM (" + keys + ") k WHERE k.x = " + keyParam(n.rhs.object) + ")";
        }
        err = "unsupported comparison of " + n.key;
        return "0";
    }

    std::string comparison(const Predicate::Node& n, std::string& err) {
        // Attributes are looked up before relationships, in the same order as in eval.
        if (const AttributeDescription* a = e.attributeNamed(n.key)) return attributeComparison(n, *a, err);
        if (const RelationshipDescription* r = e.relationshipNamed(n.key)) return relationshipComparison(n, *r, err);
        err = "no key " + n.key + " on " + e.name();
        return "0";
    }
};

// ---- in memory ----

bool comparable(const AttributeValue& a, const AttributeValue& b) {
    // Numbers and dates may be mixed, since both can be read as doubles. Other values must share a
    // kind, and nil is comparable with nothing.
    bool an = a.isNumber() || a.kind() == AttributeValue::Kind::Date;
    bool bn = b.isNumber() || b.kind() == AttributeValue::Kind::Date;
    return (an && bn) || (a.kind() == b.kind() && !a.isNone());
}

// Returns -1, 0 or 1. Call it only for a pair that comparable accepts: the data branch
// dereferences b's bytes without a check.
int compareValues(const AttributeValue& a, const AttributeValue& b, unsigned options) {
    if (a.isString() && b.isString()) {
        int c = options ? textmatch::fold(a.string(), options).compare(textmatch::fold(b.string(), options))
                        : a.string().compare(b.string());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Integers are compared as such because a double cannot hold all of them: 9007199254740992 and
    // 9007199254740993 would become equal.
    if (a.kind() == AttributeValue::Kind::Integer && b.kind() == AttributeValue::Kind::Integer) {
        auto x = a.toInt64(), y = b.toInt64();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (const Bytes* x = a.getData()) {
        const Bytes* y = b.getData();
        return *x < *y ? -1 : (*x == *y ? 0 : 1);
    }
    // Mixed pairs end here, such as the integer 2 against 2.5.
    double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Turns the sign of a comparison into the operator's answer. Operators without an order, such as
// In and Like, give false.
bool applyOrdered(Op op, int c) {
    switch (op) {
        case Op::Equal: return c == 0;
        case Op::NotEqual: return c != 0;
        case Op::Less: return c < 0;
        case Op::LessEqual: return c <= 0;
        case Op::Greater: return c > 0;
        case Op::GreaterEqual: return c >= 0;
        default: return false;
    }
}

// Takes the cases in the order of attributeComparison: list, text match, nil, then ordinary
// values.
bool evalAttribute(const Predicate::Node& n, const AttributeDescription& a, const ManagedObject& o) {
    AttributeValue lhs = o.value(a);
    if (n.op == Op::In) {
        for (const auto& v : n.rhs.values)
            if (!lhs.isNone() && lhs == coerce(a, v)) return true;
        return false;
    }
    AttributeValue rhs = coerce(a, n.rhs.value);
    if (isTextMatch(n.op, n.options)) {
        // A value that is not a string matches no pattern, so != with options is true for it.
        bool m = lhs.isString() && rhs.isString() &&
                 textmatch::match(static_cast<textmatch::Op>(textOp(n.op)), lhs.string(), rhs.string(), n.options);
        return n.op == Op::NotEqual ? !m : m;
    }
    if (rhs.isNone()) {
        if (n.op == Op::Equal) return lhs.isNone();
        if (n.op == Op::NotEqual) return !lhs.isNone();
        return false;
    }
    // A missing value differs from every constant and is neither smaller nor greater than one;
    // this is the counterpart of IS NOT.
    if (lhs.isNone()) return n.op == Op::NotEqual;
    // Values of unrelated kinds are simply different, so they are never passed to compareValues.
    if (!comparable(lhs, rhs)) return n.op == Op::NotEqual;
    return applyOrdered(n.op, compareValues(lhs, rhs, n.options));
}

bool evalRelationship(const Predicate::Node& n, const RelationshipDescription& r, const ManagedObject& o) {
    if (n.count) {
        if (!r.isToMany) return false;
        auto c = static_cast<long long>(o.relatedIDs(r).size());
        long long v = n.rhs.value.toInt64();
        return applyOrdered(n.op, c < v ? -1 : (c > v ? 1 : 0));
    }
    // To-one and to-many relationships are both read as a list; for a to-one the code below looks
    // only at whether it is empty and at its first element.
    std::vector<ObjectID> related = o.relatedIDs(r);
    if (n.op == Op::In) {
        // One common object is enough: {5, 7} matches the list {7, 9}.
        for (const auto& x : related)
            for (const auto& y : n.rhs.objects)
                if (x == y) return true;
        return false;
    }
    const ObjectID& target = n.rhs.object;
    // The target is empty for a null object and for == nullptr alike, so both ask whether anything
    // is related.
    if (!target) return n.op == Op::Equal ? related.empty() : !related.empty();
    if (n.op == Op::Equal) {
        for (const auto& x : related)
            if (x == target) return true;
        return false;
    }
    if (n.op == Op::NotEqual) {
        // Some member other than the target is needed, so an empty relationship fails here,
        // whereas an empty to-one below passes.
        if (r.isToMany) {
            for (const auto& x : related)
                if (x != target) return true;
            return false;
        }
        return related.empty() || related.front() != target;
    }
    return false;
}

// And stops at the first child that fails and Or at the first that holds, so later children may
// not be looked at.
bool eval(const Predicate& p, const ManagedObject& o) {
    const auto& n = p.node();
    switch (n.kind) {
        case Predicate::Kind::True: return true;
        case Predicate::Kind::False: return false;
        case Predicate::Kind::Not: return !eval(n.children[0], o);
        case Predicate::Kind::And:
            for (const auto& c : n.children)
                if (!eval(c, o)) return false;
            return true;
        case Predicate::Kind::Or:
            for (const auto& c : n.children)
                if (eval(c, o)) return true;
            return false;
        case Predicate::Kind::Comparison: {
            // Keys are resolved against the object's own entity. An unknown key is false here,
            // where compilePredicate reports an error.
            const EntityDescription& e = o.entity();
            if (const AttributeDescription* a = e.attributeNamed(n.key)) return evalAttribute(n, *a, o);
            if (const RelationshipDescription* r = e.relationshipNamed(n.key)) return evalRelationship(n, *r, o);
            return false;
        }
    }
    return false;
}

}  // namespace

// Returns an empty string on success and otherwise the last error met. It replaces out.where but
// appends to out.params, so parameters already in out would come before those of this condition.
std::string compilePredicate(const Predicate& p, const EntityDescription& e, CompiledSql& out) {
    std::string err;
    Compiler c{e, out};
    out.where = c.compile(p, err);
    return err;
}

bool evaluatePredicate(const Predicate& p, const ManagedObject& o) { return eval(p, o); }

// Gives a constant in the form that the compiled SQL binds and the in-memory test compares.
AttributeValue coercedConstant(const AttributeDescription& a, const AttributeValue& v) { return coerce(a, v); }

}  // namespace platform
