/*
 * Decides from the raw arguments whether the process should start, print something or fail. The
 * parser walks the list once, skipping what other code consumes along with any separate value, and
 * stops at the first argument it cannot place. The answering function decodes argv, runs the
 * parser and turns its outcome into output and an exit status. Parsing itself prints nothing and
 * touches no shared state, so it can be called with any list.
 */
#include "App/CommandLineOptions.h"

#include "App/StartupSequence.h"
#include "Platform/Build/BuildInfo.h"
#include "Platform/DevelopmentRun/RecursiveDevelopmentRunContext.h"

#include <QFile>

#include <cstdio>

namespace zenquil {

namespace {

// Qt's own options, which QApplication takes out of the arguments: those that take the next
// argument as their value, and flags. Qt accepts them with one dash or two.
constexpr const char* kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowtitle",
    "qwindowicon", "geometry", "title", "icon", "display", "name", "visual", "session", "style", "stylesheet",
};
constexpr const char* kQtFlags[] = {"reverse", "sync", "widgetcount", "nograb", "dograb"};
// Qt's options also written as "-style=fusion".
constexpr const char* kQtOptionsWithJoinedValue[] = {"style=", "stylesheet=", "qmljsdebugger="};

// The interface tests' flags: whole arguments, and prefixes followed by a pane id.
constexpr const char* kTestFlags[] = {
    StartupSequence::kUITestingArgument,
    StartupSequence::kSkipRestoreArgument,
    StartupSequence::kShowOnboardingArgument,
};
constexpr const char* kTestPrefixes[] = {
    StartupSequence::kInjectPaneLoadingPrefix,
    StartupSequence::kInjectPaneErrorPrefix,
};

// The array size is deduced from the argument, so a table can grow without a separate count to
// maintain. The whole name has to match.
template <size_t N>
bool isOneOf(QStringView name, const char* const (&names)[N])
{
    for (const char* candidate : names) {
        if (name == QLatin1String(candidate))
            return true;
    }
    return false;
}

template <size_t N>
bool startsWithOneOf(QStringView name, const char* const (&prefixes)[N])
{
    // A bare prefix with nothing after it matches as well.
    for (const char* prefix : prefixes) {
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

void write(std::FILE* stream, const QString& text)
{
    // The length is counted in UTF-8 bytes, not in characters, because fwrite needs the encoded
    // size.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

CommandLineOptions::Outcome CommandLineOptions::parse(const QStringList& arguments)
{
    Outcome outcome;
    // Index 0 is the program path. An empty list never enters the loop and gives the default
    // outcome, Start.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"-h" || argument == u"--help") {
            // The first of --help and --version answers; a wrong argument anywhere is an error.
            if (outcome.action == Action::Start)
                outcome.action = Action::ShowHelp;
            continue;
        }
        if (argument == u"-v" || argument == u"--version") {
            // The order decides between the two: "--version --help" shows the version. Parsing
            // still goes on, so "--version --bogus" fails.
            if (outcome.action == Action::Start)
                outcome.action = Action::ShowVersion;
            continue;
        }
        // Skipping the next argument keeps a run's value from being taken for an option or a stray
        // argument. When the option comes last, the extra step merely ends the loop.
        if (argument == QLatin1String(RecursiveDevelopmentRunContext::kRunArgument)) {
            // Its value, or its absence, is the development-run check's to judge.
            ++i;
            continue;
        }
        // Tested ahead of the dash branch, which would reject these as unknown options if they
        // start with a dash.
        if (isOneOf(argument, kTestFlags) || startsWithOneOf(argument, kTestPrefixes))
            continue;
        // A lone "-" is too short for this branch and ends as an unexpected argument.
        if (argument.size() > 1 && argument.startsWith(u'-')) {
            // "-platform" and "--platform" both become "platform". For "--" the name is empty,
            // matches no table and is reported as unknown.
            QStringView name = QStringView(argument).mid(argument.startsWith(u"--") ? 2 : 1);
            if (isOneOf(name, kQtOptionsWithValue)) {
                // The value is passed over unread, so in "-style --help" the second word belongs
                // to the style option and shows no help.
                ++i;
                continue;
            }
            // "-style=fusion" arrives here as "style=fusion" and matches the prefix "style=".
            if (isOneOf(name, kQtFlags) || startsWithOneOf(name, kQtOptionsWithJoinedValue))
                continue;
            return {Action::Fail, QStringLiteral("unknown option '%1'").arg(argument)};
        }
        // Zenquil opens project folders from its New Tab sheet, never from the command line.
        return {Action::Fail, QStringLiteral("unexpected argument '%1'").arg(argument)};
    }
    return outcome;
}

QString CommandLineOptions::usage()
{
    return QStringLiteral(
        "Usage: zenquil [options]\n"
        "\n"
        "Runs and supervises AI coding agents, each in a terminal pane of a tab bound to a\n"
        "project folder. Launching it again brings the running window forward.\n"
        "\n"
        "Options:\n"
        "  -h, --help     Show this help and exit.\n"
        "  -v, --version  Show the version and exit.\n"
        "\n"
        "Qt's own options, such as -platform <name> or -style <style>, are passed to Qt.\n");
}

QString CommandLineOptions::versionText()
{
    QString text = QStringLiteral("zenquil ") + QString::fromLatin1(BuildInfo::kShortVersion);
    const std::optional<QString> build = BuildInfo::stringEntry(BuildInfo::infoDictionary(), BuildInfo::kBuildNumberKey);
    // A missing and an empty build number are treated alike, leaving just the version.
    if (build && !build->isEmpty())
        text += QStringLiteral(" (build %1)").arg(*build);
    return text + QLatin1Char('\n');
}

std::optional<int> CommandLineOptions::answer(int argc, char** argv)
{
    QStringList arguments;
    // No application object exists yet to supply a decoded argument list, so each entry is decoded
    // here with Qt's file name encoding.
    for (int i = 0; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    const Outcome outcome = parse(arguments);
    switch (outcome.action) {
    case Action::Start: return std::nullopt;
    case Action::ShowHelp: write(stdout, usage()); return 0;
    case Action::ShowVersion: write(stdout, versionText()); return 0;
    case Action::Fail:
        // Error line, blank line, then the usage, all on stderr so that stdout stays empty on
        // failure.
        write(stderr, QStringLiteral("zenquil: %1\n\n").arg(outcome.error) + usage());
        return kUsageExitStatus;
    }
    return std::nullopt;
}

} // namespace zenquil
