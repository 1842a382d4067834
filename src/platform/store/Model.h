#pragma once
// The description of what the store holds: entities with attributes and relationships,
// built once in code (the app's compiled model) and then frozen by finalize(), which
// resolves inverses and decides how each relationship is kept in SQLite.
//
// Threads: built on one thread before the store opens; read-only and shared afterwards.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/store/AttributeValue.h"

namespace platform {

class ManagedObject;
class EntityDescription;
class Predicate;

enum class AttributeType { String, Int16, Int32, Int64, Bool, Double, Date, Data, Object };

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::String;
    // Kept in memory only, never written (the "any object" attributes are always transient).
    bool isTransient = false;
    bool isIndexed = false;
    AttributeValue defaultValue;
    int index = -1;  // position among the entity's attributes

    AttributeDescription& transient() { isTransient = true; return *this; }
    AttributeDescription& indexed() { isIndexed = true; return *this; }
    AttributeDescription& defaultsTo(AttributeValue v) { defaultValue = std::move(v); return *this; }
    bool isInteger() const {
        return type == AttributeType::Int16 || type == AttributeType::Int32 || type == AttributeType::Int64 ||
               type == AttributeType::Bool;
    }
};

enum class DeleteRule { Nullify, Cascade };

struct RelationshipDescription {
    // How the relationship lives in SQLite.
    enum class Storage {
        ForeignKey,         // a column of this entity's table holds the destination's key
        InverseForeignKey,  // the destination's table holds our key (the inverse's column)
        JoinTable,          // a two-column table; `joinSourceIsSelf` says which column is ours
    };

    std::string name;
    std::string destinationName;
    std::string inverseName;
    bool isToMany = false;
    bool isOrdered = false;
    DeleteRule deleteRule = DeleteRule::Nullify;

    // Resolved by ManagedObjectModel::finalize().
    const EntityDescription* destination = nullptr;
    const RelationshipDescription* inverse = nullptr;
    const EntityDescription* owner = nullptr;
    int index = -1;  // position among the entity's relationships
    int slot = -1;   // position among the entity's to-one or to-many slots
    Storage storage = Storage::ForeignKey;
    std::string joinTable;
    bool joinSourceIsSelf = true;

    RelationshipDescription& ordered() { isOrdered = true; return *this; }
    RelationshipDescription& cascade() { deleteRule = DeleteRule::Cascade; return *this; }
    // For a one-to-one pair: keep the key column on this side (the smaller table, usually).
    RelationshipDescription& keepsKey() { prefersKey = true; return *this; }
    bool prefersKey = false;

    // SQL column names, quoted.
    std::string joinSelfColumn() const { return joinSourceIsSelf ? "\"Z_SRC\"" : "\"Z_DST\""; }
    std::string joinOtherColumn() const { return joinSourceIsSelf ? "\"Z_DST\"" : "\"Z_SRC\""; }
    // For an ordered to-many kept by the inverse's foreign key: the position column.
    std::string orderColumn() const { return "Z_ORDER_" + name; }
};

class EntityDescription {
public:
    using Factory = std::function<std::shared_ptr<ManagedObject>()>;

    explicit EntityDescription(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    // SQL table name, quoted.
    std::string table() const { return "\"Z" + name_ + "\""; }

    AttributeDescription& attribute(std::string name, AttributeType type);
    RelationshipDescription& toOne(std::string name, std::string destination, std::string inverse);
    RelationshipDescription& toMany(std::string name, std::string destination, std::string inverse);
    // A composite index over stored attributes or to-one relationships.
    void index(std::vector<std::string> keys) { compositeIndexes_.push_back(std::move(keys)); }
    // The class of the objects: a subclass of ManagedObject made by the factory.
    void setFactory(Factory f) { factory_ = std::move(f); }
    const Factory& factory() const { return factory_; }

    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    const std::vector<RelationshipDescription>& relationships() const { return relationships_; }
    const std::vector<std::vector<std::string>>& compositeIndexes() const { return compositeIndexes_; }
    const AttributeDescription* attributeNamed(std::string_view n) const;
    const RelationshipDescription* relationshipNamed(std::string_view n) const;
    int toOneCount() const { return toOneCount_; }
    int toManyCount() const { return toManyCount_; }
    // Stored (non-transient) attributes in column order, and to-one relationships kept here.
    const std::vector<const AttributeDescription*>& storedAttributes() const { return stored_; }
    const std::vector<const RelationshipDescription*>& foreignKeys() const { return foreignKeys_; }

private:
    friend class ManagedObjectModel;
    std::string name_;
    std::vector<AttributeDescription> attributes_;
    std::vector<RelationshipDescription> relationships_;
    std::vector<std::vector<std::string>> compositeIndexes_;
    std::unordered_map<std::string, int> attributeIndex_, relationshipIndex_;
    Factory factory_;
    int toOneCount_ = 0, toManyCount_ = 0;
    std::vector<const AttributeDescription*> stored_;
    std::vector<const RelationshipDescription*> foreignKeys_;
};

class ManagedObjectModel {
public:
    EntityDescription& addEntity(std::string name);
    // Resolves destinations and inverses and picks storage. Returns an empty string on
    // success, otherwise what is wrong with the model.
    std::string finalize();
    bool isFinal() const { return final_; }

    const EntityDescription* entity(std::string_view name) const;
    const std::vector<std::unique_ptr<EntityDescription>>& entities() const { return entities_; }

    // Named fetch templates: an entity and a predicate built from substitution variables.
    using TemplateBuilder = std::function<Predicate(const std::map<std::string, AttributeValue>&)>;
    void setFetchRequestTemplate(std::string name, std::string entity, TemplateBuilder build);
    struct Template {
        std::string entity;
        TemplateBuilder build;
    };
    const Template* fetchRequestTemplate(std::string_view name) const;

private:
    std::vector<std::unique_ptr<EntityDescription>> entities_;
    std::map<std::string, Template, std::less<>> templates_;
    bool final_ = false;
};

}  // namespace platform
