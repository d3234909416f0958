#pragma once

#include <QString>
#include <QStringList>

namespace zenquil {

inline constexpr QLatin1StringView kRedacted{"<redacted>"};

// True when a variable or key name looks like it holds a secret (case-insensitive KEY,
// TOKEN, SECRET, PASSWORD, PASSWD, PASSPHRASE, AUTH, CREDENTIAL or COOKIE anywhere in it).
bool isSecretName(QStringView name);

// A copy of an argument list fit to show or record: the element after "--api-key" or
// "--header", and the text after "=" in "--api-key=..." / "--header=...", become "<redacted>".
QStringList redactArguments(const QStringList& arguments);

} // namespace zenquil
