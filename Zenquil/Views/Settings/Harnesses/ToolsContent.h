#pragma once

#include "Models/Harness.h"

#include <QHash>
#include <QWidget>

class QCheckBox;
class QLabel;
class QToolButton;

namespace zenquil {

class AppSettings;
class CLIOptionsContent;
class SettingsForm;

// The Harnesses page: pick one of the four agent tools, switch it on or off for the whole
// application, and, while it is on, edit its options (and, for Claude Code and OpenCode, its
// environment variables). Every change is made on the shared settings and written to the
// tool's settings file at once. Starts at Claude Code each time it is built.
class ToolsContent : public QWidget {
    Q_OBJECT
public:
    explicit ToolsContent(AppSettings& appSettings, QWidget* parent = nullptr);

    // Every tool but the shell, in case order.
    static const QList<Harness>& configurableTools();
    // The name that starts the tool ("agent" for Cursor).
    static QString commandName(Harness tool);
    static QString customFlagFooter(Harness tool);

    Harness selectedTool() const { return selected_; }
    void selectTool(Harness tool);

    // Null while the selected tool is off.
    CLIOptionsContent* optionsEditor() const { return editor_; }

private:
    void update();
    void makeEditor();

    AppSettings& appSettings_;
    Harness selected_ = Harness::Claude;
    QHash<Harness, QToolButton*> segments_;
    QLabel* toolName_ = nullptr;
    QLabel* toolCommand_ = nullptr;
    QCheckBox* enable_ = nullptr;
    QLabel* caption_ = nullptr;
    SettingsForm* form_ = nullptr;
    CLIOptionsContent* editor_ = nullptr;
    Harness editorTool_ = Harness::Claude;
};

} // namespace zenquil
