/*
 * Makes sure a pattern stands in the repository's local exclude file. git is asked where the file
 * is, the file is read and searched, and the pattern is appended only when no line names it, so
 * repeated calls do not pile up lines. The one suspension is the question to git; reading,
 * checking and writing then run in one go.
 */
#include "Platform/Git/GitLocalExclude.h"

#include "Support/PrivateFile.h"
#include "Support/TextTrim.h"

#include <QDir>

#include <stdexcept>

namespace zenquil {

namespace {

// Exclude files are a few lines; anything larger is not one we should rewrite.
constexpr qint64 kMaxExcludeBytes = 1 << 20;

QByteArray withoutLeadingSlash(QByteArray line)
{
    if (line.startsWith('/'))
        line.remove(0, 1);
    return line;
}

} // namespace

bool GitLocalExclude::lists(const QByteArray& contents, const QString& pattern)
{
    const QByteArray wanted = withoutLeadingSlash(pattern.toUtf8().trimmed());
    QByteArray bare = wanted;
    if (bare.endsWith('/'))
        bare.chop(1);
    for (const QByteArray& raw : contents.split('\n')) {
        const QByteArray line = withoutLeadingSlash(raw.trimmed());
        if (line == wanted || line == bare || line == bare + '/')
            return true;
    }
    return false;
}

QCoro::Task<void> GitLocalExclude::ensureListed(GitCommandRunner git, QString pattern, CancelToken token)
{
    QCoro::Task<QString> asking =
        git.runGitOutput({QStringLiteral("rev-parse"), QStringLiteral("--git-path"), QStringLiteral("info/exclude")},
                         token);
    const QString printed = co_await std::move(asking);
    // git ends its answer with a line break, which would otherwise become part of the path. Output
    // that is not UTF-8 arrives here as an empty string and is refused below too.
    const QString answer = TextTrim::whitespaceAndNewlines(printed);
    // The last point at which a cancel is honoured; from here the update runs to its end.
    token.throwIfCancelled();
    if (answer.isEmpty())
        throw std::runtime_error("git named no exclude file");
    // git answers relative to the folder it ran in.
    const QString path = QDir::cleanPath(QDir(git.directory()).absoluteFilePath(answer));

    const PrivateFile::ReadResult read = PrivateFile::readBounded(path, kMaxExcludeBytes);
    // Any other status goes on with the bytes it brought. If there are none, the file is written
    // with the pattern as its only line.
    if (read.status == PrivateFile::ReadResult::Status::Failed)
        throw std::runtime_error(read.error.toStdString());
    QByteArray contents = read.bytes;
    if (lists(contents, pattern))
        co_return;
    // Without this, a last line with no line break would merge with the pattern: "*.log" and
    // "build/" would become "*.logbuild/".
    if (!contents.isEmpty() && !contents.endsWith('\n'))
        contents += '\n';
    contents += pattern.toUtf8() + '\n';
    PrivateFile::Options options;
    options.mode = 0644; // git's own mode for the file
    options.keepExistingMode = true;
    QString error;
    if (!PrivateFile::write(path, contents, options, &error))
        throw std::runtime_error(error.toStdString());
}

} // namespace zenquil
