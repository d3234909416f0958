#pragma once

#include <QPoint>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

class QDrag;
class QLabel;

namespace zenquil {

class ActivityIndicatorView;

// The left part of a pane header: the activity mark and the pane's name. A double-click is
// reported; while draggable it shows the open hand and drags the pane's id as text, which is
// how the grid reorders panes.
class PaneHeaderLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNamePixelSize = 11;

    explicit PaneHeaderLabel(QWidget* parent = nullptr);

    ActivityIndicatorView* indicator() const { return indicator_; }
    QLabel* nameLabel() const { return nameLabel_; }

    void setPaneName(const QString& name);
    void setPaneID(const QUuid& id) { paneID_ = id; }
    bool isDraggable() const { return draggable_; }
    void setDraggable(bool draggable);

    // The drag a move past the drag distance starts: the pane id as upper-case UUID text and
    // the name as its picture. The caller runs it.
    QDrag* makeDrag();

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideName();
    QPixmap dragPreview() const;

    ActivityIndicatorView* indicator_;
    QLabel* nameLabel_;
    QString name_;
    QUuid paneID_;
    bool draggable_ = false;
    std::optional<QPoint> pressPosition_;
};

} // namespace zenquil
