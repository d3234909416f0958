/*
 * Binds one control to one setting, in both directions. The constructor builds the control for the
 * row's coding, fills it through refresh and then connects it, so a user's change goes through
 * store to the property. The property's notify signal comes back to settingChanged, which
 * refreshes the control and marks the change as awaiting a write. When the settings writer reports
 * the setting's file, a marked row clears the mark and emits saved.
 */
#include "Views/Settings/BoundSettingRow.h"

#include "Models/AppSettings.h"
#include "Platform/Settings/SettingsWriter.h"
#include "Workspace/WorkspaceServices.h"
#include "Views/Fonts.h"
#include "Views/Settings/SegmentedPicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSpinBox>

#include <algorithm>
#include <limits>

namespace zenquil {

namespace {

using Coding = SettingsTableRow::Coding;

// Falls back to the raw value both when no option matches and when the matching option has no
// label.
QString labelOf(const BoundSettingRow::Presentation& p, const QString& raw)
{
    for (const BoundSettingRow::Option& o : p.options) {
        if (o.raw == raw)
            return o.label.isEmpty() ? raw : o.label;
    }
    return raw;
}

// Built before the row itself, which takes the control in its constructor.
QWidget* makeControl(const SettingsTableRow& row, const BoundSettingRow::Presentation& p)
{
    QWidget* control = nullptr;
    switch (row.coding) {
    case Coding::Bool:
        control = new QCheckBox;
        break;
    case Coding::Int: {
        auto* spin = new QSpinBox;
        constexpr qint64 intMin = std::numeric_limits<int>::min();
        constexpr qint64 intMax = std::numeric_limits<int>::max();
        // The table's limits are 64-bit but a spin box holds int, so a maximum of 5000000000
        // becomes 2147483647.
        spin->setRange(int(std::clamp(row.minimum, intMin, intMax)), int(std::clamp(row.maximum, intMin, intMax)));
        // A count is stored once typed in full, not at each digit on the way.
        spin->setKeyboardTracking(false);
        control = spin;
        break;
    }
    case Coding::String: {
        auto* field = new QLineEdit;
        field->setPlaceholderText(p.placeholder);
        if (p.monospaced)
            field->setFont(Fonts::monospaced(Fonts::pixelSize(TextStyle::Body)));
        control = field;
        break;
    }
    case Coding::Choice: {
        // A row without a choices function gets a picker with no entries.
        const QStringList raws = row.choices ? row.choices() : QStringList();
        if (p.choiceStyle == BoundSettingRow::ChoiceStyle::PopUp) {
            auto* combo = new QComboBox;
            // The raw value travels as item data: refresh finds the entry by it, and the activated
            // handler reads it back to store the choice.
            for (const QString& raw : raws)
                combo->addItem(labelOf(p, raw), raw);
            control = combo;
        } else {
            QList<SegmentedPicker::Segment> segments;
            for (const QString& raw : raws)
                segments.append({raw, labelOf(p, raw),
                                 p.segmentObjectNamePrefix.isEmpty() ? QString() : p.segmentObjectNamePrefix + raw});
            control = new SegmentedPicker(segments);
        }
        break;
    }
    }
    const QString label = p.controlLabel.isEmpty() ? p.title : p.controlLabel;
    // Name, accessible name and width go on the control itself, not on the wrapper made below, so
    // they hold with or without a visible label.
    control->setObjectName(p.objectName);
    control->setAccessibleName(label);
    if (p.controlWidth > 0)
        control->setFixedWidth(p.controlWidth);
    if (!p.showsControlLabel)
        return control;
    auto* labelled = new QWidget;
    auto* layout = new QHBoxLayout(labelled);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* text = new QLabel(label, labelled);
    text->setBuddy(control);
    layout->addWidget(text);
    // Adding it to the layout makes the control a direct child of the wrapper, which boundControl
    // relies on.
    layout->addWidget(control);
    return labelled;
}

// The control itself, or the one beside its label.
template <class T>
T* boundControl(QWidget* control)
{
    if (auto* direct = qobject_cast<T*>(control))
        return direct;
    // Only direct children are searched, so a widget nested inside the control is never taken for
    // it. The result is null when the control is of another kind.
    return control->findChild<T*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

// The base class is initialised first, so makeControl reads row and presentation before they are
// moved into the members. Later code must use row_ and presentation_.
BoundSettingRow::BoundSettingRow(AppSettings& settings, SettingsTableRow row, Presentation presentation, QWidget* parent)
    : SettingRow(presentation.title, presentation.description, presentation.defaultValue, makeControl(row, presentation),
                 parent)
    , settings_(settings)
    , row_(std::move(row))
    , presentation_(std::move(presentation))
{
    // Only the pointer that fits the coding becomes non-null. For a choice both pickers are tried
    // and one stays null, so the rest of the class tests the pointers.
    switch (row_.coding) {
    case Coding::Bool: toggle_ = boundControl<QCheckBox>(control()); break;
    case Coding::Int: number_ = boundControl<QSpinBox>(control()); break;
    case Coding::String: text_ = boundControl<QLineEdit>(control()); break;
    case Coding::Choice:
        segmented_ = boundControl<SegmentedPicker>(control());
        popUp_ = boundControl<QComboBox>(control());
        break;
    }
    // Filled before the control is connected, so showing the stored value at creation cannot store
    // it again.
    refresh();

    if (toggle_)
        connect(toggle_, &QCheckBox::toggled, this, [this](bool on) { store(on); });
    if (number_)
        connect(number_, &QSpinBox::valueChanged, this, [this](int value) { store(qint64(value)); });
    // textEdited comes only from the user's typing, not from the setText call in refresh.
    if (text_)
        connect(text_, &QLineEdit::textEdited, this, [this](const QString& text) { store(text); });
    if (segmented_)
        connect(segmented_, &SegmentedPicker::activated, this, [this](const QString& raw) { store(row_.fromRaw(raw)); });
    if (popUp_)
        connect(popUp_, &QComboBox::activated, this,
                [this](int index) { store(row_.fromRaw(popUp_->itemData(index).toString())); });

    // The settings writer writes the file; the row passes on the outcome of the writes that
    // followed a change of its own setting.
    connect(WorkspaceServices::settingsWriter().get(), &SettingsWriter::written, this,
            [this](const QString& fileName, bool ok) {
                // Several settings can share a file, so the name alone is not enough. If only the
                // agent control scope changes, the policy row sees the same file written but has
                // no mark, and stays silent.
                if (!changedSinceWrite_ || fileName != SettingsWriter::fileOf(row_.property))
                    return;
                // Cleared before the signal, so a listener that changes the setting again marks
                // the next write and the mark is not lost.
                changedSinceWrite_ = false;
                emit saved(ok);
            });

    // The setting's own change signal, so changes made elsewhere are shown too.
    const QMetaObject& meta = AppSettings::staticMetaObject;
    // The property is looked up by name at run time. An unknown name gives an invalid property,
    // and the row then neither follows changes made elsewhere nor emits saved.
    const QMetaProperty property = meta.property(meta.indexOfProperty(row_.property));
    // Connecting a notify signal found at run time needs the slot as a QMetaMethod too. The text
    // must match the slot's name exactly, so rename both together.
    const int slot = staticMetaObject.indexOfSlot("settingChanged()");
    if (property.isValid() && property.hasNotifySignal())
        connect(&settings_, property.notifySignal(), this, staticMetaObject.method(slot));
}

BoundSettingRow* BoundSettingRow::forProperty(AppSettings& settings, const char* property, Presentation presentation,
                                              QWidget* parent)
{
    const SettingsTableRow* row = SettingsTable::row(property);
    return row ? new BoundSettingRow(settings, *row, std::move(presentation), parent) : nullptr;
}

// Runs for the user's own changes as well, since store goes through the property. Several changes
// before one write lead to a single saved.
void BoundSettingRow::settingChanged()
{
    refresh();
    changedSinceWrite_ = true;
}

// The pointer refers into presentation_, which is const, so it stays valid as long as the row. It
// is null for a raw value without an option.
const BoundSettingRow::Option* BoundSettingRow::option(const QString& raw) const
{
    const auto found = std::find_if(presentation_.options.begin(), presentation_.options.end(),
                                    [&raw](const Option& o) { return o.raw == raw; });
    return found == presentation_.options.end() ? nullptr : &*found;
}

void BoundSettingRow::refresh()
{
    const QVariant value = SettingsTable::read(row_, settings_);
    if (toggle_) {
        // Without the blocker, showing a value would fire toggled and store it again. The number
        // field and the pop-up are blocked for the same reason.
        const QSignalBlocker blocker(toggle_);
        toggle_->setChecked(value.toBool());
    }
    if (number_) {
        const QSignalBlocker blocker(number_);
        // A value outside the range is only shown clamped: with a range of 1 to 10, a stored 50
        // appears as 10 while the setting keeps 50.
        number_->setValue(int(std::clamp<qint64>(value.toLongLong(), number_->minimum(), number_->maximum())));
    }
    // Only a different text is put back, so the caret stays where the user types.
    if (text_ && text_->text() != value.toString()) {
        const QSignalBlocker blocker(text_);
        text_->setText(value.toString());
    }
    if (row_.coding == Coding::Choice) {
        const QString raw = row_.toRaw(value);
        if (segmented_)
            segmented_->setCurrentTag(raw);
        if (popUp_) {
            const QSignalBlocker blocker(popUp_);
            // An unknown raw value gives index -1, which leaves the pop-up with nothing selected.
            popUp_->setCurrentIndex(popUp_->findData(raw));
        }
        const Option* current = option(raw);
        descriptionLabel()->setText(current && !current->description.isEmpty() ? current->description
                                                                                : presentation_.description);
    }
}

void BoundSettingRow::store(const QVariant& value)
{
    // An equal value announces nothing and so writes nothing; one the property refuses
    // leaves the control showing the setting.
    if (value.isValid())
        SettingsTable::write(row_, settings_, value);
    // Needed even though a change already refreshes the row by signal: a skipped or refused value
    // sends none, and the control would keep showing it.
    refresh();
}

} // namespace zenquil
