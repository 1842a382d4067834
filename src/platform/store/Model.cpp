/*
 * Builds entity descriptions as growing vectors with name-to-position maps, then links them by raw
 * pointers. The building calls only append and record names, so a relationship may name an entity
 * that is added later. finalize() turns those names into pointers and picks one storage form per
 * relationship, such that both sides of an inverse pair agree on the same column or join table.
 * Those pointers aim into the vectors, so attributes and relationships must all be declared before
 * it runs.
 */
#include "platform/store/Model.h"

#include "platform/store/Predicate.h"

namespace platform {

// The returned reference is for chaining settings at once: the next attribute() on this entity may
// reallocate the vector and leave it dangling. With a repeated name, lookups find the later entry.
AttributeDescription& EntityDescription::attribute(std::string name, AttributeType type) {
    AttributeDescription a;
    a.name = std::move(name);
    a.type = type;
    a.index = static_cast<int>(attributes_.size());
    if (type == AttributeType::Object) a.isTransient = true;
    attributeIndex_[a.name] = a.index;
    attributes_.push_back(std::move(a));
    return attributes_.back();
}

RelationshipDescription& EntityDescription::toOne(std::string name, std::string destination, std::string inverse) {
    RelationshipDescription r;
    r.name = std::move(name);
    r.destinationName = std::move(destination);
    r.inverseName = std::move(inverse);
    r.index = static_cast<int>(relationships_.size());
    relationshipIndex_[r.name] = r.index;
    relationships_.push_back(std::move(r));
    return relationships_.back();
}

RelationshipDescription& EntityDescription::toMany(std::string name, std::string destination, std::string inverse) {
    RelationshipDescription& r = toOne(std::move(name), std::move(destination), std::move(inverse));
    r.isToMany = true;
    return r;
}

const AttributeDescription* EntityDescription::attributeNamed(std::string_view n) const {
    auto it = attributeIndex_.find(std::string(n));
    return it == attributeIndex_.end() ? nullptr : &attributes_[it->second];
}

const RelationshipDescription* EntityDescription::relationshipNamed(std::string_view n) const {
    auto it = relationshipIndex_.find(std::string(n));
    return it == relationshipIndex_.end() ? nullptr : &relationships_[it->second];
}

EntityDescription& ManagedObjectModel::addEntity(std::string name) {
    // Entities are held by pointer, so references returned earlier survive further additions.
    entities_.push_back(std::make_unique<EntityDescription>(std::move(name)));
    return *entities_.back();
}

const EntityDescription* ManagedObjectModel::entity(std::string_view name) const {
    for (const auto& e : entities_)
        if (e->name() == name) return e.get();
    return nullptr;
}

namespace {
// The side of a pair that owns the storage: the smaller "Entity.relationship" name.
bool isCanonicalSide(const RelationshipDescription& r, const RelationshipDescription& inv) {
    // Called from each side with the arguments swapped. The names decide only when both sides or
    // neither prefer the key.
    if (r.prefersKey != inv.prefersKey) return r.prefersKey;
    return r.owner->name() + "." + r.name < inv.owner->name() + "." + inv.name;
}
}  // namespace

std::string ManagedObjectModel::finalize() {
    if (final_) return {};
    for (auto& e : entities_) {
        // A failed call leaves the model open, so a second call must not append to the lists of
        // the first.
        e->stored_.clear();
        e->foreignKeys_.clear();
        int ones = 0, manys = 0;
        for (auto& r : e->relationships_) {
            r.owner = e.get();
            r.destination = entity(r.destinationName);
            if (!r.destination) return e->name() + "." + r.name + ": no entity " + r.destinationName;
            // To-ones and to-manys count separately: a to-one, a to-many and a to-one get slots 0,
            // 0 and 1.
            r.slot = r.isToMany ? manys++ : ones++;
        }
        e->toOneCount_ = ones;
        e->toManyCount_ = manys;
        for (auto& a : e->attributes_)
            if (!a.isTransient) e->stored_.push_back(&a);
    }
    // A second pass, because it reads the owner and destination of inverses that may belong to
    // entities later in the list.
    for (auto& e : entities_) {
        for (auto& r : e->relationships_) {
            if (!r.inverseName.empty()) {
                r.inverse = r.destination->relationshipNamed(r.inverseName);
                if (!r.inverse || r.inverse->inverseName != r.name || r.inverse->destination != e.get())
                    return e->name() + "." + r.name + ": inverse " + r.inverseName + " does not match";
            }
            const RelationshipDescription* inv = r.inverse;
            if (!r.isToMany) {
                bool fkHere = !inv || inv->isToMany || isCanonicalSide(r, *inv);
                r.storage = fkHere ? RelationshipDescription::Storage::ForeignKey
                                   : RelationshipDescription::Storage::InverseForeignKey;
                if (fkHere) e->foreignKeys_.push_back(&r);
            } else if (inv && !inv->isToMany) {
                r.storage = RelationshipDescription::Storage::InverseForeignKey;
            } else {
                if (r.isOrdered) return e->name() + "." + r.name + ": ordered many-to-many is not supported";
                r.storage = RelationshipDescription::Storage::JoinTable;
                bool canonical = !inv || isCanonicalSide(r, *inv);
                // Both sides name the table after the canonical one: for Post.tags and Tag.posts
                // each gets "Z_Post_tags", and joinSourceIsSelf is true only on Post.
                const RelationshipDescription& c = canonical ? r : *inv;
                r.joinTable = "\"Z_" + c.owner->name() + "_" + c.name + "\"";
                r.joinSourceIsSelf = canonical;
            }
        }
    }
    final_ = true;
    return {};
}

void ManagedObjectModel::setFetchRequestTemplate(std::string name, std::string entity, TemplateBuilder build) {
    templates_[std::move(name)] = Template{std::move(entity), std::move(build)};
}

const ManagedObjectModel::Template* ManagedObjectModel::fetchRequestTemplate(std::string_view name) const {
    auto it = templates_.find(name);
    return it == templates_.end() ? nullptr : &it->second;
}

}  // namespace platform
