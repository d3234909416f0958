#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QPushButton;

namespace zenquil {

class Pane;

// Asks how a pane is to be restarted: with the same settings continuing its session, after
// choosing new settings, or not at all. It only reports the choice, before it closes itself;
// the presenter decides whether the pane may be refreshed at all.
class RefreshPaneSheet : public QDialog {
    Q_OBJECT
public:
    using PaneAction = std::function<void(Pane&)>;

    // The sheet keeps only a weak hold on the pane; its name is shown as it is now.
    RefreshPaneSheet(const std::shared_ptr<Pane>& pane, PaneAction onQuickRefresh, PaneAction onRefreshWithSettings,
                     QWidget* parent = nullptr);

    // "Restart "<name>" with a fresh environment."
    static QString subtitleText(const QString& paneName);

    QPushButton* quickButton() const { return quickButton_; }
    QPushButton* settingsButton() const { return settingsButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

private:
    void choose(const PaneAction& action);

    std::weak_ptr<Pane> pane_;
    PaneAction onQuickRefresh_;
    PaneAction onRefreshWithSettings_;
    QPushButton* quickButton_ = nullptr;
    QPushButton* settingsButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

} // namespace zenquil
