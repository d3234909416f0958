#pragma once

#include "Models/Harness.h"
#include "Models/StatusLineData.h"

#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

// The pane facts one run of a custom field's command is given, taken when the run starts.
struct CustomFieldExecutionContext {
    std::optional<StatusLineData> currentData; // none until the pane has published one
    QUuid paneID;
    QString paneName;
    QUuid tabID;
    QString tabName;
    Harness harness = Harness::Shell;
    std::optional<QString> workingDirectory;
    std::optional<QString> profileName;
    QMap<QString, QString> extraEnvironment; // the pane's own variables, overridden by ours

    bool operator==(const CustomFieldExecutionContext&) const = default;
};

} // namespace zenquil
