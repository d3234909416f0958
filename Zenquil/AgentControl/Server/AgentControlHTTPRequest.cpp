/*
 * Looks up a header by name in a linear scan that goes on past the first match: "Accept: a" and
 * "accept: b" give "a, b".
 */
#include "AgentControl/Server/AgentControlHTTPRequest.h"

namespace zenquil {

std::optional<QString> AgentControlHTTPRequest::header(QStringView name) const
{
    std::optional<QString> joined;
    for (const Header& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (joined)
            *joined += QLatin1String(", ") + header.second;
        else
            joined = header.second;
    }
    return joined;
}

} // namespace zenquil
