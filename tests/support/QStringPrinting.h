#pragma once

#include <QString>

#include <ostream>

// Readable failure output for Qt texts: GoogleTest finds it beside QString, in the global
// namespace.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
