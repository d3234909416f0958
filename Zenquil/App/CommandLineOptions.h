#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zenquil {

// The program's command line, read before any Qt application object exists, so that --help,
// --version and a mistyped option answer without a display and start nothing. Besides its own
// two options it lets through the interface tests' flags, the development-run option (validated
// on its own) and Qt's options, which QApplication takes out of the arguments itself.
class CommandLineOptions {
public:
    enum class Action { Start, ShowHelp, ShowVersion, Fail };

    struct Outcome {
        Action action = Action::Start;
        // Fail only: what was wrong, one line without the program's name.
        QString error;
        bool operator==(const Outcome&) const = default;
    };

    // The exit status of a command line that is not understood.
    static constexpr int kUsageExitStatus = 2;

    // arguments: the program path first, then the launch arguments.
    static Outcome parse(const QStringList& arguments);

    static QString usage();
    // "zenquil <version>", with the build number when the build knows it.
    static QString versionText();

    // Answers this process's command line when it asks for help or the version, or is wrong:
    // the text goes to stdout (or the error and the usage to stderr) and the exit status is
    // returned. None when the application should start.
    static std::optional<int> answer(int argc, char** argv);
};

} // namespace zenquil
