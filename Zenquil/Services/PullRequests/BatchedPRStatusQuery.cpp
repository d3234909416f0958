// The batched pull-request status query of PRTrackingCoordinator: the document, the request,
// the reply's parts and the delivery of what it holds.

#include "Services/PullRequests/PRTrackingCoordinator.h"

#include "Platform/Invariants/InvariantCatalog.h"
#include "Platform/Invariants/InvariantReporter.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Async.h"
#include "Support/DecimalInteger.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"
#include "Support/TextTrim.h"
#include "Support/Uuid.h"

#include <QJsonArray>
#include <QStringDecoder>

#include <atomic>
#include <utility>

namespace zenquil {

namespace {

const QString kResult = QStringLiteral("result");

// Set once the missing `gh` has been reported, for the rest of the process.
std::atomic<bool> missingExecutableReported{false};

// An absent key, a JSON null and a value of another type all give nothing, so the callers can walk
// down a reply level by level without telling these cases apart.
std::optional<QJsonObject> objectMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

// The first element of an array member, when it is an object.
std::optional<QJsonObject> firstObject(const QJsonObject& object, const QString& key)
{
    // An empty array counts the same as a missing one: both mean there is no element to read.
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    if (array.isEmpty() || !array.first().isObject())
        return std::nullopt;
    return array.first().toObject();
}

// Exit status 1 with a reply whose "data" parses: GitHub answered, but some alias failed (a
// deleted or renamed repository); the other aliases still hold their answers.
bool isPartialReply(const GitHubCLIResult& run)
{
    return run.failure == GitHubCLIFailure::Api && run.exitCode == 1;
}

// The body of the startup check's reply, or nothing after any failure.
QCoro::Task<std::optional<QString>> startupCheckReplyBody(std::shared_ptr<GitHubCLIRunning> runner, QByteArray request)
{
    if (!runner)
        co_return std::nullopt;
    // The setting is in seconds, the runner takes milliseconds: 30 would become 30000.
    const std::chrono::milliseconds timeout(PRTrackingCoordinator::pollingSettings().timeoutSeconds * 1000);
    QCoro::Task<GitHubCLIResult> running =
        runner->run(PRTrackingCoordinator::queryArguments(), std::move(request), timeout, CancelToken{});
    const GitHubCLIResult run = co_await std::move(running);
    // A partial reply passes although the run is marked as failed, because its body may still hold
    // the answers of the other aliases.
    if (run.failure && !isPartialReply(run))
        co_return std::nullopt;
    // Output that is not valid UTF-8 is dropped just like empty output.
    const std::optional<QString> text = PRTrackingCoordinator::decodeOutput(run.standardOutput);
    if (!text || text->isEmpty())
        co_return std::nullopt;
    co_return PRTrackingCoordinator::splitHeaderAndBody(*text).second;
}

} // namespace

// --- the document -----------------------------------------------------------------------------

QString PRTrackingCoordinator::alias(const QUuid& paneID)
{
    // A GraphQL name may hold letters, digits and underscores and may not begin with a digit,
    // hence the prefix and the removed hyphens. The query and the lookup in the reply both go
    // through this method; if the two spellings differed, no pane would find its answer.
    return QStringLiteral("pane_") + Uuid::format(paneID).remove(u'-');
}

QString PRTrackingCoordinator::graphQLString(const QString& text)
{
    // Escapes text for use between the quotes of a GraphQL string literal; the quotes themselves
    // come from the caller. This is separate from the JSON escaping, which the finished document
    // goes through as a whole in requestBody.
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\\' || c == u'"') {
            escaped += u'\\';
            escaped += c;
        } else if (c.unicode() < 0x20) {
            escaped += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::optional<QString> PRTrackingCoordinator::batchBlock(const QUuid& paneID, const QString& owner,
                                                         const QString& repo, const QString& branch)
{
    // Git reports "HEAD" in place of a branch name when the head is detached, so there is no
    // branch to search for and the pane gets no block.
    if (branch.isEmpty() || branch == QStringLiteral("HEAD"))
        return std::nullopt;
    // Sorted by creation time, newest first, and cut to one, so a branch that was used for several
    // pull requests yields the latest created, whether it is open, merged or closed. The fields
    // asked for here are those parsePRFromGraphQLNode reads; a change to one side needs the same
    // change on the other.
    return alias(paneID) + QStringLiteral(": repository(owner: \"") + graphQLString(owner) +
           QStringLiteral("\", name: \"") + graphQLString(repo) +
           QStringLiteral("\") {\n  pullRequests(headRefName: \"") + graphQLString(branch) +
           QStringLiteral("\", first: 1, states: [OPEN, MERGED, CLOSED], orderBy: {field: CREATED_AT, direction: DESC}) {"
                          "\n    nodes {"
                          "\n      number title state url isDraft mergeable reviewDecision"
                          "\n      commits(last: 1) { nodes { commit { statusCheckRollup { state } } } }"
                          "\n      reviewThreads(first: 1) { totalCount }"
                          "\n    }"
                          "\n  }"
                          "\n}");
}

QString PRTrackingCoordinator::batchDocument(const QStringList& blocks)
{
    // An empty document is the sign for "nothing to ask"; the callers test for it and start no
    // process.
    if (blocks.isEmpty())
        return {};
    return QStringLiteral("query BatchedPRStatus { ") + blocks.join(u' ') + QStringLiteral(" }");
}

std::optional<QByteArray> PRTrackingCoordinator::requestBody(const QString& document)
{
    JsonWriter writer;
    writer.beginObject();
    // The document travels as the "query" member of a JSON object, the form a GraphQL endpoint
    // takes over HTTP.
    writer.field(u"query", document);
    writer.endObject();
    if (!writer.ok())
        return std::nullopt;
    return writer.take();
}

QString PRTrackingCoordinator::buildBatchQuery() const
{
    QStringList blocks;
    for (auto it = subscribers_.cbegin(); it != subscribers_.cend(); ++it) {
        // A pane whose owner, repository or branch is not known yet stays out of this query; each
        // query is built afresh from the subscribers, so it joins once all three are set.
        if (!it->owner || !it->repo || !it->branchName)
            continue;
        if (std::optional<QString> block = batchBlock(it.key(), *it->owner, *it->repo, *it->branchName))
            blocks << *block;
    }
    return batchDocument(blocks);
}

QString PRTrackingCoordinator::buildStaticBatchQuery(const QList<BranchInfo>& branches)
{
    QStringList blocks;
    for (const BranchInfo& info : branches) {
        if (std::optional<QString> block = batchBlock(info.paneID, info.owner, info.repo, info.branch))
            blocks << *block;
    }
    return batchDocument(blocks);
}

QStringList PRTrackingCoordinator::queryArguments()
{
    // With --include the response headers come before the body on standard output, which is why
    // the reply has to be split and where the rate limit is read from. "--input -" makes gh read
    // the request body from standard input, so the query does not appear among the arguments.
    return {QStringLiteral("api"), QStringLiteral("graphql"), QStringLiteral("--include"), QStringLiteral("--input"),
            QStringLiteral("-")};
}

// --- the reply --------------------------------------------------------------------------------

std::optional<QString> PRTrackingCoordinator::decodeOutput(const QByteArray& bytes)
{
    // Stateless makes a multi-byte sequence cut off at the end an error, instead of keeping it
    // back for a further call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens on the conversion to QString, so the text must be a QString before
    // hasError is asked.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::pair<QString, QString> PRTrackingCoordinator::splitHeaderAndBody(const QString& output)
{
    // Splits at the first blank line, trying CRLF line ends before bare LF. "A: 1\n\n{}" gives "A:
    // 1" and "{}"; without any blank line the whole output is taken as the body and the header is
    // empty.
    for (const QString& separator : {QStringLiteral("\r\n\r\n"), QStringLiteral("\n\n")}) {
        const qsizetype at = output.indexOf(separator);
        if (at >= 0)
            return {output.left(at), output.mid(at + separator.size())};
    }
    return {QString(), output};
}

QString PRTrackingCoordinator::splitStaticHeaderAndBody(const QString& output)
{
    return splitHeaderAndBody(output).second;
}

std::optional<qint64> PRTrackingCoordinator::parseRateLimitHeader(const QString& header)
{
    static const QString prefix = QStringLiteral("x-ratelimit-remaining:");
    qsizetype start = 0;
    // Walks the header line by line. A CRLF pair yields an extra empty line between its two
    // characters, which matches nothing; start moves past the break on each round, so the loop
    // ends even on an empty header.
    while (start <= header.size()) {
        qsizetype end = start;
        while (end < header.size() && !TextTrim::isLineBreak(header.at(end)))
            ++end;
        const QStringView line = QStringView(header).mid(start, end - start);
        // Header names are case-insensitive in HTTP. The first matching line decides:
        // "X-RateLimit-Remaining: 4987" gives 4987, and an empty value gives nothing without
        // looking at later lines.
        if (line.startsWith(prefix, Qt::CaseInsensitive)) {
            QStringView value = line.mid(prefix.size());
            while (!value.isEmpty() && (value.front() == u' ' || value.front() == u'\t'))
                value = value.mid(1);
            while (!value.isEmpty() && (value.back() == u' ' || value.back() == u'\t'))
                value.chop(1);
            if (value.isEmpty())
                return std::nullopt;
            return DecimalInteger::parse(value);
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<PullRequest> PRTrackingCoordinator::parsePRFromGraphQLNode(const QJsonObject& node)
{
    const std::optional<qint64> number = JsonReader::asInt(node.value(QStringLiteral("number")));
    const std::optional<QString> title = JsonReader::asString(node.value(QStringLiteral("title")));
    const std::optional<QString> state = JsonReader::asString(node.value(QStringLiteral("state")));
    const std::optional<QString> url = JsonReader::asString(node.value(QStringLiteral("url")));
    // Number, title, state and url are required, and a node lacking one of them is treated as no
    // pull request. The fields read below are optional and do not make the node fail.
    if (!number || !title || !state || !url)
        return std::nullopt;

    PullRequest pr;
    pr.number = *number;
    pr.title = *title;
    // GraphQL sends its enum values in capitals, so "MERGED" is kept as "merged".
    pr.state = state->toLower();
    pr.url = *url;
    pr.isDraft = JsonReader::asBool(node.value(QStringLiteral("isDraft")));
    if (const std::optional<QJsonObject> threads = objectMember(node, QStringLiteral("reviewThreads")))
        pr.unresolvedCommentCount = JsonReader::asInt(threads->value(QStringLiteral("totalCount")));
    // Follows commits, nodes[0], commit, statusCheckRollup, state. The query asks for the last
    // commit alone, so the first node is the head of the branch's work; a commit without checks
    // has a null rollup, and the state then stays unset.
    if (const std::optional<QJsonObject> commits = objectMember(node, QStringLiteral("commits"))) {
        if (const std::optional<QJsonObject> last = firstObject(*commits, QStringLiteral("nodes"))) {
            if (const std::optional<QJsonObject> commit = objectMember(*last, QStringLiteral("commit"))) {
                if (const std::optional<QJsonObject> rollup = objectMember(*commit, QStringLiteral("statusCheckRollup")))
                    pr.commitStatusState = JsonReader::asString(rollup->value(QStringLiteral("state")));
            }
        }
    }
    pr.mergeable = JsonReader::asString(node.value(QStringLiteral("mergeable")));
    pr.reviewDecision = JsonReader::asString(node.value(QStringLiteral("reviewDecision")));
    return pr;
}

std::optional<PullRequest> PRTrackingCoordinator::pullRequestForAlias(const QJsonObject& data, const QUuid& paneID)
{
    // An alias that failed has null here in place of a repository, which ends the lookup for this
    // pane without touching the others.
    const std::optional<QJsonObject> repository = objectMember(data, alias(paneID));
    if (!repository)
        return std::nullopt;
    const std::optional<QJsonObject> pullRequests = objectMember(*repository, QStringLiteral("pullRequests"));
    if (!pullRequests)
        return std::nullopt;
    // An empty node list is the ordinary answer for a branch without a pull request.
    const std::optional<QJsonObject> node = firstObject(*pullRequests, QStringLiteral("nodes"));
    if (!node)
        return std::nullopt;
    return parsePRFromGraphQLNode(*node);
}

std::optional<QJsonObject> PRTrackingCoordinator::replyData(const QString& body)
{
    const std::optional<QJsonObject> reply = JsonReader::parseObject(body.toUtf8());
    if (!reply)
        return std::nullopt;
    // GraphQL may answer with "errors" and a null "data"; that gives nothing here, the same as a
    // body that does not parse.
    return objectMember(*reply, QStringLiteral("data"));
}

QList<std::pair<QUuid, PullRequest>> PRTrackingCoordinator::parseStaticBatchResponse(const QString& body,
                                                                                    const QList<BranchInfo>& branches)
{
    QList<std::pair<QUuid, PullRequest>> found;
    const std::optional<QJsonObject> data = replyData(body);
    if (!data)
        return found;
    for (const BranchInfo& info : branches) {
        // Panes without a pull request are left out, so the result may be shorter than the list of
        // branches; the order of the branches is kept.
        if (std::optional<PullRequest> pr = pullRequestForAlias(*data, info.paneID))
            found.append({info.paneID, std::move(*pr)});
    }
    return found;
}

// --- the poll cycle's request -----------------------------------------------------------------

void PRTrackingCoordinator::dispatchBatchQuery(std::uint64_t token, std::shared_ptr<SpanHandle> cycleHandle)
{
    if (!isTrackingEnabled())
        return;
    const QString document = buildBatchQuery();
    if (document.isEmpty())
        return;
    const std::chrono::milliseconds timeout(pollingSettings().timeoutSeconds * 1000);
    const std::optional<QByteArray> request = requestBody(document);
    if (!request)
        return;
    int count = 0;
    for (const SubscriberRecord& record : std::as_const(subscribers_)) {
        if (record.owner && record.repo && record.branchName)
            ++count;
    }
    // Taken before the process starts, so the query's span covers the whole run although it is
    // recorded only when the reply is in.
    const SpanTime startTime = now();
    CancelToken cancelToken;
    // The token is kept here and also handed to the task, which passes it on to the runner.
    activeBatchTask_ = cancelToken;
    startDetached(batchTask(QPointer<PRTrackingCoordinator>(this), runner(), *request, timeout, count, startTime,
                            token, std::move(cycleHandle), cancelToken));
}

QCoro::Task<void> PRTrackingCoordinator::batchTask(QPointer<PRTrackingCoordinator> self,
                                                   std::shared_ptr<GitHubCLIRunning> runner, QByteArray request,
                                                   std::chrono::milliseconds timeout, int count, SpanTime startTime,
                                                   std::uint64_t token, std::shared_ptr<SpanHandle> cycleHandle,
                                                   CancelToken cancelToken)
{
    // The task may outlive the coordinator. Everything it needs during the run is a by-value
    // parameter, and self must not be used after the await until it has been tested.
    GitHubCLIResult run;
    if (runner) {
        QCoro::Task<GitHubCLIResult> running = runner->run(queryArguments(), request, timeout, cancelToken);
        run = co_await std::move(running);
    } else {
        // Without a runner the reply is handled as if gh were not installed, so it takes the same
        // path through handleBatchResponse.
        run.failure = GitHubCLIFailure::MissingExecutable;
    }
    if (!self)
        co_return;
    QueryResult result;
    result.outData = run.standardOutput;
    // A run that produced no exit status is recorded as -1.
    result.exitStatus = run.exitCode.value_or(-1);
    result.failure = run.failure;
    result.result = run.failure ? gitHubCLIFailureRawValue(*run.failure) : QStringLiteral("ok");
    result.inputFailure = run.inputFailure;
    result.count = count;
    result.startTime = startTime;
    result.endTime = self->now();
    self->handleBatchResponse(result, token, cycleHandle);
}

void PRTrackingCoordinator::handleBatchResponse(const QueryResult& result, std::uint64_t token,
                                                std::shared_ptr<SpanHandle> cycleHandle)
{
    TracingService& tracer = tracing();
    // A reply whose token is no longer current belongs to a replaced cycle. Its own span is ended,
    // but nothing is delivered and activeBatchTask_ is left alone, since by now it may hold the
    // token of a newer query.
    if (token != cycleToken_) {
        tracer.end(cycleHandle, {{kResult, QStringLiteral("cancelled")}});
        return;
    }

    SpanAttributes query{
        {QStringLiteral("pane_count"), QString::number(result.count)},
        {kResult, result.result},
        {QStringLiteral("exit_code"), QString::number(result.exitStatus)},
    };
    if (result.inputFailure) {
        query.insert(QStringLiteral("input_failure_stage"), ChildProcessInputWriteFailure::stageRawValue(result.inputFailure->stage));
        query.insert(QStringLiteral("input_error_code"), QString::number(result.inputFailure->errorCode));
    }
    tracer.record(QStringLiteral("pr.graphql.query"), cycleHandle, result.startTime, result.endTime, query);
    activeBatchTask_.reset();

    // Every path below ends the cycle through this, once. The current handle is cleared only if it
    // is still the one of this cycle.
    const auto finish = [&](const QString& spanResult) {
        tracer.end(cycleHandle, {{kResult, spanResult}});
        if (currentCycleHandle_ == cycleHandle)
            currentCycleHandle_.reset();
    };

    if (result.failure == GitHubCLIFailure::MissingExecutable && isTrackingEnabled())
        reportMissingExecutableOnce();

    std::optional<QString> text;
    std::optional<QJsonObject> data;
    std::optional<qint64> remaining;
    // The same test as isPartialReply, made on the copied result; a run without an exit status has
    // -1 here and cannot match.
    const bool partial = result.failure == GitHubCLIFailure::Api && result.exitStatus == 1;
    if (!result.failure || partial) {
        if (!result.outData.isEmpty())
            text = decodeOutput(result.outData);
        if (text && !text->isEmpty()) {
            const auto [header, body] = splitHeaderAndBody(*text);
            remaining = parseRateLimitHeader(header);
            data = replyData(body);
        }
    }

    // A partial reply is worth going on with only if its data was found. With exit status 1 and a
    // body without "data", every subscriber is recorded with "failure" and "api"; their callbacks
    // are not called and lastData keeps its earlier value.
    if (result.failure && !(partial && data)) {
        const QString raw = gitHubCLIFailureRawValue(*result.failure);
        for (const QUuid& paneID : subscribers_.keys()) {
            const auto record = subscribers_.constFind(paneID);
            if (record != subscribers_.cend())
                recordDelivered(paneID, *record, QStringLiteral("failure"), raw);
        }
        finish(raw);
        return;
    }
    // Output that could not be decoded as UTF-8 also ends here, because text is unset then.
    if (!text || text->isEmpty()) {
        finish(QStringLiteral("empty_response"));
        return;
    }
    // Done before the data is checked, so the polling interval follows the rate limit even when
    // the body turns out to be unusable.
    if (remaining)
        adjustInterval(*remaining);
    // Only a run without failure gets here with no data. Nothing is delivered, so the panes keep
    // what they had.
    if (!data) {
        finish(QStringLiteral("parse_failed"));
        return;
    }

    const int found = deliverPRResults(*data);
    SpanAttributes parsed{{QStringLiteral("pr_count"), QString::number(found)}};
    if (remaining)
        parsed.insert(QStringLiteral("rate_limit_remaining"), QString::number(*remaining));
    tracer.record(QStringLiteral("pr.response.parsed"), cycleHandle, std::nullopt, std::nullopt, parsed);
    // A partial reply keeps its "api" in the trace.
    finish(result.failure ? result.result : QStringLiteral("ok"));
}

int PRTrackingCoordinator::deliverPRResults(const QJsonObject& data)
{
    int found = 0;
    // Receivers may subscribe or unsubscribe panes while this runs.
    for (const QUuid& paneID : subscribers_.keys()) {
        // The loop goes over a copy of the keys, so each pane is looked up again: a callback for
        // an earlier pane may have removed it. Panes added meanwhile wait for the next query.
        auto record = subscribers_.find(paneID);
        if (record == subscribers_.end())
            continue;
        const std::optional<PullRequest> pr = pullRequestForAlias(data, paneID);
        if (pr)
            ++found;
        // Stored before the callback runs, so a receiver that looks at the record from inside the
        // callback finds the new value.
        record->lastData = pr;
        // A copy, because the callback may unsubscribe its own pane, which would destroy the
        // stored function while it is running.
        const PRDataHandler callback = record->callback;
        if (callback)
            callback(pr);
        // The callback may have changed the hash, which makes the old iterator invalid. A pane
        // that is gone now gets no trace entry, though it still counts as found.
        record = subscribers_.find(paneID);
        if (record != subscribers_.end())
            recordDelivered(paneID, *record, pr ? QStringLiteral("found") : QStringLiteral("not_found"), std::nullopt);
    }
    return found;
}

void PRTrackingCoordinator::recordDelivered(const QUuid& paneID, const SubscriberRecord& record, const QString& outcome,
                                            const std::optional<QString>& failure)
{
    SpanAttributes attributes{
        {QStringLiteral("pane.id"), Uuid::format(paneID)},
        {QStringLiteral("pane.name"), record.paneName},
        {QStringLiteral("tab.id"), Uuid::format(record.tabID)},
        {QStringLiteral("tab.name"), record.tabName},
        {QStringLiteral("outcome"), outcome},
    };
    // Present only when the query itself failed; "found" and "not_found" carry no failure.
    if (failure)
        attributes.insert(QStringLiteral("failure"), *failure);
    tracing().record(QStringLiteral("pr.result.delivered"), attributes);
}

void PRTrackingCoordinator::reportMissingExecutableOnce()
{
    // exchange sets the flag and returns its old value in one step, so a single caller gets past
    // this line even if several arrive together.
    if (missingExecutableReported.exchange(true))
        return;
    InvariantReporter& reporter = options_.invariants ? *options_.invariants : InvariantReporter::shared();
    reporter.violated(InvariantCatalog::get(InvariantCatalog::Rule::GitHubCliAvailable));
}

void PRTrackingCoordinator::resetMissingExecutableReportForTesting()
{
    missingExecutableReported = false;
}

// --- the restore-time check -------------------------------------------------------------------

QCoro::Task<QList<std::pair<QUuid, PullRequest>>> PRTrackingCoordinator::checkBranchesForResolvedPRs(
    QList<BranchInfo> branches, std::shared_ptr<SpanHandle> parent, std::shared_ptr<GitHubCLIRunning> runner,
    TracingService& tracing)
{
    if (branches.isEmpty())
        co_return QList<std::pair<QUuid, PullRequest>>{};
    const QString document = buildStaticBatchQuery(branches);
    // Empty when no branch can be asked about, for example when all of them are "HEAD".
    if (document.isEmpty())
        co_return QList<std::pair<QUuid, PullRequest>>{};
    const std::optional<QByteArray> request = requestBody(document);
    if (!request)
        co_return QList<std::pair<QUuid, PullRequest>>{};
    if (!runner)
        runner = GitHubCLIRunning::shared();

    // The lambda holds its own copies of the runner and the request, and startupCheckReplyBody
    // takes both by value, so its coroutine does not depend on the lambda staying alive.
    std::function<QCoro::Task<std::optional<QString>>()> body = [runner, request = *request] {
        return startupCheckReplyBody(runner, request);
    };
    SpanAttributes attributes;
    attributes.insert(QStringLiteral("context"), QStringLiteral("startup_check"));
    const QString spanName = QStringLiteral("pr.graphql.query");
    QCoro::Task<std::optional<QString>> traced =
        tracing.withSpan<std::optional<QString>>(spanName, std::move(parent), attributes, std::move(body));
    const std::optional<QString> replyBody = co_await std::move(traced);
    // Any failure gives an empty list, which the caller cannot tell from "no pull requests found".
    if (!replyBody)
        co_return QList<std::pair<QUuid, PullRequest>>{};
    // The branches were taken by value, so they are still valid after the wait.
    co_return parseStaticBatchResponse(*replyBody, branches);
}

} // namespace zenquil
