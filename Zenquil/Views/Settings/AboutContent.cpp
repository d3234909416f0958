/*
 * Builds the settings page that shows the app's version or build, the state of updates and the
 * reminder switch. The constructor creates the widgets for all states once; refresh() then shows,
 * hides and fills them from the coordinator, the settings and the info dictionary. Coordinator
 * signals lead to refresh(), whereas a changed reminder setting goes through reminderChanged(),
 * which also starts or stops the coordinator. The buttons act on the coordinator's active
 * detector, and their effects come back through those same signals.
 */
#include "Views/Settings/AboutContent.h"

#include "Models/AppSettings.h"
#include "Platform/Build/BuildInfo.h"
#include "Platform/Build/BuildProvenance.h"
#include "Services/Updates/UpdateCheckCoordinator.h"
#include "Views/Fonts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Settings/RelativeTimeFormatter.h"
#include "Views/Settings/SettingRow.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Settings/SettingsFormSection.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace zenquil {

namespace {

QFont mediumMonospaced(int pixelSize)
{
    QFont font = Fonts::monospaced(pixelSize);
    font.setWeight(QFont::Medium);
    return font;
}

// Starts empty for the caller to fill. The text can be selected with the mouse, so a version or
// commit can be copied.
QLabel* versionLabel(const QString& objectName, QWidget* parent)
{
    QLabel* label = SheetParts::label(QString(), TextStyle::Body, Theme::primaryLabel(), parent);
    label->setFont(mediumMonospaced(Fonts::pixelSize(TextStyle::Body)));
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A leading-aligned stack with 4 points between lines and 4 above and below.
QVBoxLayout* blockLayout(QWidget* block)
{
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->setSpacing(4);
    return layout;
}

} // namespace

// A missing key yields an invalid variant and a number a non-string one, and both read "Version
// unknown". A string such as "1.4.0" gives "Version 1.4.0".
QString AboutContent::versionLine(const QVariantMap& infoDictionary)
{
    const QVariant version = infoDictionary.value(QString::fromLatin1(BuildInfo::kShortVersionKey));
    const QString text = version.typeId() == QMetaType::QString ? version.toString() : QStringLiteral("unknown");
    return QStringLiteral("Version ") + text;
}

// Cuts "0123456789ab" to "0123456"; a text of seven characters or fewer comes back whole.
QString AboutContent::shortCommit(const QString& commit) { return commit.left(7); }

AboutContent::AboutContent(AppSettings& appSettings, UpdateCheckCoordinator& coordinator, QVariantMap infoDictionary,
                           std::function<Date()> now, QWidget* parent)
    : QWidget(parent)
    , appSettings_(appSettings)
    , coordinator_(&coordinator)
    , infoDictionary_(std::move(infoDictionary))
    , now_(std::move(now))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    layout->addWidget(form);

    // A. Before the coordinator knows a channel.
    versionSection_ = form->addSection(QStringLiteral("Version"));
    versionSection_->setObjectName(QStringLiteral("settings-about-version-section"));
    auto* versionBlock = new QWidget;
    // This label needs no member, since its text depends on the info dictionary alone and is set
    // once. The labels kept as members are rewritten by refresh().
    QLabel* version = versionLabel(QStringLiteral("settings-about-version"), versionBlock);
    version->setText(versionLine(infoDictionary_));
    blockLayout(versionBlock)->addWidget(version);
    versionSection_->addRow(versionBlock);

    // B. A known channel.
    buildSection_ = form->addSection(QStringLiteral("Build"));
    buildSection_->setObjectName(QStringLiteral("settings-about-build-section"));
    auto* buildBlock = new QWidget;
    QVBoxLayout* buildLayout = blockLayout(buildBlock);
    buildLine_ = versionLabel(QStringLiteral("settings-about-build-line"), buildBlock);
    commitDate_ = SheetParts::label(QString(), TextStyle::Caption, Theme::secondaryLabel(), buildBlock);
    commitDate_->setObjectName(QStringLiteral("settings-about-commit-date"));
    buildLayout->addWidget(buildLine_);
    buildLayout->addWidget(commitDate_);
    buildSection_->addRow(buildBlock);

    updatesSection_ = form->addSection(QStringLiteral("Updates"));
    updatesSection_->setObjectName(QStringLiteral("settings-about-updates-section"));

    latestBlock_ = new QWidget;
    latestBlock_->setObjectName(QStringLiteral("settings-about-latest"));
    QVBoxLayout* latestLayout = blockLayout(latestBlock_);
    latestVersion_ = versionLabel(QStringLiteral("settings-about-latest-version"), latestBlock_);
    lastChecked_ = SheetParts::label(QString(), TextStyle::Caption, Theme::secondaryLabel(), latestBlock_);
    lastChecked_->setObjectName(QStringLiteral("settings-about-last-checked"));
    latestLayout->addWidget(latestVersion_);
    latestLayout->addWidget(lastChecked_);
    updatesSection_->addRow(latestBlock_);

    banner_ = new QWidget;
    banner_->setObjectName(QStringLiteral("settings-about-update-available-banner"));
    auto* bannerLayout = new QHBoxLayout(banner_);
    bannerLayout->setContentsMargins(12, 4, 12, 4);
    bannerLayout->setSpacing(8);
    auto* arrow = new QLabel(banner_);
    arrow->setPixmap(SymbolIcon::pixmap(u"arrow.up.circle.fill", Theme::accent(), QSize(16, 16), devicePixelRatioF()));
    bannerLayout->addWidget(arrow, 0, Qt::AlignTop);
    auto* bannerText = new QVBoxLayout;
    bannerText->setSpacing(2);
    QLabel* available = SheetParts::label(QStringLiteral("Update available"), TextStyle::Body, Theme::primaryLabel(), banner_);
    QFont availableFont = Fonts::font(TextStyle::Body);
    availableFont.setWeight(QFont::Medium);
    available->setFont(availableFont);
    bannerHint_ = SheetParts::label(QString(), TextStyle::Caption, Theme::secondaryLabel(), banner_);
    bannerHint_->setObjectName(QStringLiteral("settings-about-update-hint"));
    bannerText->addWidget(available);
    bannerText->addWidget(bannerHint_);
    bannerLayout->addLayout(bannerText);
    bannerLayout->addStretch(1);
    updatesSection_->addRow(banner_);

    auto* buttons = new QWidget;
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(12, 4, 12, 4);
    buttonsLayout->setSpacing(12);
    checkButton_ = SheetParts::button(QStringLiteral("Check for Updates"), buttons);
    checkButton_->setObjectName(QStringLiteral("settings-check-for-updates-button"));
    // The progress bar lives inside the button, and refresh() empties the button's text while the
    // bar is visible so that the two do not overlap.
    auto* checkLayout = new QHBoxLayout(checkButton_);
    checkLayout->setContentsMargins(8, 2, 8, 2);
    checkProgress_ = new QProgressBar(checkButton_);
    checkProgress_->setObjectName(QStringLiteral("settings-check-for-updates-progress"));
    // An equal minimum and maximum of 0 makes QProgressBar show a busy indicator instead of a
    // percentage.
    checkProgress_->setRange(0, 0);
    checkProgress_->setTextVisible(false);
    checkProgress_->setFixedHeight(6);
    checkLayout->addWidget(checkProgress_);
    installButton_ = SheetParts::button(QStringLiteral("Install Update"), buttons);
    installButton_->setObjectName(QStringLiteral("settings-install-update-button"));
    buttonsLayout->addWidget(checkButton_);
    buttonsLayout->addWidget(installButton_);
    buttonsLayout->addStretch(1);
    updatesSection_->addRow(buttons);
    // Under the buttons: why Check for Updates is off, and why the last check failed.
    auto* notes = new QWidget;
    auto* notesLayout = new QVBoxLayout(notes);
    notesLayout->setContentsMargins(12, 0, 12, 4);
    notesLayout->setSpacing(2);
    checkHint_ = SheetParts::label(QStringLiteral("Turn on Update Reminder to check GitHub main for updates."),
                                   TextStyle::Caption, Theme::secondaryLabel(), notes);
    checkHint_->setObjectName(QStringLiteral("settings-about-check-hint"));
    checkFailure_ = SheetParts::label(QString(), TextStyle::Caption, Theme::systemRed(), notes);
    checkFailure_->setObjectName(QStringLiteral("settings-about-check-failure"));
    checkFailure_->setWordWrap(true);
    notesLayout->addWidget(checkHint_);
    notesLayout->addWidget(checkFailure_);
    updatesSection_->addRow(notes);
    // The detector is looked up at the moment of the click, so a detector that was replaced since
    // the page was built is not used. Without a coordinator or an active detector the click does
    // nothing.
    connect(checkButton_, &QPushButton::clicked, this, [this] {
        if (coordinator_ && coordinator_->activeDetector())
            coordinator_->activeDetector()->check();
    });
    connect(installButton_, &QPushButton::clicked, this, [this] {
        if (coordinator_ && coordinator_->activeDetector())
            coordinator_->activeDetector()->performUpdate();
    });

    reminderToggle_ = new QCheckBox;
    reminderToggle_->setObjectName(QStringLiteral("settings-update-reminder-toggle"));
    reminderToggle_->setAccessibleName(QStringLiteral("Update Reminder"));
    // Set before toggled is connected, so showing the stored value does not write it back to the
    // settings.
    reminderToggle_->setChecked(appSettings_.updateReminderEnabled());
    reminderRow_ = new SettingRow(QStringLiteral("Update Reminder"), QString(), QStringLiteral("On"), reminderToggle_);
    reminderRow_->setObjectName(QStringLiteral("settings-about-reminder-row"));
    updatesSection_->addRow(reminderRow_);
    // The switch only writes the setting. The reaction hangs on the settings' own change signal
    // below, so a change made elsewhere in the app takes the same path as a click here.
    connect(reminderToggle_, &QCheckBox::toggled, this,
            [this](bool checked) { appSettings_.setUpdateReminderEnabled(checked); });
    connect(&appSettings_, &AppSettings::updateReminderEnabledChanged, this, &AboutContent::reminderChanged);

    // The list deduces a single pointer type, so the signals in it must share one signature; a
    // signal with other parameters needs its own connect. Since refresh() reads the whole state
    // anew, the order in which they fire does not matter.
    for (auto signal : {&UpdateCheckCoordinator::updateAvailableChanged, &UpdateCheckCoordinator::latestVersionChanged,
                        &UpdateCheckCoordinator::lastCheckedAtChanged, &UpdateCheckCoordinator::isCheckingChanged,
                        &UpdateCheckCoordinator::lastCheckFailureChanged,
                        &UpdateCheckCoordinator::channelChanged, &UpdateCheckCoordinator::activeDetectorChanged})
        connect(&coordinator, signal, this, &AboutContent::refresh);
    // The signals report later changes only, so the first state has to be read by hand.
    refresh();
}

// Brings the page into one of three states. Without a channel only the version section is visible;
// with the Unknown channel the build section shows the plain version line and updates stay hidden;
// with another channel both build and updates are visible.
void AboutContent::refresh()
{
    const bool known = coordinator_ && coordinator_->channel().has_value();
    const DistributionChannel channel =
        known ? coordinator_->channel().value_or(DistributionChannel::Unknown) : DistributionChannel::Unknown;
    versionSection_->setVisible(!known);
    buildSection_->setVisible(known);
    // Stored before the early returns because reminderChanged() relies on it to tell whether the
    // switch is part of the page.
    updatesShown_ = known && channel != DistributionChannel::Unknown;
    updatesSection_->setVisible(updatesShown_);
    if (!known)
        return;

    // Read once, so the commit's age and the time of the last check are measured from the same
    // moment.
    const Date now = now_();
    const std::optional<BuildProvenance> provenance = BuildProvenance::from(infoDictionary_);
    // A source build without provenance falls through to the plain version line. With branch
    // "main" and commit "0123456789ab" the text is "Built from main @ 0123456"; passing both
    // values to a single arg() call keeps a "%2" in a branch name from being replaced.
    if (channel == DistributionChannel::SourceMain && provenance) {
        buildLine_->setText(QStringLiteral("Built from %1 @ %2").arg(provenance->branch, shortCommit(provenance->commit)));
        commitDate_->setVisible(provenance->commitDate.has_value());
        if (provenance->commitDate)
            commitDate_->setText(RelativeTimeFormatter::phrase(*provenance->commitDate, now));
    } else {
        buildLine_->setText(versionLine(infoDictionary_));
        // Hides a date that an earlier refresh may have left visible.
        commitDate_->setVisible(false);
    }
    if (!updatesShown_)
        return;

    // From here on, a channel other than SourceMain is treated as a release.
    const bool source = channel == DistributionChannel::SourceMain;
    const std::optional<QString>& latest = coordinator_->latestVersion();
    // The block is hidden while no latest version is known, which hides the last-checked line
    // inside it as well.
    latestBlock_->setVisible(latest.has_value());
    if (latest)
        latestVersion_->setText(source ? QStringLiteral("Latest main: ") + shortCommit(*latest)
                                       : QStringLiteral("Latest release: ") + *latest);
    const std::optional<Date>& checked = coordinator_->lastCheckedAt();
    lastChecked_->setVisible(checked.has_value());
    if (checked)
        lastChecked_->setText(QStringLiteral("Checked ") + RelativeTimeFormatter::phrase(*checked, now));

    const bool available = coordinator_->updateAvailable();
    banner_->setVisible(available);
    bannerHint_->setText(QString::fromUtf8(source ? kSourceUpdateHint : kReleaseUpdateHint));
    // The font is set on each pass because the same label serves both hints and the channel can
    // change while the page is open.
    bannerHint_->setFont(source ? Fonts::monospaced(Fonts::pixelSize(TextStyle::Caption))
                                : Fonts::font(TextStyle::Caption));

    const bool checking = coordinator_->isChecking();
    // The main-branch detector skips every check while the reminder is off.
    const bool checksSkipped = source && !appSettings_.updateReminderEnabled();
    // On the source channel with the reminder off, the button is disabled and the hint explains
    // why. On a release channel the reminder has no bearing, and only a running check disables the
    // button.
    checkButton_->setEnabled(!checking && !checksSkipped);
    checkHint_->setVisible(checksSkipped);
    const std::optional<QString>& failure = coordinator_->lastCheckFailure();
    // An old failure is hidden while a new check runs. Its text may stay in the label, which does
    // no harm because visibility follows the coordinator's current value.
    checkFailure_->setVisible(failure.has_value() && !checking);
    if (failure)
        checkFailure_->setText(QStringLiteral("Update check failed: ") + *failure);
    checkButton_->setText(checking ? QString() : QStringLiteral("Check for Updates"));
    checkProgress_->setVisible(checking);
    // On the source channel this button stays hidden even when an update is available; there the
    // banner's hint takes its place.
    installButton_->setVisible(!source && available);

    reminderRow_->descriptionLabel()->setText(
        QString::fromUtf8(source ? kSourceReminderDescription : kReleaseReminderDescription));
    // Without the blocker, setChecked() could emit toggled and write the value just read back into
    // the settings.
    const QSignalBlocker blocker(reminderToggle_);
    reminderToggle_->setChecked(appSettings_.updateReminderEnabled());
}

// Runs after the setting has changed, whether through the switch or from elsewhere. The switch is
// synced first and on its own, because refresh() returns before reaching it when the updates
// section is hidden.
void AboutContent::reminderChanged()
{
    const bool enabled = appSettings_.updateReminderEnabled();
    {
        // The inner scope ends the blocking before the coordinator is started or stopped, so the
        // switch's signals are silent for this one assignment only.
        const QSignalBlocker blocker(reminderToggle_);
        reminderToggle_->setChecked(enabled);
    }
    // Only while the switch is part of the page.
    if (!updatesShown_ || !coordinator_)
        return;
    // Outside the updates state the method has already returned, so this page neither starts nor
    // stops the coordinator then.
    if (appSettings_.updateReminderEnabled())
        coordinator_->start();
    else
        coordinator_->stop();
    // Whether checks are skipped depends on the setting itself, which is not among the coordinator
    // signals that trigger a refresh, so the button and its hint are updated here.
    refresh();
}

} // namespace zenquil
