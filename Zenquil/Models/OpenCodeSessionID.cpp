/*
 * Checks an id by length and prefix first, then character by character after the prefix.
 */
#include "Models/OpenCodeSessionID.h"

namespace zenquil {

bool OpenCodeSessionID::isValid(const QString& id)
{
    static const QString prefix = QStringLiteral("ses_");
    if (id.size() <= prefix.size() || id.size() > maxLength || !id.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < id.size(); ++i) {
        const char16_t c = id.at(i).unicode();
        // Plain ASCII ranges, because QChar's own letter and digit tests also accept other
        // scripts.
        const bool alnum = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        if (!alnum)
            return false;
    }
    return true;
}

} // namespace zenquil
