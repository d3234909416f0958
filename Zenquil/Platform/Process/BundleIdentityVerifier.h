#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace zenquil {

// Checks at launch that the installed desktop entry of the application starts this very
// executable, and reports an invariant violation when it does not. Launching goes on.
class BundleIdentityVerifier {
public:
    // Receives a violation: the invariant's id and its context.
    using InvariantSink = std::function<void(const QString& invariantId, const QMap<QString, QString>& context)>;

    static QString invariantId() { return QStringLiteral("app.bundle_identity.preferred_url"); }
    static QString desktopEntryName() { return QStringLiteral("com.talmoro.zenquil.desktop"); }

    // True when the check passes or cannot be made (no preferred executable). Both paths are
    // compared after removing "." and ".." components.
    static bool checkPreferredURL(const QString& runningURL, const std::optional<QString>& preferredURL,
                                  const QString& bundleIdentifier, const InvariantSink& report);

    // The canonical path of the executable the installed desktop entry launches (first one in
    // XDG precedence); nothing when no entry is installed or it names no program.
    static std::optional<QString> preferredURL(const QString& entryName = desktopEntryName());
    // The canonical path of the running executable.
    static QString runningURL();
    // TryExec, else the first word of Exec (unquoted, field codes dropped).
    static std::optional<QString> programOfDesktopEntry(const QByteArray& contents);

    // The launch check: preferredURL() against runningURL().
    static bool verify(const QString& bundleIdentifier, const InvariantSink& report);
    // The same, reporting through the shared invariant reporter.
    static bool verify(const QString& bundleIdentifier);
    // A sink that hands violations to InvariantReporter::shared().
    static InvariantSink reporterSink();
};

} // namespace zenquil
