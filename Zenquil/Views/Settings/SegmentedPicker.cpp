/*
 * Builds one button per segment and keeps the selection in a single tag rather than in the
 * buttons. Clicks and calls from the owner both go through setCurrentTag, which redraws every
 * button's checked state from that tag; only a click goes on to emit a signal.
 */
#include "Views/Settings/SegmentedPicker.h"

#include "Views/NewPane/SheetParts.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace zenquil {

SegmentedPicker::SegmentedPicker(const QList<Segment>& segments, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group_ = new QButtonGroup(this);
    // Exclusive by hand: a group that is exclusive cannot show "nothing selected".
    group_->setExclusive(false);
    for (const Segment& s : segments) {
        QToolButton* button = SheetParts::segment(s.label, this);
        button->setAccessibleName(s.label);
        if (!s.objectName.isEmpty())
            button->setObjectName(s.objectName);
        layout->addWidget(button);
        group_->addButton(button);
        // Buttons and tags are appended together, so the same index in both lists means the same
        // segment.
        buttons_.append(button);
        tags_.append(s.tag);
        const QString tag = s.tag;
        connect(button, &QToolButton::clicked, this, [this, tag] {
            // Read before setCurrentTag overwrites it. Clicking the selected segment unchecks its
            // button, setCurrentTag checks it again, and nothing is emitted because the tag is
            // unchanged.
            const QString previous = current_;
            // The click toggled the button; the picker's own state decides what is shown.
            setCurrentTag(tag);
            if (tag != previous)
                emit activated(tag);
        });
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString SegmentedPicker::currentTag() const
{
    return current_;
}

void SegmentedPicker::setCurrentTag(const QString& tag)
{
    current_ = tags_.contains(tag) ? tag : QString();
    for (qsizetype i = 0; i < buttons_.size(); ++i) {
        // Keeps setChecked from sending toggled signals while the buttons are brought in line.
        const QSignalBlocker blocker(buttons_[i]);
        buttons_[i]->setChecked(tags_[i] == current_ && !current_.isEmpty());
    }
}

QAbstractButton* SegmentedPicker::segment(const QString& tag) const
{
    const qsizetype index = tags_.indexOf(tag);
    return index < 0 ? nullptr : buttons_[index];
}

QStringList SegmentedPicker::tags() const
{
    return tags_;
}

} // namespace zenquil
