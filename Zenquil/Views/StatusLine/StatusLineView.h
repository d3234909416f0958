#pragma once

#include "Models/StatusLineConfig.h"
#include "Models/StatusLineData.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace zenquil {

class AppSettings;
class Pane;
class PaneStatusMonitor;
class PullRequestPopover;
struct Profile;

// The strip of facts under a pane's terminal. It draws the layout's rows with the items the
// pane's tool can fill, from the monitor's latest status, and redraws whenever that status
// changes. While the strip is on screen it hands the monitor the profile name and the
// layout's custom fields (again whenever those fields change). The pull-request item opens
// the pull-request popover. Draws nothing (no height) when no item is left to show.
class StatusLineView : public QWidget {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    // A fixed layout and profile name.
    StatusLineView(PaneStatusMonitor& monitor, StatusLineConfig config, std::optional<QString> profileName,
                   QWidget* parent = nullptr);
    // The pane's own layout and profile name, followed as the pane's profile or the settings
    // change.
    StatusLineView(Pane& pane, PaneStatusMonitor& monitor, AppSettings& settings, QWidget* parent = nullptr);
    ~StatusLineView() override;

    // The pane's profile's layout when it has one, else the global layout.
    static StatusLineConfig resolvedConfig(const std::optional<QUuid>& profileID, const AppSettings& settings);
    static std::optional<QString> resolvedProfileName(const std::optional<QUuid>& profileID,
                                                      const QList<Profile>& profiles);

    const StatusLineConfig& config() const { return config_; }
    void setConfig(const StatusLineConfig& config);
    const std::optional<QString>& profileName() const { return profileName_; }
    void setProfileName(const std::optional<QString>& name);

    // The rows drawn: each layout row's items the monitor's tool supports; empty rows dropped.
    QList<StatusLineRow> nonEmptyRows() const;
    int maxRowItemCount() const;

    // Below this width per column the equal-columns layout moves items to further lines, and
    // below what its widest item needs (see neededWidth).
    static constexpr int kMinColumnWidth = 110;
    // Between two columns, or two packed items, at every width.
    static constexpr int kColumnGap = 12;
    // What a long value keeps before its ellipsis when the column is narrow.
    static constexpr int kMinValueWidth = 48;
    // How many columns the strip lays out at its width (the widest row's count while it has
    // no width yet).
    int columnCount() const;

    bool isPullRequestPopoverShown() const { return showPRPopover_; }
    // The popover, once the pull-request item was first clicked.
    PullRequestPopover* pullRequestPopover() const { return popover_; }
    // Where the popover's links go (tests); the default browser otherwise.
    void setUrlOpener(UrlOpener opener);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    StatusLineView(PaneStatusMonitor& monitor, QWidget* parent);
    void redraw();
    void followPaneAndSettings();
    QWidget* makeRow(const StatusLineRow& row, const QList<QWidget*>& items, int columns);
    static int neededWidth(const QWidget* item);
    // How many of a row's items go on each of its lines.
    QList<int> lineBreaks(const QList<QWidget*>& items, int columns) const;
    int stripRoom() const;
    // Whether the width now asks for other lines than those drawn.
    bool layoutIsStale() const;
    QWidget* makeItem(const StatusLineItem& item, const std::optional<StatusLineData>& data);
    QWidget* makeValue(const StatusLineItem& item, const std::optional<StatusLineData>& data);
    void togglePullRequestPopover(QWidget* anchor);
    void updatePopover(const std::optional<StatusLineData>& data);
    // The strip's task: runs when the strip comes on screen and when the custom fields change.
    void syncMonitorTask();
    bool isStripOnScreen() const;

    QPointer<PaneStatusMonitor> monitor_;
    QPointer<Pane> pane_;
    QPointer<AppSettings> settings_;
    StatusLineConfig config_;
    std::optional<QString> profileName_;
    bool showPRPopover_ = false;
    QPointer<PullRequestPopover> popover_;
    QPointer<QWidget> prAnchor_;
    UrlOpener urlOpener_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* strip_ = nullptr;
    int drawnColumns_ = 0;
    // Per drawn row, how many items each of its lines holds.
    QList<QList<int>> drawnBreaks_;
    // What the widest drawn item needs.
    int neededColumnWidth_ = 0;
    // The custom fields last handed to the monitor while the strip is on screen.
    std::optional<QList<CustomStatusLineField>> taskFields_;
};

} // namespace zenquil
