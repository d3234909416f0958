#pragma once

#include "Views/Settings/SettingsPages.h"
#include "Views/Settings/SettingsSection.h"

#include <QHash>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class QVBoxLayout;

namespace zenquil {

class AppSettings;
class AppState;
class SettingsSidebarRow;
class UpdateCheckCoordinator;

// The settings window's content: the sidebar of every page and the one selected page beside
// it. It owns nothing but the choice of page; each page reads and saves the settings itself.
// Any part of the application selects a page with the showSettingsSection notification.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // The objectName of the page on screen: "settings-page-" followed by its raw value.
    static QString pageObjectName(SettingsSection section);

    SettingsView(AppState& appState, AppSettings& appSettings, UpdateCheckCoordinator& coordinator,
                 SettingsPages pages, QWidget* parent = nullptr);

    SettingsSection selection() const { return selection_; }
    // The page on screen.
    QWidget* currentPage() const { return page_; }
    SettingsSidebarRow* sidebarRow(SettingsSection section) const { return rows_.value(section); }

    // Shows that page; nothing when it is already shown.
    void select(SettingsSection section);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void handleSectionRequest(const QVariantMap& userInfo);
    void updateRows();
    void showPage();

    AppState& appState_;
    AppSettings& appSettings_;
    QPointer<UpdateCheckCoordinator> coordinator_;
    SettingsPages pages_;
    SettingsSection selection_ = SettingsSection::Panes;
    QHash<SettingsSection, SettingsSidebarRow*> rows_;
    QWidget* pageArea_ = nullptr;
    QVBoxLayout* pageLayout_ = nullptr;
    QWidget* page_ = nullptr;
};

} // namespace zenquil
