#pragma once

#include <QString>

namespace zenquil {

// Names the application's own folder under the user's data folder ($XDG_DATA_HOME,
// default ~/.local/share). Every file the application owns lives in it.
class PersistenceHelpers {
public:
    // The folder's name relative to the data folder: a development run's own folder, else the
    // last "."-piece of the bundle identifier ("zenquil"). Computed afresh on every call.
    static QString appSupportSubdirectory();
    // The last non-empty "."-piece of a bundle identifier, "zenquil" when there is none.
    static QString folderNameForBundleIdentifier(QStringView bundleIdentifier);

    // The folder's absolute path; empty when there is no writable data folder. Creates nothing.
    static QString appSupportDirectory();
    // As appSupportDirectory, creating the folder (and a development run's parents) with mode
    // 0700. Empty, with the error text, when that fails.
    static QString ensureAppSupportDirectory(QString* error = nullptr);

    // The standardized path of the trace files' folder: the application's folder, then
    // "traces". Empty when there is no writable data folder. Created by whoever writes there.
    static QString resolvedTracingDirectory();
    // The same for the invariant log: the application's folder, then "invariants".
    static QString resolvedInvariantDirectory();

private:
    static QString resolvedAppSubfolder(const QString& name);
};

} // namespace zenquil
