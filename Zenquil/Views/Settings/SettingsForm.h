#pragma once

#include <QScrollArea>
#include <QString>

class QVBoxLayout;

namespace zenquil {

class SettingsFormSection;

// A settings page's grouped form: sections stacked from the top over the window background,
// scrolling when they do not fit.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    // The new section goes below the others.
    SettingsFormSection* addSection(const QString& header = {}, const QString& footer = {});
    // A widget that lays out sections of its own goes below the others; takes ownership.
    void addBlock(QWidget* block);

private:
    QWidget* body_ = nullptr;
    QVBoxLayout* sections_ = nullptr;
};

} // namespace zenquil
