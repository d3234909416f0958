/*
 * Keeps a shortcut's key field in step with the stored key. Text passes through normalizedDraft
 * both when it is loaded from the store and when it is edited, so commit meets at most one
 * lower-case character. An edit changes just the field; losing focus reaches commit through the
 * event filter, which either stores the key or puts the stored one back. The store is held by
 * reference and must outlive the row.
 */
#include "Views/Settings/KeyBindingRow.h"

#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Settings/ShortcutKeyStore.h"
#include "Views/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace zenquil {

bool KeyBindingRow::isReservedKey(const QString& value)
{
    // Expects a value that is already lower-cased, as commit reads it from the field: "C" itself
    // would not match.
    return value == QLatin1String("c") || value == QLatin1String("v");
}

QString KeyBindingRow::normalizedDraft(const QString& text)
{
    if (text.isEmpty())
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // One visible character can span several UTF-16 units, such as a letter with a combining
    // accent, so a plain left(1) could cut it apart. "Tn" gives "t".
    const qsizetype end = finder.toNextBoundary();
    const QString first = end > 0 ? text.left(end) : text.left(1);
    return first.toLower();
}

KeyBindingRow::KeyBindingRow(Definition definition, ShortcutKeyStore& store, QWidget* parent)
    : QWidget(parent)
    , definition_(std::move(definition))
    , store_(store)
{
    // The parameter has been moved from by now, so the body reads definition_.
    setObjectName(QStringLiteral("settings-shortcut-row-") + definition_.id);
    setAccessibleName(definition_.label);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 6, 12, 6);
    stack->setSpacing(4);

    auto* line = new QHBoxLayout;
    line->setSpacing(16);
    QFont monospaced = Fonts::monospaced(Fonts::pixelSize(TextStyle::Body));
    QFont titleFont = monospaced;
    titleFont.setWeight(QFont::Medium);
    QLabel* title = SheetParts::label(definition_.label, TextStyle::Body, Theme::primaryLabel(), this);
    title->setFont(titleFont);
    title->setObjectName(QStringLiteral("settings-shortcut-title-") + definition_.id);
    line->addWidget(title);
    line->addStretch(1);

    auto* keys = new QHBoxLayout;
    keys->setSpacing(4);
    QLabel* modifier = SheetParts::label(definition_.modifier, TextStyle::Body, Theme::secondaryLabel(), this);
    modifier->setFont(monospaced);
    modifier->setObjectName(QStringLiteral("settings-shortcut-modifier-") + definition_.id);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("settings-shortcut-key-") + definition_.id);
    field_->setAccessibleName(definition_.label);
    field_->setFont(monospaced);
    field_->setFixedWidth(36);
    field_->setAlignment(Qt::AlignCenter);
    keys->addWidget(modifier);
    keys->addWidget(field_);
    line->addLayout(keys);
    stack->addLayout(line);

    QLabel* description = SheetParts::label(definition_.description, TextStyle::Caption, Theme::secondaryLabel(), this);
    description->setObjectName(QStringLiteral("settings-shortcut-description-") + definition_.id);
    stack->addWidget(description);

    // Filled before textChanged is connected, so the stored key is normalized here by hand.
    field_->setText(normalizedDraft(store_.storedKey(definition_.settingsKey)));
    connect(field_, &QLineEdit::textChanged, this, &KeyBindingRow::normalizeDraft);
    field_->installEventFilter(this);
}

QString KeyBindingRow::draft() const { return field_->text(); }

void KeyBindingRow::normalizeDraft()
{
    const QString text = field_->text();
    const QString normalized = normalizedDraft(text);
    if (normalized == text)
        return;
    // Without the blocker setText would send textChanged and enter this method again.
    const QSignalBlocker blocker(field_);
    field_->setText(normalized);
}

bool KeyBindingRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && event->type() == QEvent::FocusOut)
        commit();
    // The event is passed on rather than consumed, so the field still handles its own loss of
    // focus.
    return QWidget::eventFilter(watched, event);
}

void KeyBindingRow::commit()
{
    const QString value = field_->text();
    if (value.isEmpty() || isReservedKey(value) || !store_.isBindable(value)) {
        // Signals stay blocked because the restored text is already normalized.
        const QSignalBlocker blocker(field_);
        field_->setText(normalizedDraft(store_.storedKey(definition_.settingsKey)));
        return;
    }
    store_.storeKey(definition_.settingsKey, value);
}

} // namespace zenquil
