#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace zenquil {

// A launch carrying "--recursive-development-run-id <uuid>" is a development run, which keeps
// its files in a folder of its own. Only builds that accept development runs allow one; any
// other launch with the argument ends before anything else starts.
class RecursiveDevelopmentRunContext {
public:
    static constexpr char kRunArgument[] = "--recursive-development-run-id";
    static constexpr char kFailurePrefix[] = "Invalid recursive development launch: ";

    struct Run {
        QUuid id;
        // "zenquil-recursive-runs/<id in lower case>/zenquil.dev".
        QString persistenceSubdirectory() const;
        bool operator==(const Run&) const = default;
    };

    // Declaration order is the documented order of the cases.
    enum class LaunchError { MissingRunID, DuplicateRunID, MalformedRunID, UnsupportedInProduction };

    // Either a run (or none) or an error.
    struct Outcome {
        std::optional<Run> run;
        std::optional<LaunchError> error;
        bool operator==(const Outcome&) const = default;
    };

    // The case name: "missingRunID", "duplicateRunID", "malformedRunID", "unsupportedInProduction".
    static QString caseName(LaunchError error);
    // "Invalid recursive development launch: " and the case name.
    static QString failureMessage(LaunchError error);

    // arguments: the program path first, then the launch arguments.
    static Outcome parse(const QStringList& arguments);
    static Outcome validatedRun(const QStringList& arguments, bool isDevBuild);

    // The run of this process, validated as this build allows; an invalid launch writes its
    // message to stderr and ends the process at once. Safe before any Qt application exists.
    static std::optional<Run> validateProcessLaunch();
    // As validateProcessLaunch for the given arguments.
    static std::optional<Run> validateLaunch(const QStringList& arguments, bool isDevBuild);

    // The command line of this process as it was started (/proc/self/cmdline).
    static QStringList processArguments();
};

} // namespace zenquil
