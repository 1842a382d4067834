/*
 * Builds predicate trees and renders them as text. The factories fill a node and then hold it
 * through a pointer to const, so copies of a predicate share one tree that is not changed
 * afterwards. Operators on a KeyExpression pass through cmp, obj or str, which pack the right-hand
 * side into an Operand and hand it to comparison together with the key and its any and count
 * flags. No key is looked up in a model here, so an unknown name goes into the tree like any
 * other.
 */
#include "platform/store/Predicate.h"

#include "platform/store/ManagedObject.h"

namespace platform {

// The node is filled while it is still mutable and only then stored as const.
Predicate::Predicate(Kind k) {
    auto n = std::make_shared<Node>();
    n->kind = k;
    node_ = std::move(n);
}

// A single part comes back unwrapped. An empty list gives an And node without children, which the
// compiler and the in-memory evaluation both take as true.
Predicate Predicate::andPredicate(std::vector<Predicate> parts) {
    if (parts.size() == 1) return parts.front();
    Predicate p(Kind::And);
    // The node behind p is const, so a copy that keeps its kind is filled and swapped in.
    auto n = std::make_shared<Node>(*p.node_);
    n->children = std::move(parts);
    p.node_ = std::move(n);
    return p;
}

// Mirrors andPredicate, but an Or without children counts as false.
Predicate Predicate::orPredicate(std::vector<Predicate> parts) {
    if (parts.size() == 1) return parts.front();
    Predicate p(Kind::Or);
    auto n = std::make_shared<Node>(*p.node_);
    n->children = std::move(parts);
    p.node_ = std::move(n);
    return p;
}

Predicate Predicate::notPredicate(Predicate inner) {
    Predicate p(Kind::Not);
    auto n = std::make_shared<Node>(*p.node_);
    // Exactly one child is stored; description, compile and eval read children[0] without
    // checking.
    n->children.push_back(std::move(inner));
    p.node_ = std::move(n);
    return p;
}

// Takes every combination of key, operator and operand; those that make no sense for an entity
// come to light only when the tree is compiled.
Predicate Predicate::comparison(std::string key, Op op, Operand rhs, unsigned options, bool any, bool count) {
    Predicate p(Kind::Comparison);
    auto n = std::make_shared<Node>(*p.node_);
    n->key = std::move(key);
    n->op = op;
    n->rhs = std::move(rhs);
    n->options = options;
    n->any = any;
    n->count = count;
    p.node_ = std::move(n);
    return p;
}

namespace {
const char* opText(Predicate::Op op) {
    switch (op) {
        case Predicate::Op::Equal: return "==";
        case Predicate::Op::NotEqual: return "!=";
        case Predicate::Op::Less: return "<";
        case Predicate::Op::LessEqual: return "<=";
        case Predicate::Op::Greater: return ">";
        case Predicate::Op::GreaterEqual: return ">=";
        case Predicate::Op::In: return "IN";
        case Predicate::Op::Like: return "LIKE";
        case Predicate::Op::Contains: return "CONTAINS";
        case Predicate::Op::BeginsWith: return "BEGINSWITH";
        case Predicate::Op::EndsWith: return "ENDSWITH";
    }
    return "?";
}
}  // namespace

std::string Predicate::description() const {
    const Node& n = *node_;
    switch (n.kind) {
        case Kind::True: return "TRUEPREDICATE";
        case Kind::False: return "FALSEPREDICATE";
        case Kind::Not: return "NOT (" + n.children[0].description() + ")";
        case Kind::And:
        case Kind::Or: {
            std::string s;
            for (size_t i = 0; i < n.children.size(); ++i) {
                if (i) s += n.kind == Kind::And ? " AND " : " OR ";
                // Each part gets its own parentheses, so nesting stays visible: a && b && c prints
                // as ((a) AND (b)) AND (c), with the text of each part in place of its letter.
                s += "(" + n.children[i].description() + ")";
            }
            return s;
        }
        case Kind::Comparison: {
            std::string s = n.any ? "ANY " : "";
            s += n.key + (n.count ? ".@count " : " ") + opText(n.op);
            if (n.options) {
                s += "[";
                if (n.options & textmatch::CaseInsensitive) s += "c";
                if (n.options & textmatch::DiacriticInsensitive) s += "d";
                s += "]";
            }
            s += " ";
            if (n.op == Op::In) {
                s += "{";
                // KeyExpression::in fills either the values or the objects, so one of these two
                // loops has nothing to print.
                for (size_t i = 0; i < n.rhs.values.size(); ++i) s += (i ? ", " : "") + n.rhs.values[i].description();
                for (size_t i = 0; i < n.rhs.objects.size(); ++i)
                    s += (i ? ", " : "") + n.rhs.objects[i].uriRepresentation();
                s += "}";
            } else if (n.rhs.isObject) {
                s += n.rhs.object ? n.rhs.object.uriRepresentation() : "nil";
            } else {
                s += n.rhs.value.description();
            }
            return s;
        }
    }
    return "?";
}

Predicate KeyExpression::cmp(Predicate::Op op, const AttributeValue& v) const {
    Predicate::Operand o;
    o.value = v;
    return Predicate::comparison(key_, op, std::move(o), 0, any_, count_);
}

// isObject is set even for an empty identifier, which keeps "no object" apart from a plain value
// and makes description print nil.
Predicate KeyExpression::obj(Predicate::Op op, const ObjectID& id) const {
    Predicate::Operand o;
    o.object = id;
    o.isObject = true;
    return Predicate::comparison(key_, op, std::move(o), 0, any_, count_);
}

Predicate KeyExpression::str(Predicate::Op op, std::string s, unsigned options) const {
    Predicate::Operand o;
    o.value = AttributeValue(std::move(s));
    return Predicate::comparison(key_, op, std::move(o), options, any_, count_);
}

Predicate KeyExpression::operator==(const ManagedObject& o) const { return obj(Predicate::Op::Equal, o.objectID()); }
Predicate KeyExpression::operator!=(const ManagedObject& o) const { return obj(Predicate::Op::NotEqual, o.objectID()); }
// A null pointer becomes an empty identifier and so a test for no related object.
Predicate KeyExpression::operator==(const std::shared_ptr<ManagedObject>& o) const {
    return obj(Predicate::Op::Equal, o ? o->objectID() : ObjectID());
}
Predicate KeyExpression::operator!=(const std::shared_ptr<ManagedObject>& o) const {
    return obj(Predicate::Op::NotEqual, o ? o->objectID() : ObjectID());
}

Predicate KeyExpression::in(std::vector<AttributeValue> values) const {
    Predicate::Operand o;
    o.values = std::move(values);
    return Predicate::comparison(key_, Predicate::Op::In, std::move(o), 0, any_, count_);
}

// isObject marks the list as one of objects even when it is empty. A relationship compared with an
// empty object list therefore compiles to false, while a list of values is an error there.
Predicate KeyExpression::in(std::vector<ObjectID> objects) const {
    Predicate::Operand o;
    o.objects = std::move(objects);
    o.isObject = true;
    return Predicate::comparison(key_, Predicate::Op::In, std::move(o), 0, any_, count_);
}

}  // namespace platform
