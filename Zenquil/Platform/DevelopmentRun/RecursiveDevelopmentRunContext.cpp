/*
 * Decides from the command line whether this process is a development run, and ends it when the
 * request is invalid. validateProcessLaunch reads the arguments and hands them to validateLaunch,
 * which goes through validatedRun to parse; errors travel back in an Outcome and only
 * validateLaunch acts on them. No Qt application object is needed unless /proc/self/cmdline cannot
 * be opened.
 */
#include "Platform/DevelopmentRun/RecursiveDevelopmentRunContext.h"

#include "Platform/Build/BuildInfo.h"
#include "Support/Uuid.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace zenquil {

QString RecursiveDevelopmentRunContext::Run::persistenceSubdirectory() const
{
    // Relative, with no leading slash, so that it can be appended to a data folder. Lower case
    // gives an id typed in either case the same folder.
    return QStringLiteral("zenquil-recursive-runs/") + Uuid::formatLowercase(id) + QStringLiteral("/zenquil.dev");
}

QString RecursiveDevelopmentRunContext::caseName(LaunchError error)
{
    switch (error) {
    case LaunchError::MissingRunID: return QStringLiteral("missingRunID");
    case LaunchError::DuplicateRunID: return QStringLiteral("duplicateRunID");
    case LaunchError::MalformedRunID: return QStringLiteral("malformedRunID");
    case LaunchError::UnsupportedInProduction: return QStringLiteral("unsupportedInProduction");
    }
    // Reached only by a value outside the enum, as each named case returns above.
    return QStringLiteral("malformedRunID");
}

QString RecursiveDevelopmentRunContext::failureMessage(LaunchError error)
{
    return QString::fromLatin1(kFailurePrefix) + caseName(error);
}

RecursiveDevelopmentRunContext::Outcome RecursiveDevelopmentRunContext::parse(const QStringList& arguments)
{
    const QString option = QString::fromLatin1(kRunArgument);
    qsizetype position = -1;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // Exact match only: "--recursive-development-run-id=<uuid>" is some other argument.
        if (arguments[i] != option)
            continue;
        // The scan runs on past the first match, so a repeat is found wherever it stands: the
        // option twice in a row is a duplicate, not an option with a malformed id.
        if (position >= 0)
            return {std::nullopt, LaunchError::DuplicateRunID};
        position = i;
    }
    // Neither run nor error: an ordinary launch.
    if (position < 0)
        return {};
    if (position + 1 >= arguments.size())
        return {std::nullopt, LaunchError::MissingRunID};
    // Only the canonical 8-4-4-4-12 form, in either case.
    const std::optional<QUuid> id = Uuid::parse(arguments[position + 1]);
    if (!id)
        return {std::nullopt, LaunchError::MalformedRunID};
    return {Run{*id}, std::nullopt};
}

RecursiveDevelopmentRunContext::Outcome RecursiveDevelopmentRunContext::validatedRun(const QStringList& arguments,
                                                                                     bool isDevBuild)
{
    Outcome outcome = parse(arguments);
    // Errors from parse come first: a malformed id reports malformedRunID even in a build that
    // accepts no runs.
    if (outcome.run && !isDevBuild)
        return {std::nullopt, LaunchError::UnsupportedInProduction};
    return outcome;
}

std::optional<RecursiveDevelopmentRunContext::Run> RecursiveDevelopmentRunContext::validateLaunch(
    const QStringList& arguments, bool isDevBuild)
{
    const Outcome outcome = validatedRun(arguments, isDevBuild);
    if (outcome.error) {
        const QByteArray message = failureMessage(*outcome.error).toUtf8() + '\n';
        std::fwrite(message.constData(), 1, size_t(message.size()), stderr);
        // std::_Exit does not promise to flush streams, so the message is pushed out here.
        std::fflush(stderr);
        // At once: nothing of this launch may go on running or write a file.
        std::_Exit(EXIT_FAILURE);
    }
    return outcome.run;
}

std::optional<RecursiveDevelopmentRunContext::Run> RecursiveDevelopmentRunContext::validateProcessLaunch()
{
    return validateLaunch(processArguments(), BuildInfo::kAcceptsDevelopmentRuns);
}

QStringList RecursiveDevelopmentRunContext::processArguments()
{
    // The command line as started, before QApplication strips its own options; readable
    // before any Qt application object exists.
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray raw = file.readAll();
        QStringList arguments;
        // "app\0-x\0" splits into "app", "-x" and an empty piece. Only one piece is dropped below,
        // so a real empty final argument stays.
        for (const QByteArray& piece : raw.split('\0'))
            arguments.append(QFile::decodeName(piece));
        // The command line ends with a NUL, which leaves one empty piece behind.
        if (!arguments.isEmpty() && raw.endsWith('\0'))
            arguments.removeLast();
        return arguments;
    }
    // Without an application object Qt returns an empty list here, which parse treats as an
    // ordinary launch.
    return QCoreApplication::arguments();
}

} // namespace zenquil
