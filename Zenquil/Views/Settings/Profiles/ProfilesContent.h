#pragma once

#include "Models/Harness.h"
#include "Models/Profile.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace zenquil {

class AppSettings;
class AppState;
class ProfileEditorSheet;
class SettingsForm;

// The Profiles page: the launch profiles in the user's order with their tool, a summary of
// what they switch on, arrows to reorder them and a menu to edit, duplicate or delete them,
// and "New Profile". Every change is made on the shared settings and written to
// "profiles.json" at once. The list is redrawn whenever the profiles change, also from
// elsewhere; rows act on their profile's id as it stands when clicked, so a profile that is
// gone meanwhile is left alone. Hosted by the settings window and the setup wizard.
class ProfilesContent : public QWidget {
    Q_OBJECT

public:
    ProfilesContent(AppSettings& appSettings, AppState& appState, QWidget* parent = nullptr);
    ~ProfilesContent() override;

    // "2 flags, 1 env var"; empty when nothing is switched on.
    static QString summary(const Profile& profile);
    // The tool's name on the badge.
    static QString badgeText(Harness harness);

    // ---- The rows' actions, by profile id ----
    void moveUp(const QUuid& id);
    void moveDown(const QUuid& id);
    void duplicate(const QUuid& id);
    void remove(const QUuid& id);
    // Opens the editor on a copy of the profile as it is now.
    void edit(const QUuid& id);
    void createNew();
    // What the editor hands back: replaces the profile with its id in place, or appends it.
    void merge(const Profile& profile);

    // The open editor, if any.
    ProfileEditorSheet* editor() const;

private:
    void refresh();
    QWidget* makeRow(const Profile& profile, qsizetype index, qsizetype count);
    void openEditor(std::optional<Profile> profile);
    void swap(const QUuid& id, qsizetype offset);

    AppSettings& appSettings_;
    AppState& appState_;
    SettingsForm* form_ = nullptr;
    QVBoxLayout* listHolder_ = nullptr;
    QWidget* listSection_ = nullptr;
    QPointer<ProfileEditorSheet> editor_;
    // The identity of what the editor is open for: the profile's id, none for a new one.
    std::optional<QUuid> editorProfileID_;
};

} // namespace zenquil
