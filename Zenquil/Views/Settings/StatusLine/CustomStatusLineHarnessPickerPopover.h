#pragma once

#include "Models/HarnessSet.h"
#include "Views/Settings/StatusLine/ValueBinding.h"

#include <QFrame>
#include <QHash>

class QCheckBox;
class QPushButton;

namespace zenquil {

// One toggle per agent tool a custom status-line field can run for. Every change is written
// through the binding at once; once a tool is chosen, the last chosen one cannot be turned
// off. "Done" closes the popover through the presented binding.
class CustomStatusLineHarnessPickerPopover : public QFrame {
    Q_OBJECT
public:
    CustomStatusLineHarnessPickerPopover(ValueBinding<HarnessSet> selectedHarnesses, ValueBinding<bool> isPresented,
                                         QWidget* parent = nullptr);

    // Shows the popover under the anchor's bottom edge.
    void popUp(QWidget* anchor);

    // The name the pickers and summaries show for a tool: "Claude Code", "Codex", ...
    static QString displayName(Harness harness);
    // The rule of one toggle: turning a tool on adds it; turning it off removes it unless
    // fewer than two tools are chosen, in which case nothing changes.
    static HarnessSet toggled(const HarnessSet& current, Harness harness, bool on);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setHarness(Harness harness, bool on);
    void syncToggles();

    ValueBinding<HarnessSet> selectedHarnesses_;
    ValueBinding<bool> isPresented_;
    QHash<Harness, QCheckBox*> toggles_;
    QPushButton* doneButton_ = nullptr;
};

} // namespace zenquil
