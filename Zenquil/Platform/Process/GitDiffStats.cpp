/*
 * Runs git's one-line diff summary as a bounded child process and reads two numbers from it.
 * compute() fills in the request, awaits the run and hands the decoded output to parse(). A run
 * that did not exit cleanly gives no value, whereas an empty diff gives zeros.
 */
#include "Platform/Process/GitDiffStats.h"

#include "Platform/Process/BoundedProcess.h"
#include "Support/DecimalInteger.h"
#include "Support/TextTrim.h"

#include <QProcessEnvironment>
#include <QStringDecoder>

namespace zenquil {

// For " 3 files changed, 12 insertions(+), 4 deletions(-)" the first piece matches neither word,
// 12 becomes added and 4 removed. A side that git leaves out stays 0, and matching the singular
// stem also covers "1 insertion(+)".
GitDiffStats::LineCounts GitDiffStats::parse(QStringView text)
{
    LineCounts counts;
    for (QStringView rawPiece : text.split(QLatin1Char(','))) {
        const QString piece = TextTrim::spacesAndTabs(rawPiece);
        const QStringView firstWord = QStringView(piece).split(QLatin1Char(' ')).first();
        const auto number = DecimalInteger::parse(firstWord);
        if (!number)
            continue;
        if (piece.contains(QLatin1String("insertion")))
            counts.added = *number;
        else if (piece.contains(QLatin1String("deletion")))
            counts.removed = *number;
    }
    return counts;
}

QCoro::Task<std::optional<GitDiffStats::LineCounts>> GitDiffStats::compute(QString directory)
{
    return compute(std::move(directory), Options());
}

QCoro::Task<std::optional<GitDiffStats::LineCounts>> GitDiffStats::compute(QString directory, Options options)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // git must never wait for credentials on a terminal.
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));

    BoundedProcess::Request request;
    request.program = options.gitProgram;
    request.arguments = {QStringLiteral("diff"), QStringLiteral("--shortstat"), QStringLiteral("HEAD")};
    request.workingDirectory = directory;
    request.environment = environment;
    request.timeout = options.timeout;
    request.killGrace = options.killGrace;
    request.cancel = options.cancel;
    const BoundedProcess::Result result = co_await BoundedProcess::run(std::move(request));
    if (!result.exitedCleanly())
        co_return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(result.standardOutput);
    // Output that is not valid UTF-8 ends as zero counts, not as a failed run.
    if (decoder.hasError())
        text.clear();
    co_return parse(text);
}

} // namespace zenquil
