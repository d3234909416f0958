/*
 * Builds one error value per kind of failure and renders it as a single line. The expected type is
 * passed with its article because it lands inside a sentence: "a string" at rows[1] reads
 * "Expected a string. (at rows[1])".
 */
#include "Support/DecodeError.h"

namespace zenquil {

QString DecodeError::message() const
{
    if (path.isEmpty())
        return detail;
    return QStringLiteral("%1 (at %2)").arg(detail, path);
}

DecodeError DecodeError::typeMismatch(const QString& path, const QString& expected)
{
    return {Kind::TypeMismatch, path, QStringLiteral("Expected %1.").arg(expected)};
}

DecodeError DecodeError::valueNotFound(const QString& path, const QString& expected)
{
    return {Kind::ValueNotFound, path, QStringLiteral("Expected %1 but found null.").arg(expected)};
}

DecodeError DecodeError::keyNotFound(const QString& path)
{
    return {Kind::KeyNotFound, path, QStringLiteral("No value for this key.")};
}

DecodeError DecodeError::dataCorrupted(const QString& path, const QString& detail)
{
    return {Kind::DataCorrupted, path, detail};
}

} // namespace zenquil
