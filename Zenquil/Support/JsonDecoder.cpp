/*
 * Walks a JSON tree through small decoders, each holding a value, its key path and a pointer to
 * one shared error slot. Lookups by key go through member(), which settles absence and null; the
 * accessors then check the type and convert through JsonReader. Each failure passes through
 * fail(), and the accessor hands back a default, so decoding code can run straight on and test
 * ok() once at the end. Until that test, a default cannot be told from real data.
 */
#include "Support/JsonDecoder.h"

#include "Support/JsonReader.h"

namespace zenquil {

namespace {

QString describe(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a Boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

// Takes the kind and path from typeMismatch(), then replaces its text with one that also names the
// type found, such as "Expected an object but found a string."
DecodeError mismatch(const QString& path, const char* expected, const QJsonValue& found)
{
    DecodeError e = DecodeError::typeMismatch(path, QString::fromLatin1(expected));
    e.detail = QStringLiteral("Expected %1 but found %2.").arg(QString::fromLatin1(expected), describe(found));
    return e;
}

// A number that is no integer (a fraction, out of range) is corrupted data, not a type mismatch.
DecodeError conversionError(const QString& path, const char* expected, const QJsonValue& found)
{
    // The expected type is compared as text, so this wording must stay the same as the one given
    // to the Int accessors below. A string in an integer's place still ends as a type mismatch.
    if (found.isDouble() && qstrcmp(expected, "an integer") == 0)
        return DecodeError::dataCorrupted(path, QStringLiteral("The number does not fit in an integer."));
    return mismatch(path, expected, found);
}

} // namespace

// Starts a fresh error slot, so decoders built this way do not see each other's failures.
JsonDecoder::JsonDecoder(const QJsonValue& value, const QString& path)
    : JsonDecoder(value, path, std::make_shared<State>())
{
}

// Used for children: they join the parent's error slot, and the shared pointer keeps it alive even
// if a child outlives the decoder it came from.
JsonDecoder::JsonDecoder(const QJsonValue& value, const QString& path, std::shared_ptr<State> state)
    : value_(value)
    , path_(path)
    , state_(std::move(state))
{
}

// "items" under "rows[1]" gives "rows[1].items"; at the top level the key stands alone, without a
// leading dot. Dots inside a key are not escaped, so a path is for reading and cannot be split
// back into keys reliably.
QString JsonDecoder::childPath(QStringView key) const
{
    if (path_.isEmpty())
        return key.toString();
    return path_ + QLatin1Char('.') + key.toString();
}

// At the top level the path is just the index, as in "[0]".
QString JsonDecoder::elementPath(qsizetype index) const
{
    return path_ + QStringLiteral("[%1]").arg(index);
}

bool JsonDecoder::requireObject()
{
    if (value_.isObject())
        return true;
    fail(mismatch(path_, "an object", value_));
    return false;
}

bool JsonDecoder::contains(QStringView key) const
{
    return value_.isObject() && value_.toObject().contains(key);
}

bool JsonDecoder::hasValue(QStringView key) const
{
    if (!value_.isObject())
        return false;
    // value() yields Undefined for an absent key, so the two tests cover absence and null.
    const QJsonValue v = value_.toObject().value(key);
    return !v.isUndefined() && !v.isNull();
}

// A value that is no object gives an empty list and records no error; call requireObject() first
// where that matters.
QStringList JsonDecoder::keys() const
{
    return value_.toObject().keys();
}

// An empty result covers three cases: this value is no object, the key is absent, or it is null.
// The first is an error even for optional lookups; the other two are errors only when required.
// For {"a": null}, a required "a" records ValueNotFound and an optional one records nothing. The
// type of a value that is returned has not been checked yet.
std::optional<QJsonValue> JsonDecoder::member(QStringView key, bool required, const char* expected)
{
    if (!value_.isObject()) {
        fail(mismatch(path_, "an object", value_));
        return std::nullopt;
    }
    // Kept in a named local because the iterator points into it; one taken from a temporary object
    // would dangle.
    const QJsonObject o = value_.toObject();
    const auto it = o.constFind(key);
    if (it == o.constEnd()) {
        if (required)
            fail(DecodeError::keyNotFound(childPath(key)));
        return std::nullopt;
    }
    const QJsonValue v = it.value();
    if (v.isNull()) {
        if (required)
            fail(DecodeError::valueNotFound(childPath(key), QString::fromLatin1(expected)));
        return std::nullopt;
    }
    return v;
}

// Generates the required and optional accessor for one scalar type. The required form returns the
// default on any failure. The optional form returns nullopt both for a missing value and for one
// of the wrong type, and only the recorded error tells those apart.
#define ZENQUIL_SCALAR_ACCESSORS(Name, Type, Convert, Expected, Default)                          \
    Type JsonDecoder::require##Name(QStringView key)                                              \
    {                                                                                             \
        const auto v = member(key, true, Expected);                                               \
        if (!v)                                                                                   \
            return Default;                                                                       \
        const auto r = JsonReader::Convert(*v);                                                   \
        if (!r) {                                                                                 \
            fail(conversionError(childPath(key), Expected, *v));                                         \
            return Default;                                                                       \
        }                                                                                         \
        return *r;                                                                                \
    }                                                                                             \
    std::optional<Type> JsonDecoder::optional##Name(QStringView key)                              \
    {                                                                                             \
        const auto v = member(key, false, Expected);                                              \
        if (!v)                                                                                   \
            return std::nullopt;                                                                  \
        const auto r = JsonReader::Convert(*v);                                                   \
        if (!r)                                                                                   \
            fail(conversionError(childPath(key), Expected, *v));                                         \
        return r;                                                                                 \
    }

ZENQUIL_SCALAR_ACCESSORS(String, QString, asString, "a string", QString())
ZENQUIL_SCALAR_ACCESSORS(Bool, bool, asBool, "a Boolean", false)
ZENQUIL_SCALAR_ACCESSORS(Int, qint64, asInt, "an integer", 0)
ZENQUIL_SCALAR_ACCESSORS(Double, double, asDouble, "a number", 0.0)

#undef ZENQUIL_SCALAR_ACCESSORS

QJsonArray JsonDecoder::requireArray(QStringView key)
{
    // Failure gives an empty array, so a loop over the result simply does nothing.
    const auto v = member(key, true, "an array");
    if (!v)
        return {};
    if (!v->isArray()) {
        fail(mismatch(childPath(key), "an array", *v));
        return {};
    }
    return v->toArray();
}

std::optional<QJsonArray> JsonDecoder::optionalArray(QStringView key)
{
    const auto v = member(key, false, "an array");
    if (!v)
        return std::nullopt;
    // The wrong type also comes back as nullopt, but with an error recorded, unlike an absent or
    // null member.
    if (!v->isArray()) {
        fail(mismatch(childPath(key), "an array", *v));
        return std::nullopt;
    }
    return v->toArray();
}

JsonDecoder JsonDecoder::child(QStringView key)
{
    const auto v = member(key, true, "an object");
    // A missing or null member is replaced by an empty object so that the caller can go on
    // reading. Required reads on it fail too, but the first error stands: with "owner" absent,
    // reading its "id" still leaves the report at "owner" and not at "owner.id".
    JsonDecoder d(v.value_or(QJsonValue(QJsonObject())), childPath(key), state_);
    // Skipped when the lookup failed, since that has been recorded already.
    if (v)
        d.requireObject();
    return d;
}

std::optional<JsonDecoder> JsonDecoder::optionalChild(QStringView key)
{
    const auto v = member(key, false, "an object");
    if (!v)
        return std::nullopt;
    // The error lands in the shared slot, so it survives when this local decoder is thrown away on
    // a wrong type.
    JsonDecoder d(*v, childPath(key), state_);
    if (!d.requireObject())
        return std::nullopt;
    return d;
}

// An absent, null or mistyped member has recorded its error in requireArray() and yields no
// elements. The elements themselves are not type-checked here; that happens when their decoders
// are read.
std::vector<JsonDecoder> JsonDecoder::elements(QStringView key)
{
    const QJsonArray arr = requireArray(key);
    std::vector<JsonDecoder> out;
    out.reserve(arr.size());
    const QString base = childPath(key);
    for (qsizetype i = 0; i < arr.size(); ++i)
        out.push_back(JsonDecoder(arr.at(i), base + QStringLiteral("[%1]").arg(i), state_));
    return out;
}

// Keeps absence apart from emptiness: no key or a null gives nullopt, while [] gives an empty
// vector.
std::optional<std::vector<JsonDecoder>> JsonDecoder::optionalElements(QStringView key)
{
    const auto arr = optionalArray(key);
    if (!arr)
        return std::nullopt;
    std::vector<JsonDecoder> out;
    out.reserve(arr->size());
    const QString base = childPath(key);
    for (qsizetype i = 0; i < arr->size(); ++i)
        out.push_back(JsonDecoder(arr->at(i), base + QStringLiteral("[%1]").arg(i), state_));
    return out;
}

// Works on this value instead of a member, so element paths extend its own path: "rows[1]" leads
// to "rows[1][0]".
std::vector<JsonDecoder> JsonDecoder::elements()
{
    std::vector<JsonDecoder> out;
    if (!value_.isArray()) {
        fail(mismatch(path_, "an array", value_));
        return out;
    }
    const QJsonArray arr = value_.toArray();
    out.reserve(arr.size());
    for (qsizetype i = 0; i < arr.size(); ++i)
        out.push_back(JsonDecoder(arr.at(i), elementPath(i), state_));
    return out;
}

// Reads the decoder's own value. It bypasses member(), so it tests for null itself first;
// otherwise a null would be reported as a wrong type and not as ValueNotFound.
#define ZENQUIL_SELF_ACCESSOR(Name, Type, Convert, Expected, Default)                             \
    Type JsonDecoder::to##Name()                                                                  \
    {                                                                                             \
        if (value_.isNull() || value_.isUndefined()) {                                            \
            fail(DecodeError::valueNotFound(path_, QString::fromLatin1(Expected)));               \
            return Default;                                                                       \
        }                                                                                         \
        const auto r = JsonReader::Convert(value_);                                               \
        if (!r) {                                                                                 \
            fail(conversionError(path_, Expected, value_));                                              \
            return Default;                                                                       \
        }                                                                                         \
        return *r;                                                                                \
    }

ZENQUIL_SELF_ACCESSOR(String, QString, asString, "a string", QString())
ZENQUIL_SELF_ACCESSOR(Bool, bool, asBool, "a Boolean", false)
ZENQUIL_SELF_ACCESSOR(Int, qint64, asInt, "an integer", 0)
ZENQUIL_SELF_ACCESSOR(Double, double, asDouble, "a number", 0.0)

#undef ZENQUIL_SELF_ACCESSOR

void JsonDecoder::fail(const DecodeError& error)
{
    // Later failures are often just the result of defaults returned after the first, so
    // overwriting would hide the real cause.
    if (!state_->error)
        state_->error = error;
}

void JsonDecoder::failCorrupted(const QString& detail)
{
    fail(DecodeError::dataCorrupted(path_, detail));
}

// The key is used only to build the path and need not exist, so this also suits a check that the
// accessors cannot make, such as a string outside a known set.
void JsonDecoder::failCorrupted(QStringView key, const QString& detail)
{
    fail(DecodeError::dataCorrupted(childPath(key), detail));
}

} // namespace zenquil
