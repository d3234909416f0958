#pragma once

#include "Services/Dashboards/StoredSpan.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUuid>

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <optional>
#include <string>

namespace zenquil::testing {

// A span line as the tracing service writes it.
inline QByteArray spanLine(const QString& name, const QString& traceId, const QString& spanId, qint64 start, qint64 end,
                           const std::optional<QString>& parent = std::nullopt, const QJsonObject& attributes = {})
{
    QJsonObject o{{"name", name},           {"traceId", traceId}, {"spanId", spanId},
                  {"startEpochMs", start}, {"endEpochMs", end},   {"attributes", attributes}};
    if (parent)
        o.insert("parentSpanId", *parent);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n";
}

inline StoredSpan span(const QString& name, qint64 start, qint64 end, const QString& spanId = QString(),
                       const std::optional<QString>& parent = std::nullopt, const QString& traceId = "t1")
{
    StoredSpan s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.traceId = traceId;
    s.spanId = spanId.isEmpty() ? name : spanId;
    s.parentSpanId = parent;
    s.startEpochMs = start;
    s.endEpochMs = end;
    // Saturated: the extreme spans some tests build have no difference in range.
    if (__builtin_sub_overflow(end, start, &s.durationMs))
        s.durationMs = end > start ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return s;
}

inline void writeDashboardFile(const QString& path, const QByteArray& contents, bool append = false)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(append ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate)));
    ASSERT_EQ(f.write(contents), contents.size());
}

// Milliseconds of a local time of day (today's date does not matter to a time-only label).
inline qint64 localMs(int h, int m, int s)
{
    return QDateTime(QDate(2024, 3, 5), QTime(h, m, s)).toMSecsSinceEpoch();
}

// The texts under test follow the locale; machine formats must not. While alive, both the C
// library and Qt use a locale; a missing locale fails the test rather than passing in "C".
class ScopedLocale {
public:
    ScopedLocale(const char* cName, QLocale qtLocale)
    {
        saved_ = std::setlocale(LC_ALL, nullptr);
        ok_ = std::setlocale(LC_ALL, cName) != nullptr;
        EXPECT_TRUE(ok_) << "locale " << cName << " is not installed";
        QLocale::setDefault(qtLocale);
    }
    ~ScopedLocale()
    {
        std::setlocale(LC_ALL, saved_.c_str());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

struct LocaleCase {
    const char* cName;
    QLocale::Language language;
    QLocale::Territory territory;
};

inline const LocaleCase kEnglish{"en_US.UTF-8", QLocale::English, QLocale::UnitedStates};
inline const LocaleCase kGerman{"de_DE.UTF-8", QLocale::German, QLocale::Germany};

} // namespace zenquil::testing
