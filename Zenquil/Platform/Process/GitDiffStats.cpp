#include "Platform/Process/GitDiffStats.h"

#include "Platform/Process/BoundedProcess.h"
#include "Support/TextTrim.h"

#include <QProcessEnvironment>
#include <QStringDecoder>

#include <limits>

namespace zenquil {

namespace {

// An optional sign, then ASCII digits only; nothing on overflow.
std::optional<qint64> parseDecimal(QStringView word)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == QLatin1Char('+') || word[i] == QLatin1Char('-'))) {
        negative = word[i] == QLatin1Char('-');
        ++i;
    }
    if (i == word.size())
        return std::nullopt;
    // Accumulate towards the negative side, which holds one more value.
    qint64 value = 0;
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    for (; i < word.size(); ++i) {
        const char16_t c = word[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == min)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace

GitDiffStats::LineCounts GitDiffStats::parse(QStringView text)
{
    LineCounts counts;
    for (QStringView rawPiece : text.split(QLatin1Char(','))) {
        const QString piece = TextTrim::spacesAndTabs(rawPiece);
        const QStringView firstWord = QStringView(piece).split(QLatin1Char(' ')).first();
        const auto number = parseDecimal(firstWord);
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
    const BoundedProcess::Result result = co_await BoundedProcess::run(std::move(request));
    if (!result.exitedCleanly())
        co_return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(result.standardOutput);
    if (decoder.hasError())
        text.clear();
    co_return parse(text);
}

} // namespace zenquil
