#pragma once

#include "Models/Harness.h"

#include <QHash>
#include <QSet>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QCheckBox;
class QLabel;
class QToolButton;

namespace zenquil {

class AppSettings;
class CLIOptionsContent;
class SettingsForm;

// The Harnesses page: pick one of the four agent tools, switch it on or off for the whole
// application, and, while it is on, edit its options (and, for Claude Code and OpenCode, its
// environment variables). Every change is made on the shared settings, which the settings
// writer writes to the tool's settings file. Starts at Claude Code each time it is built. With a lookup,
// an enabled tool whose program the settings' shell cannot find is marked "not installed".
class ToolsContent : public QWidget {
    Q_OBJECT
public:
    // Whether a tool's program is found by a shell.
    using ToolLookup = std::function<QCoro::Task<bool>(Harness tool, QString shell)>;

    explicit ToolsContent(AppSettings& appSettings, QWidget* parent = nullptr);
    ToolsContent(AppSettings& appSettings, ToolLookup lookup, QWidget* parent = nullptr);

    // Every tool but the shell, in case order.
    static const QList<Harness>& configurableTools();
    // The name that starts the tool ("agent" for Cursor).
    static QString commandName(Harness tool);
    static QString customFlagFooter(Harness tool);

    Harness selectedTool() const { return selected_; }
    void selectTool(Harness tool);

    // Null while the selected tool is off.
    CLIOptionsContent* optionsEditor() const { return editor_; }

    // The tools a lookup did not find.
    const QSet<Harness>& missingTools() const { return missing_; }

private:
    void toolLookedUp(Harness tool, bool found);
    void update();
    void makeEditor();

    AppSettings& appSettings_;
    Harness selected_ = Harness::Claude;
    QHash<Harness, QToolButton*> segments_;
    QLabel* toolName_ = nullptr;
    QLabel* toolCommand_ = nullptr;
    QLabel* notInstalled_ = nullptr;
    QSet<Harness> missing_;
    QCheckBox* enable_ = nullptr;
    QLabel* caption_ = nullptr;
    SettingsForm* form_ = nullptr;
    CLIOptionsContent* editor_ = nullptr;
    Harness editorTool_ = Harness::Claude;
};

} // namespace zenquil
