#pragma once

#include "Services/StatusMonitor/StatusLineDataProvider.h"
#include "Services/StatusMonitor/StatusProviderContext.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace zenquil::bench {

// A baseline that never reports: the OpenCode benches measure the session's side alone.
class QuietProvider final : public StatusLineDataProvider {
public:
    void start() override {}
    void stop() override {}
};

// The OpenCode benches' panes, all started at startMs in one folder: the index-th pane's
// session id, its server's record of it, and its context.
constexpr qint64 kBenchStartMs = 1'800'000'000'000;

inline QByteArray benchSessionID(int index)
{
    return "ses_bench" + QByteArray::number(index).rightJustified(9, '0');
}

inline QByteArray benchSessionRecord(int index, const QString& folder)
{
    return R"({"id":")" + benchSessionID(index) + R"(","title":"Tab 1/p)" + QByteArray::number(index) +
           R"(","directory":")" + folder.toUtf8() + R"(","time":{"created":)" +
           QByteArray::number(kBenchStartMs + 1000 + index) + "}}";
}

inline StatusProviderContext benchPaneContext(int index, const QString& folder, int port)
{
    StatusProviderContext context;
    context.paneID = QUuid::createUuid();
    context.paneName = QStringLiteral("p%1").arg(index);
    context.tabID = QUuid::createUuid();
    context.tabName = QStringLiteral("Tab 1");
    context.workingDirectory = folder;
    context.harness = Harness::OpenCode;
    context.processStartTime = Date::fromUnixSeconds(double(kBenchStartMs) / 1000.0);
    context.opencodePort = port;
    return context;
}

} // namespace zenquil::bench
