/*
 * Turns a field's command into a render value or a failure reason. The pane context becomes a JSON
 * payload and a set of variables; execute starts the shell with them, feeds the payload, waits
 * against one deadline and judges the exit. Output of a successful exit is decoded, stripped of
 * terminal sequences and trimmed before parse chooses between a JSON value and the first line. The
 * child belongs to the frame of execute until the result is known, then moves into endRun, which
 * cleans up while the caller already has its answer.
 */
#include "Services/StatusMonitor/CustomFields/CustomFieldRunner.h"

#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ChildProcessInputWriter.h"
#include "Platform/Process/ProcessEnvironment.h"
#include "Platform/Process/ProcessSession.h"
#include "Platform/Process/ShellResolver.h"
#include "Platform/Tracing/AppLog.h"
#include "Support/Async.h"
#include "Support/JsonWriter.h"
#include "Support/NextEmission.h"
#include "Support/TextTrim.h"
#include "Support/Uuid.h"

#include <QLocale>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <memory>

namespace zenquil {

namespace {

using Failure = CustomFieldExecutionFailure;
using SteadyClock = std::chrono::steady_clock;

// Once the result is in, the shell and anything it left in its session are ended; the run's
// caller does not wait for that.
QCoro::Task<void> endRun(std::unique_ptr<ChildProcess> child)
{
    // The shell leads its own session, so its pid is also the session number. A shell that has
    // already exited skips the wait below, but its session is still ended for the sake of
    // background children.
    const pid_t session = child->pid();
    if (child->isRunning()) {
        child->terminate();
        co_await child->waitForFinished();
    }
    // The session's number stays reserved while any member lives, so it cannot name a
    // stranger's session here.
    co_await ProcessSession::end(session, CustomFieldRunner::kKillGrace);
}

CustomFieldExecutionResult resultFromExit(const ChildProcess::Exit& exit)
{
    // Death by signal counts as a nonzero exit whatever the code says, and output printed before a
    // failed exit is ignored.
    if (exit.kind == ChildProcess::Exit::Kind::Signalled || exit.code != 0)
        return CustomFieldExecutionResult::failure(Failure::NonzeroExit, std::int32_t(exit.code));
    if (exit.standardOutputTruncated) {
        AppLog::logger(AppLog::Category::Statusline)
            .write(AppLog::Level::Default, QStringLiteral("Custom field output passed 1 MiB; the rest was dropped"));
    }
    return CustomFieldRunner::resultFromOutput(exit.standardOutput);
}

// At most `limit` user-perceived characters.
QString leadingOutputCharacters(const QString& text, int limit)
{
    // Counting graphemes keeps a base letter and its combining marks together: for "e" plus a
    // combining accent plus "x" and a limit of 1, the first boundary is 2, so both code units of
    // the accented letter stay. A text that ends before the limit gives -1 and is returned whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        position = next;
        ++count;
    }
    return text.left(position);
}

} // namespace

// Both arguments are taken by value because the coroutine's frame can outlive the caller's objects
// once it suspends.
QCoro::Task<CustomFieldExecutionResult> CustomFieldRunner::run(CustomStatusLineField field,
                                                              CustomFieldExecutionContext context)
{
    QByteArray payload = buildContextPayload(context);
    QMap<QString, QString> environment = buildEnvironment(context);
    co_return co_await execute(field.command, context.workingDirectory, field.timeoutSeconds, std::move(payload),
                               std::move(environment));
}

QByteArray CustomFieldRunner::buildContextPayload(const CustomFieldExecutionContext& context)
{
    JsonWriter w;
    w.beginObject();
    w.key("pane");
    w.beginObject();
    w.field("id", Uuid::format(context.paneID));
    w.field("name", context.paneName);
    w.endObject();
    w.key("tab");
    w.beginObject();
    w.field("id", Uuid::format(context.tabID));
    w.field("name", context.tabName);
    w.endObject();
    w.field("harness", harnessRawValue(context.harness));
    w.optionalField("working_directory", context.workingDirectory);
    w.optionalField("profile_name", context.profileName);
    w.endObject();
    const QByteArray paneKeys = w.take();
    if (paneKeys.isEmpty())
        return {};

    // Without a usable status object the pane's keys are sent alone. An empty object, two bytes
    // long, must take that way too, since splicing it would leave a comma right after the opening
    // brace.
    const QByteArray status = context.currentData ? context.currentData->toJson() : QByteArray();
    // Both are compact objects from our writer: the status keys go in front of the pane's.
    if (status.size() <= 2 || !status.startsWith('{') || !status.endsWith('}'))
        return paneKeys;
    // Drops the closing brace of the first object and the opening brace of the second: {"a":1} and
    // {"b":2} become {"a":1,"b":2}.
    return status.chopped(1) + ',' + paneKeys.mid(1);
}

QMap<QString, QString> CustomFieldRunner::buildEnvironment(const CustomFieldExecutionContext& context)
{
    QMap<QString, QString> env = context.extraEnvironment;
    env.insert(QStringLiteral("ZENQUIL_PANE_ID"), Uuid::format(context.paneID));
    env.insert(QStringLiteral("ZENQUIL_PANE_NAME"), context.paneName);
    env.insert(QStringLiteral("ZENQUIL_TAB_ID"), Uuid::format(context.tabID));
    env.insert(QStringLiteral("ZENQUIL_TAB_NAME"), context.tabName);
    env.insert(QStringLiteral("ZENQUIL_HARNESS"), harnessRawValue(context.harness));
    // An absent optional fact adds no variable, rather than one with an empty value.
    if (context.workingDirectory)
        env.insert(QStringLiteral("ZENQUIL_WORKING_DIRECTORY"), *context.workingDirectory);
    if (context.profileName)
        env.insert(QStringLiteral("ZENQUIL_PROFILE_NAME"), *context.profileName);
    if (!context.currentData)
        return env;

    const StatusLineData& data = *context.currentData;
    if (data.model) {
        // The display name wins over the id; with neither, no model variable is added.
        if (const std::optional<QString> model = data.model->displayName ? data.model->displayName : data.model->id)
            env.insert(QStringLiteral("ZENQUIL_MODEL"), *model);
    }
    if (data.worktree) {
        if (data.worktree->name)
            env.insert(QStringLiteral("ZENQUIL_WORKTREE_NAME"), *data.worktree->name);
        if (data.worktree->branch)
            env.insert(QStringLiteral("ZENQUIL_WORKTREE_BRANCH"), *data.worktree->branch);
    }
    if (data.cost) {
        if (data.cost->totalCostUsd)
            env.insert(QStringLiteral("ZENQUIL_COST_USD"), doubleText(*data.cost->totalCostUsd));
        if (data.cost->totalLinesAdded)
            env.insert(QStringLiteral("ZENQUIL_LINES_ADDED"), QString::number(*data.cost->totalLinesAdded));
        if (data.cost->totalLinesRemoved)
            env.insert(QStringLiteral("ZENQUIL_LINES_REMOVED"), QString::number(*data.cost->totalLinesRemoved));
        if (data.cost->totalDurationMs)
            env.insert(QStringLiteral("ZENQUIL_DURATION_MS"), doubleText(*data.cost->totalDurationMs));
    }
    if (data.repo)
        env.insert(QStringLiteral("ZENQUIL_REPO"), data.repo->owner + QLatin1Char('/') + data.repo->name);
    return env;
}

QStringList CustomFieldRunner::childEnvironment(const QMap<QString, QString>& environment)
{
    QStringList entries;
    for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList()) {
        // This filter covers inherited entries only; the run's own variables are added below
        // without it.
        if (!entry.startsWith(QLatin1String("__CF")))
            entries << entry;
    }
    // A name present in both sets reaches sanitize twice, the run's entry after the inherited one.
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        // A name holding "=" would be split elsewhere than it was meant.
        if (it.key().isEmpty() || it.key().contains(QLatin1Char('=')))
            continue;
        entries << it.key() + QLatin1Char('=') + it.value();
    }
    return ProcessEnvironment::sanitize(entries, ProcessEnvironment::systemConfigurationDirectory());
}

QCoro::Task<CustomFieldExecutionResult> CustomFieldRunner::execute(QString command,
                                                                  std::optional<QString> workingDirectory,
                                                                  qint64 timeoutSeconds, QByteArray stdinPayload,
                                                                  QMap<QString, QString> environment)
{
    ChildProcess::Options options;
    options.program = ShellResolver::fallbackShell();
    // The command is one argument, so the shell itself parses its quotes, pipes and variables.
    options.arguments = {QStringLiteral("-i"), QStringLiteral("-c"), command};
    if (workingDirectory)
        options.workingDirectory = *workingDirectory;
    options.environment = childEnvironment(environment);
    options.pipeStandardInput = true;
    options.captureStandardOutput = true;
    options.captureStandardError = false;
    options.standardOutputLimit = kOutputLimit;
    // Its own session: an interactive shell must not take over our terminal, and the whole
    // run can be signalled at once.
    options.newSession = true;
    options.killGrace = kKillGrace;

    auto child = std::make_unique<ChildProcess>();
    // A working folder that is missing, like any failed start, fails the spawn.
    if (child->start(std::move(options)) != 0)
        co_return CustomFieldExecutionResult::failure(Failure::SpawnError);

    const qint64 effectiveSeconds = std::max<qint64>(timeoutSeconds, 1);
    // Writing the input and waiting for the exit share this deadline: with a time-out of 5 seconds
    // and a write that takes 2, about 3 remain for the wait. A time-out of zero or less counts as
    // 1 second.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(effectiveSeconds);

    std::optional<CustomFieldExecutionResult> result;
    const ChildProcessInputWriter::Result written =
        co_await ChildProcessInputWriter::writeInBackground(stdinPayload, child->takeStandardInput(),
                                                            double(effectiveSeconds));
    // EPIPE: the command did not want its input, which is its own business.
    if (written && written->errorCode != EPIPE) {
        // A write that ran out of time is reported as a time-out, but still carries the write
        // failure; no exit code exists yet.
        result = CustomFieldExecutionResult::failure(written->errorCode == ETIMEDOUT ? Failure::Timeout
                                                                                      : Failure::StdinWrite,
                                                     std::nullopt, *written);
    } else if (!child->isFinished()) {
        // The wait is entered only for a child that is still running: one that ended during the
        // write has already emitted its signal, and waiting for it would use up the remaining
        // time.
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        // The child lives on in endRun: a wake-up of this wait that comes after the deadline
        // must find nobody, not this frame.
        if (remaining.count() > 0)
            co_await NextEmission(child.get(), &ChildProcess::finished, remaining);
        // The child's state decides, not the outcome of the wait, so a wait that lapsed and one
        // skipped for lack of time both end as a time-out.
        if (!child->isFinished())
            result = CustomFieldExecutionResult::failure(Failure::Timeout);
    }
    // With no failure recorded, the child is known to have finished, so its exit can be read.
    if (!result)
        result = resultFromExit(child->exitResult());
    // The result must be complete before this move, after which child is null here.
    startDetached(endRun(std::move(child)));
    co_return *result;
}

CustomFieldExecutionResult CustomFieldRunner::resultFromOutput(const QByteArray& output)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(output);
    // One invalid UTF-8 sequence discards the whole output, which then fails as empty output.
    if (decoder.hasError())
        text.clear();
    // Matches escape sequences whose parameters are digits and semicolons: ESC[1;32mok ESC[0m
    // leaves "ok " for the trim below. Other forms, such as ESC[?25l, stay in the text.
    static const QRegularExpression terminalSequence(QStringLiteral("\\x1b\\[[0-9;]*[A-Za-z]"));
    if (terminalSequence.isValid())
        text.remove(terminalSequence);
    // Trimming comes after the removal, so output made only of colour codes and blanks counts as
    // empty.
    text = text.trimmed();
    if (text.isEmpty())
        return CustomFieldExecutionResult::failure(Failure::EmptyOutput, 0);
    CustomFieldExecutionResult::Success success = parse(text);
    return CustomFieldExecutionResult::success(std::move(success.value), success.outputKind);
}

CustomFieldExecutionResult::Success CustomFieldRunner::parse(const QString& text)
{
    // JSON that decodes to a value with no member set is treated as plain text.
    if (const std::optional<CustomFieldRenderValue> value = CustomFieldRenderValue::fromJson(text.toUtf8());
        value && value->hasAnyMember())
        return {*value, CustomFieldOutputKind::Structured};

    qsizetype end = 0;
    while (end < text.size() && !TextTrim::isLineBreak(text.at(end)))
        ++end;
    CustomFieldRenderValue value;
    // The length cap applies to plain text only; a structured value was returned above
    // unshortened.
    value.text = leadingOutputCharacters(text.left(end), kMaximumTextLength);
    return {value, CustomFieldOutputKind::Text};
}

// Digits and a minus sign alone mark a whole number, so 2 gives "2.0" and -3 gives "-3.0", while
// 0.25 and exponent forms such as "1e+21" stay as they are.
QString CustomFieldRunner::doubleText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    bool whole = !text.isEmpty();
    for (QChar c : text) {
        if (!c.isDigit() && c != QLatin1Char('-'))
            whole = false;
    }
    if (whole)
        text += QStringLiteral(".0");
    return text;
}

} // namespace zenquil
