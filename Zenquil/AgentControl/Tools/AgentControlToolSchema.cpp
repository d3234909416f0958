/*
 * Holds a tool argument's description as an immutable tree and renders it as JSON in two ways. The
 * factories fill a Data block and wrap it in a shared pointer to const, so copies and nested
 * schemas share it and nothing can alter it afterwards. value() and writeJson() walk the same tree
 * recursively, one building a QJsonObject and the other writing in a fixed order, so a change to
 * one rendering has to be made in both.
 */
#include "AgentControl/Tools/AgentControlToolSchema.h"

#include "Support/JsonWriter.h"

#include <QJsonArray>

namespace zenquil {

// One block serves all kinds: a factory sets the fields its kind uses and leaves the rest at their
// defaults, which lets the defaulted comparison look at every field without checking the kind.
// Nesting works because a schema is only a pointer to such a block.
struct AgentControlToolSchema::Data {
    Kind kind = Kind::String;
    QString description;
    QStringList enumValues;
    std::optional<qint64> maximum;
    std::optional<AgentControlToolSchema> items;
    // A vector, so order counts in comparisons: {a, b} and {b, a} are different schemas even
    // though value() gives equal JSON for them.
    Properties properties;
    QStringList required;

    bool operator==(const Data&) const = default;
};

// Reached through the factories, which always pass a filled block; the accessors rely on that and
// dereference without a check. Moving from a schema leaves its pointer null, so a moved-from
// schema may only be assigned to or destroyed.
AgentControlToolSchema::AgentControlToolSchema(std::shared_ptr<const Data> data)
    : data_(std::move(data))
{
}

AgentControlToolSchema AgentControlToolSchema::string(QString description, QStringList enumValues)
{
    auto data = std::make_shared<Data>();
    data->kind = Kind::String;
    data->description = std::move(description);
    data->enumValues = std::move(enumValues);
    return AgentControlToolSchema(std::move(data));
}

// Unbounded is expressed by an empty optional and not by a special number, so 0 is a real bound
// and is rendered as "maximum":0.
AgentControlToolSchema AgentControlToolSchema::integer(QString description, std::optional<qint64> maximum)
{
    auto data = std::make_shared<Data>();
    data->kind = Kind::Integer;
    data->description = std::move(description);
    data->maximum = maximum;
    return AgentControlToolSchema(std::move(data));
}

AgentControlToolSchema AgentControlToolSchema::boolean(QString description)
{
    auto data = std::make_shared<Data>();
    data->kind = Kind::Boolean;
    data->description = std::move(description);
    return AgentControlToolSchema(std::move(data));
}

// The one factory that sets items, and it always does. Both renderers depend on this when they
// follow items() for an array without testing for null.
AgentControlToolSchema AgentControlToolSchema::array(QString description, AgentControlToolSchema items)
{
    auto data = std::make_shared<Data>();
    data->kind = Kind::Array;
    data->description = std::move(description);
    data->items = std::move(items);
    return AgentControlToolSchema(std::move(data));
}

// Required names are stored as given and not compared with the properties, so a misspelt name
// would be rendered unchanged.
AgentControlToolSchema AgentControlToolSchema::object(QString description, Properties properties, QStringList required)
{
    auto data = std::make_shared<Data>();
    data->kind = Kind::Object;
    data->description = std::move(description);
    data->properties = std::move(properties);
    data->required = std::move(required);
    return AgentControlToolSchema(std::move(data));
}

AgentControlToolSchema::Kind AgentControlToolSchema::kind() const
{
    return data_->kind;
}

const QString& AgentControlToolSchema::description() const
{
    return data_->description;
}

const QStringList& AgentControlToolSchema::enumValues() const
{
    return data_->enumValues;
}

const std::optional<qint64>& AgentControlToolSchema::maximum() const
{
    return data_->maximum;
}

// Points into the shared block, so the result stays valid as long as some copy of this schema
// exists. Do not keep it beyond that.
const AgentControlToolSchema* AgentControlToolSchema::items() const
{
    return data_->items ? &*data_->items : nullptr;
}

const AgentControlToolSchema::Properties& AgentControlToolSchema::properties() const
{
    return data_->properties;
}

const QStringList& AgentControlToolSchema::required() const
{
    return data_->required;
}

namespace {

QString typeName(AgentControlToolSchema::Kind kind)
{
    switch (kind) {
    case AgentControlToolSchema::Kind::String: return QStringLiteral("string");
    case AgentControlToolSchema::Kind::Integer: return QStringLiteral("integer");
    case AgentControlToolSchema::Kind::Boolean: return QStringLiteral("boolean");
    case AgentControlToolSchema::Kind::Array: return QStringLiteral("array");
    case AgentControlToolSchema::Kind::Object: return QStringLiteral("object");
    }
    // Reached only by a value outside the enumeration. The switch has no default so that compilers
    // can warn when a new kind lacks a case.
    return QStringLiteral("string");
}

} // namespace

// Builds the tree bottom-up by calling itself for nested schemas. An array "A" of strings "B"
// becomes {"type":"array","description":"A","items":{"type":"string","description":"B"}}.
// Inserting into a QJsonObject replaces an earlier member of the same name, which is why property
// names have to be unique.
QJsonObject AgentControlToolSchema::value() const
{
    QJsonObject object{{QStringLiteral("type"), typeName(kind())}, {QStringLiteral("description"), description()}};
    switch (kind()) {
    case Kind::String:
        if (!enumValues().isEmpty())
            object.insert(QStringLiteral("enum"), QJsonArray::fromStringList(enumValues()));
        break;
    case Kind::Integer:
        // Tests whether a bound is present, not whether it is non-zero.
        if (maximum())
            object.insert(QStringLiteral("maximum"), *maximum());
        break;
    case Kind::Boolean: break;
    case Kind::Array: object.insert(QStringLiteral("items"), items()->value()); break;
    case Kind::Object: {
        QJsonObject members;
        for (const auto& [name, schema] : properties())
            members.insert(name, schema.value());
        // Inserted even when there are no properties, whereas an empty "required" is left out.
        object.insert(QStringLiteral("properties"), members);
        if (!required().isEmpty())
            object.insert(QStringLiteral("required"), QJsonArray::fromStringList(required()));
        break;
    }
    }
    return object;
}

// Streams what value() would build, without the intermediate objects. Each nested call writes one
// complete object, so it has to follow its key directly.
void AgentControlToolSchema::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field("type", typeName(kind()));
    writer.field("description", description());
    switch (kind()) {
    case Kind::String:
        if (!enumValues().isEmpty())
            writer.field("enum", enumValues());
        break;
    case Kind::Integer:
        if (maximum())
            writer.field("maximum", *maximum());
        break;
    case Kind::Boolean: break;
    case Kind::Array:
        writer.key("items");
        items()->writeJson(writer);
        break;
    case Kind::Object:
        writer.key("properties");
        writer.beginObject();
        for (const auto& [name, schema] : properties()) {
            writer.key(name);
            schema.writeJson(writer);
        }
        writer.endObject();
        if (!required().isEmpty())
            writer.field("required", required());
        break;
    }
    writer.endObject();
}

bool AgentControlToolSchema::operator==(const AgentControlToolSchema& other) const
{
    // Copies share one block and compare equal by pointer without a walk. Otherwise the blocks are
    // compared field by field, which comes back here for nested schemas.
    return data_ == other.data_ || *data_ == *other.data_;
}

} // namespace zenquil
