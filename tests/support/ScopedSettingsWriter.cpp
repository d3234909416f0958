/*
 * Builds a settings writer around the given write function, has it follow the settings, then
 * installs it through a scoped override of the workspace services. Both waits share one loop,
 * which ends when the writer reports nothing pending.
 */
#include "support/ScopedSettingsWriter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zenquil::testing {

ScopedSettingsWriter::ScopedSettingsWriter(AppSettings& settings, SettingsWriter::FileWrite write)
    : writer_(std::make_shared<SettingsWriter>(std::move(write)))
{
    writer_->follow(settings);
    WorkspaceServices::Set services;
    services.settingsWriter = writer_;
    override_ = std::make_unique<WorkspaceServices::ScopedOverride>(std::move(services));
}

ScopedSettingsWriter::~ScopedSettingsWriter()
{
    override_.reset();
}

namespace {

void waitForPendingWrites(SettingsWriter& writer)
{
    // Checked again after each signal, since one write may not clear everything; a wait that times
    // out fails the test instead of looping forever.
    while (writer.hasPendingWrites()) {
        QSignalSpy written(&writer, &SettingsWriter::written);
        if (!written.wait()) {
            ADD_FAILURE() << "the pending settings were not written";
            return;
        }
    }
}

} // namespace

void ScopedSettingsWriter::waitForWrites() const
{
    waitForPendingWrites(*writer_);
}

void ScopedSettingsWriter::waitForInstalledWriter()
{
    waitForPendingWrites(*WorkspaceServices::settingsWriter());
}

} // namespace zenquil::testing
