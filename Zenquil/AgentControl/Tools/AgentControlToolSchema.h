#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zenquil {

class AgentControlInputSchema;
class JsonWriter;

// The vocabulary in which Agent Control tools describe their arguments: a string (optionally
// one of a list of values), an integer (optionally bounded above), a Boolean, an array of one
// inner schema, or an object of named property schemas. Every schema carries a description.
// An immutable value; nested schemas are shared.
//
// Rendered as a JSON Schema object whose "type" is the kind's name, with "description" always
// (also when empty) and only: "enum" for a string with values, "maximum" for a bounded integer,
// "items" for an array, "properties" and, when not empty, "required" for an object.
class AgentControlToolSchema {
public:
    enum class Kind { String, Integer, Boolean, Array, Object };
    // Named property schemas. Their order carries no meaning to agents; it is kept so that
    // what the server writes is stable and reads like its catalogue. Names are unique.
    using Properties = std::vector<std::pair<QString, AgentControlToolSchema>>;

    static AgentControlToolSchema string(QString description, QStringList enumValues = {});
    static AgentControlToolSchema integer(QString description, std::optional<qint64> maximum = std::nullopt);
    static AgentControlToolSchema boolean(QString description);
    static AgentControlToolSchema array(QString description, AgentControlToolSchema items);
    static AgentControlToolSchema object(QString description, Properties properties, QStringList required = {});

    // A tool's input schema over these arguments (AgentControlInputSchema.h).
    static AgentControlInputSchema inputSchema(Properties properties, QStringList required);

    Kind kind() const;
    const QString& description() const;
    const QStringList& enumValues() const;      // String; empty for the other kinds
    const std::optional<qint64>& maximum() const; // Integer
    const AgentControlToolSchema* items() const;  // Array; null for the other kinds
    const Properties& properties() const;       // Object; empty for the other kinds
    const QStringList& required() const;        // Object

    // The schema as a JSON value (members unordered).
    QJsonObject value() const;
    // The same members, written in the order above with properties in their given order.
    void writeJson(JsonWriter& writer) const;

    bool operator==(const AgentControlToolSchema& other) const;

private:
    struct Data;
    explicit AgentControlToolSchema(std::shared_ptr<const Data> data);
    std::shared_ptr<const Data> data_;
};

} // namespace zenquil
