/*
 * Shows a popup of checkboxes, one per harness, that edits a bound set. A click goes through
 * setHarness, which reads the bound set, writes the changed set back and calls syncToggles, so the
 * boxes follow the binding and not their own click state. The same sync runs on construction and
 * on show, which picks up changes made elsewhere while the popup was hidden. A second binding
 * holds whether the popup is presented; Done and hideEvent both set it to false.
 */
#include "Views/Settings/StatusLine/CustomStatusLineHarnessPickerPopover.h"

#include "Views/Fonts.h"
#include "Views/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zenquil {

namespace {

constexpr int kHarnessPickerWidth = 240;
constexpr int kHarnessPickerPadding = 16;
constexpr int kHarnessPickerSpacing = 12;

} // namespace

CustomStatusLineHarnessPickerPopover::CustomStatusLineHarnessPickerPopover(ValueBinding<HarnessSet> selectedHarnesses,
                                                                           ValueBinding<bool> isPresented,
                                                                           QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , selectedHarnesses_(std::move(selectedHarnesses))
    , isPresented_(std::move(isPresented))
{
    setObjectName(QStringLiteral("custom-statusline-harness-picker-popover"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(kHarnessPickerWidth);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::card());
    setPalette(background);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kHarnessPickerPadding, kHarnessPickerPadding, kHarnessPickerPadding, kHarnessPickerPadding);
    layout->setSpacing(kHarnessPickerSpacing);

    auto* title = new QLabel(QStringLiteral("Harnesses"), this);
    title->setObjectName(QStringLiteral("custom-statusline-harness-picker-title"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(Fonts::font(TextStyle::Headline));
    layout->addWidget(title);

    // Custom fields never run in shell panes, so the shell has no toggle.
    for (Harness harness : allHarnesses()) {
        auto* toggle = new QCheckBox(displayName(harness), this);
        toggle->setObjectName(QStringLiteral("custom-statusline-harness-") + harnessRawValue(harness));
        toggle->setAccessibleName(displayName(harness));
        // clicked, not toggled: only the user's changes are written back.
        connect(toggle, &QCheckBox::clicked, this, [this, harness](bool on) { setHarness(harness, on); });
        // The map does not own the boxes: they are children of the popup. It lets syncToggles find
        // the harness that belongs to a box.
        toggles_.insert(harness, toggle);
        layout->addWidget(toggle);
    }

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(divider);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    doneButton_ = new QPushButton(QStringLiteral("Done"), this);
    doneButton_->setObjectName(QStringLiteral("custom-statusline-harness-done-button"));
    doneButton_->setAutoDefault(false);
    buttons->addWidget(doneButton_);
    layout->addLayout(buttons);

    // The flag is written before hide(), because hideEvent runs inside that call and writes false
    // itself if the flag still reads true.
    connect(doneButton_, &QPushButton::clicked, this, [this] {
        isPresented_.write(false);
        hide();
    });

    syncToggles();
}

void CustomStatusLineHarnessPickerPopover::popUp(QWidget* anchor)
{
    // The size is settled before the popup is placed and shown. A popup is a window of its own, so
    // move() takes global coordinates. Without an anchor it still opens, but no position is set
    // here.
    adjustSize();
    if (anchor)
        move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    show();
}

QString CustomStatusLineHarnessPickerPopover::displayName(Harness harness)
{
    return harnessDisplayName(harness);
}

HarnessSet CustomStatusLineHarnessPickerPopover::toggled(const HarnessSet& current, Harness harness, bool on)
{
    // Works on a copy, so storing the result is up to the caller. From {A, B}, turning B off gives
    // {A}; turning A off then finds a size of 1 and returns {A} unchanged.
    HarnessSet result = current;
    if (on)
        result.insert(harness);
    else if (current.size() >= 2)
        result.remove(harness);
    return result;
}

void CustomStatusLineHarnessPickerPopover::showEvent(QShowEvent* event)
{
    syncToggles();
    QFrame::showEvent(event);
}

void CustomStatusLineHarnessPickerPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Closed by a click elsewhere or Escape: the changes already made stay.
    if (isPresented_.value())
        isPresented_.write(false);
}

void CustomStatusLineHarnessPickerPopover::setHarness(Harness harness, bool on)
{
    const HarnessSet current = selectedHarnesses_.value();
    // The size test is repeated here so that a refused removal writes nothing at all. The sync
    // below then checks the box again, since the click had already cleared it.
    if (on || current.size() >= 2)
        selectedHarnesses_.write(toggled(current, harness, on));
    syncToggles();
}

void CustomStatusLineHarnessPickerPopover::syncToggles()
{
    const HarnessSet selected = selectedHarnesses_.value();
    for (auto it = toggles_.cbegin(); it != toggles_.cend(); ++it) {
        const bool isOn = selected.contains(it.key());
        it.value()->setChecked(isOn);
        // With {A} chosen, box A is checked and disabled; once B is added the size is 2 and both
        // can be clicked. An empty set leaves the boxes unchecked and enabled.
        it.value()->setEnabled(!(isOn && selected.size() == 1));
    }
}

} // namespace zenquil
