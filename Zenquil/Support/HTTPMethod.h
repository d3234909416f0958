#pragma once

#include <QLatin1String>
#include <QString>

namespace zenquil {

class HTTPMethod {
public:
    // Whether a request's method is `name` ("POST"), in any letter case.
    static bool is(const QString& method, const char* name)
    {
        return method.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    }
};

} // namespace zenquil
