/*
 * Turns epoch milliseconds into a local time of day: text() converts the moment and prints it with
 * the pattern from format(), which caches per locale what withoutZone() leaves of the long time
 * format.
 */
#include "Views/Dashboards/TimeOfDayFormat.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>

namespace zenquil {

QString TimeOfDayFormat::withoutZone(const QString& timeFormat)
{
    QString result;
    bool quoted = false;
    bool removed = false;
    for (const QChar c : timeFormat) {
        // A doubled quote flips the flag twice and so leaves the state as it was.
        if (c == u'\'')
            quoted = !quoted;
        // For "HH:mm:ss tttt" the first t also removes the blank before it, and the other three
        // find removed already set, which leaves "HH:mm:ss".
        if (!quoted && c == u't') {
            // The blank that separated the zone goes with it; the locale's own blanks stay.
            if (!removed && !result.isEmpty() && result.back().isSpace())
                result.chop(1);
            removed = true;
            continue;
        }
        if (removed && result.isEmpty() && c.isSpace())
            continue;
        removed = false;
        result.append(c);
    }
    return result.trimmed();
}

QString TimeOfDayFormat::format()
{
    // GUI thread only, like every view.
    static QHash<QString, QString> formats;
    const QLocale locale;
    const QString key = locale.bcp47Name();
    auto it = formats.constFind(key);
    if (it == formats.cend())
        it = formats.insert(key, withoutZone(locale.timeFormat(QLocale::LongFormat)));
    return *it;
}

QString TimeOfDayFormat::text(qint64 epochMs)
{
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC).toLocalTime();
    if (!moment.isValid())
        return QString();
    return QLocale().toString(moment.time(), format());
}

} // namespace zenquil
