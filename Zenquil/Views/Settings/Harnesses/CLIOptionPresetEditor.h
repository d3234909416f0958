#pragma once

#include "Views/Settings/Harnesses/PresetDraft.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QVBoxLayout;

namespace zenquil {

// The preset values of an option that takes a value, and whether several may be chosen.
// The lines keep what was typed; every edit stores the normalised list of all lines. The lines
// are filled from the stored list when the editor is made and belong to it from then on.
class CLIOptionPresetEditor : public QWidget {
    Q_OBJECT
public:
    struct Bindings {
        std::function<QStringList()> presetValues;
        std::function<void(const QStringList&)> setPresetValues;
        std::function<bool()> allowsMultipleValues;
        std::function<void(bool)> setAllowsMultipleValues;
    };

    static constexpr const char* kAllowMultipleHelp =
        "Only enable this for flags whose CLI accepts multiple space-separated values behind one flag "
        "(e.g. --mcp-config a.json b.json). Enabling it for a flag that only accepts a single value will "
        "produce an incorrect command line.";

    CLIOptionPresetEditor(QString optionID, Bindings bindings, std::function<void()> onChange,
                          QWidget* parent = nullptr);

    // The stored "Allow multiple selections" again; the lines are left as they are.
    void refresh();

    const QList<PresetDraft>& drafts() const { return drafts_; }

private:
    void addLine(const PresetDraft& draft);
    void removeLine(const QUuid& id, QWidget* line);
    void commit();

    QString optionID_;
    Bindings bindings_;
    std::function<void()> onChange_;
    QList<PresetDraft> drafts_;
    QCheckBox* allowMultiple_ = nullptr;
    QVBoxLayout* lines_ = nullptr;
};

} // namespace zenquil
