#pragma once

#include <QWidget>

class QCheckBox;

namespace zenquil {

class AppSettings;
class AppState;
class BoundSettingRow;
class SecondsField;
class SettingRow;
class StatusLineConfigLayoutEditor;

// The Status Line page: the global layout's display options, the pull-request tracking switch
// and polling values, then the layout's rows and custom fields. Every change is written to its
// file at once: the layout to "statusline-settings.json", the switch to
// "pr-tracking-settings.json" (then announced, whatever the write gave), the polling values
// together to "pr-polling-settings.json". Showing the page writes nothing.
class StatusLineContent : public QWidget {
    Q_OBJECT
public:
    StatusLineContent(AppState& appState, AppSettings& appSettings, QWidget* parent = nullptr);

    StatusLineConfigLayoutEditor* displayEditor() const { return displayEditor_; }
    StatusLineConfigLayoutEditor* rowsEditor() const { return rowsEditor_; }
    // The "Background Polling Interval" row, dimmed and disabled while background refresh is off.
    SettingRow* backgroundIntervalRow() const { return backgroundIntervalRow_; }

private:
    void scheduleEditorRefresh();
    void updateBackgroundIntervalRow();

    AppState& appState_;
    AppSettings& appSettings_;
    StatusLineConfigLayoutEditor* displayEditor_ = nullptr;
    StatusLineConfigLayoutEditor* rowsEditor_ = nullptr;
    SecondsField* pollingField_ = nullptr;
    SecondsField* timeoutField_ = nullptr;
    SecondsField* backgroundIntervalField_ = nullptr;
    SettingRow* backgroundIntervalRow_ = nullptr;
    bool editorRefreshPending_ = false;
};

} // namespace zenquil
