#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace zenquil {

// A row of exclusive segments, one per choice, at its natural size. It keeps no model: the
// owner sets the current tag and hears the user's picks through `activated`.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString tag;
        QString label;
        // The segment button's object name; empty for none.
        QString objectName;
    };

    explicit SegmentedPicker(const QList<Segment>& segments, QWidget* parent = nullptr);

    // Empty when no segment is selected.
    QString currentTag() const;
    // Selects the segment silently; an unknown tag clears the selection.
    void setCurrentTag(const QString& tag);
    // Null for an unknown tag.
    QAbstractButton* segment(const QString& tag) const;
    QStringList tags() const;

signals:
    // The user picked a segment other than the selected one.
    void activated(const QString& tag);

private:
    QButtonGroup* group_ = nullptr;
    QList<QAbstractButton*> buttons_;
    QStringList tags_;
    QString current_;
};

} // namespace zenquil
