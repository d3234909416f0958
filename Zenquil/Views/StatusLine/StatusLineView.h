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
// Each row is one line at every width: where its items do not fit, texts are shortened, then
// items are left out from the row's end; where the strip is too short, rows are left out
// from the bottom. Lines never overlap.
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

    // A column of the equal-columns layout is never narrower than this.
    static constexpr int kMinColumnWidth = 110;
    // Between two columns, or two packed items, at every width.
    static constexpr int kColumnGap = 12;
    // What a long value keeps before its ellipsis; its label gives way only past that.
    static constexpr int kMinValueWidth = 48;
    // What a shortened label keeps.
    static constexpr int kMinLabelWidth = 24;
    // How many columns are drawn at the strip's width (the widest row's count while it has no
    // width yet): the items past them are left out.
    int columnCount() const;
    // How many rows are drawn at the strip's height: those below are left out.
    int shownRowCount() const;

    // Every row's line, or the top rows that fit the maximum height: the height comes from the
    // row count alone, never from the width. No height at all without rows.
    QSize sizeHint() const override;
    // Rows give way from the bottom, so the strip can be as short as its pane needs.
    QSize minimumSizeHint() const override;
    // Without rows the strip stays hidden (no height in any layout) and remembers being
    // shown, to show once rows come.
    void setVisible(bool visible) override;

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
    // One drawn item and what its parts need.
    struct DrawnItem {
        QWidget* view = nullptr;
        QWidget* label = nullptr;
        QWidget* value = nullptr;
        // The icon and the spaces between the parts, never shortened.
        int fixed = 0;
        int labelWhole = 0;
        int labelLeast = 0;
        int valueWhole = 0;
        int valueLeast = 0;
        int whole() const { return fixed + labelWhole + valueWhole; }
        int least() const { return fixed + labelLeast + valueLeast; }
    };
    struct DrawnRow {
        QWidget* line = nullptr;
        // The equal-columns layout's cells; none when items pack to the left.
        QList<QWidget*> columns;
        QList<DrawnItem> items;
    };

    StatusLineView(PaneStatusMonitor& monitor, QWidget* parent);
    void redraw();
    void followPaneAndSettings();
    DrawnRow makeRow(const StatusLineRow& row, const std::optional<StatusLineData>& data, int columns);
    DrawnItem measured(QWidget* view) const;
    // Places the rows that fit the strip's height and, in each, the items that fit its width.
    void placeRows();
    void placeColumns(const DrawnRow& row, int columns, int room) const;
    void placePacked(const DrawnRow& row, int room) const;
    // Gives an item `width`: values keep their least first, then labels shorten, then values.
    // Returns the width the item takes.
    int sizeItem(const DrawnItem& item, int width) const;
    int heightOf(int rows) const;
    int rowsFitting(int height) const;
    // The width the items share; 0 while the strip has none yet.
    int stripRoom() const;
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
    QWidget* strip_ = nullptr;
    QList<DrawnRow> drawnRows_;
    // Every line's height: the tallest item's.
    int lineHeight_ = 0;
    // Hidden because it has no rows while its parent wants it shown.
    bool hiddenForNoRows_ = false;
    // The custom fields last handed to the monitor while the strip is on screen.
    std::optional<QList<CustomStatusLineField>> taskFields_;
};

} // namespace zenquil
