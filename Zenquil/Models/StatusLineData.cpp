/*
 * Turns a status-line JSON document into a StatusLineData record and back, and derives the used
 * and remaining shares of the context window. Reading goes through one decoder: a wrong type is
 * noted there, and the check at the end of fromJson then gives up the whole record. The numbers
 * inside the context window are the exception, as they are taken from the raw object, and its
 * usage record has a decoder of its own. Writing mirrors reading key by key, so a member added to
 * one side needs its counterpart in the other.
 */
#include "Models/StatusLineData.h"

#include "Models/RecordDecoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"

#include <algorithm>
#include <cmath>

namespace zenquil {

namespace {

using Data = StatusLineData;

// Reads an optional nested record: absent or null leaves it absent, anything but an object
// fails the whole payload.
template <class T, class Read>
std::optional<T> nested(JsonDecoder& d, QStringView key, Read read)
{
    // An empty child can mean absent, null or a wrong type. The caller gets nullopt in each case,
    // and only the decoder's state tells a failure apart.
    auto child = d.optionalChild(key);
    if (!child)
        return std::nullopt;
    T record;
    read(*child, record);
    return record;
}

// The lenient integer of a context window: an integer stands, a fraction is truncated
// toward zero, anything else (or a value outside int64) leaves the member absent.
std::optional<qint64> flexInt(const QJsonObject& object, QStringView key)
{
    const QJsonValue v = object.value(key);
    // The exact reading comes first, and only what it refuses is tried as a fraction: 42.9 becomes
    // 42 and -0.5 becomes 0.
    if (const auto i = JsonReader::asInt(v))
        return i;
    return JsonReader::asTruncatedInt(v);
}

void readCurrentUsage(JsonDecoder& d, Data::ContextWindow::CurrentUsage& u)
{
    u.inputTokens = d.optionalInt(u"input_tokens");
    u.outputTokens = d.optionalInt(u"output_tokens");
    u.cacheCreationInputTokens = d.optionalInt(u"cache_creation_input_tokens");
    u.cacheReadInputTokens = d.optionalInt(u"cache_read_input_tokens");
}

// The numbers bypass the typed reads of the decoder, so a text such as "42" in used_percentage
// just leaves that member absent while its neighbours are still read.
void readContextWindow(JsonDecoder& d, Data::ContextWindow& w)
{
    const QJsonObject o = d.object();
    w.usedPercentage = flexInt(o, u"used_percentage");
    w.remainingPercentage = flexInt(o, u"remaining_percentage");
    w.totalInputTokens = flexInt(o, u"total_input_tokens");
    w.totalOutputTokens = flexInt(o, u"total_output_tokens");
    w.contextWindowSize = flexInt(o, u"context_window_size");
    // Read on a decoder of its own, so that its failure stays out of the payload's error.
    const QJsonValue usage = o.value(u"current_usage");
    // A null, a number or a list under this key is skipped without an error.
    if (usage.isObject()) {
        JsonDecoder own(usage);
        Data::ContextWindow::CurrentUsage u;
        readCurrentUsage(own, u);
        // One bad member drops the whole usage record, not just that member; the five numbers read
        // above are kept.
        if (own.ok())
            w.currentUsage = u;
    }
}

// Strict, unlike the context window: a text in either member fails the whole payload.
void readRateLimit(JsonDecoder& d, Data::RateLimit& r)
{
    r.usedPercentage = d.optionalDouble(u"used_percentage");
    r.resetsAt = d.optionalInt(u"resets_at");
}

void readRateLimits(JsonDecoder& d, Data::RateLimits& r)
{
    r.fiveHour = nested<Data::RateLimit>(d, u"five_hour", readRateLimit);
    r.sevenDay = nested<Data::RateLimit>(d, u"seven_day", readRateLimit);
}

// The caller must have written the key already. The object is opened even when its members are all
// absent, so an empty record goes out as {} and is present again when read back.
void writeCurrentUsage(JsonWriter& w, const Data::ContextWindow::CurrentUsage& u)
{
    w.beginObject();
    w.optionalField("input_tokens", u.inputTokens);
    w.optionalField("output_tokens", u.outputTokens);
    w.optionalField("cache_creation_input_tokens", u.cacheCreationInputTokens);
    w.optionalField("cache_read_input_tokens", u.cacheReadInputTokens);
    w.endObject();
}

void writeRateLimit(JsonWriter& w, const Data::RateLimit& r)
{
    w.beginObject();
    w.optionalField("used_percentage", r.usedPercentage);
    w.optionalField("resets_at", r.resetsAt);
    w.endObject();
}

// A nested object holding one optional string (or Boolean) member.
template <class T>
void writeSingle(JsonWriter& w, const char* key, const std::optional<T>& member)
{
    w.beginObject();
    w.optionalField(key, member);
    w.endObject();
}

} // namespace

// The name is tested first, so a branch without a name still gives the dash. A present but empty
// name counts as a name.
QString StatusLineData::Worktree::factText() const
{
    if (!name)
        return QStringLiteral("\u2014");
    if (branch)
        return *name + QStringLiteral(" \u2022 ") + *branch;
    return *name;
}

namespace {

// The share of the window that the last request's input filled, whole percent, truncated.
std::optional<qint64> shareFromUsage(const Data::ContextWindow& w)
{
    // A missing, zero or negative size gives no share, which also keeps zero out of the division
    // below.
    if (!w.contextWindowSize || *w.contextWindowSize < 1)
        return std::nullopt;
    if (!w.currentUsage)
        return 0;
    const Data::ContextWindow::CurrentUsage& u = *w.currentUsage;
    // Usage without a single input count is unknown, not zero, and outputTokens does not help
    // because output is left out of the share. One count is enough; the absent ones add 0.
    if (!u.inputTokens && !u.cacheCreationInputTokens && !u.cacheReadInputTokens)
        return std::nullopt;
    // In doubles: counts from outside may be anything.
    const double tokens = double(u.inputTokens.value_or(0)) + double(u.cacheCreationInputTokens.value_or(0)) +
                          double(u.cacheReadInputTokens.value_or(0));
    // 1,000 + 500 + 48,500 tokens in a window of 200,000 give 25, while 199,999 tokens give 99.
    const double percent = std::trunc(tokens / double(*w.contextWindowSize) * 100.0);
    // The limits are tested before the cast, since converting a double outside the range of qint64
    // is undefined behaviour. A negative sum ends at 0.
    return percent >= 100.0 ? 100 : percent <= 0.0 ? 0 : qint64(percent);
}

// Clamping first keeps the result within 0 to 100: 37 gives 63, 130 gives 0 and -5 gives 100.
qint64 complement(qint64 percent)
{
    return 100 - std::clamp<qint64>(percent, 0, 100);
}

} // namespace

std::optional<qint64> StatusLineData::ContextWindow::usedShare() const
{
    // A sent value is returned unclamped and may lie outside 0 to 100; only the derived shares are
    // bounded.
    if (usedPercentage)
        return usedPercentage;
    if (remainingPercentage)
        return complement(*remainingPercentage);
    return shareFromUsage(*this);
}

// Takes its sources in the order of usedShare() with the two sent values swapped. When both were
// sent, each method returns its own, so the pair need not add up to 100.
std::optional<qint64> StatusLineData::ContextWindow::remainingShare() const
{
    if (remainingPercentage)
        return remainingPercentage;
    if (usedPercentage)
        return complement(*usedPercentage);
    // An unknown share must stay unknown instead of turning into a full window. A known size
    // without usage gives 0 used and so 100 left.
    if (const std::optional<qint64> used = shareFromUsage(*this))
        return complement(*used);
    return std::nullopt;
}

std::optional<StatusLineData> StatusLineData::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    StatusLineData s;
    // The reads from here on follow the declaration order in the header, which settles which of
    // several bad members is reported. Keep to it when adding one.
    s.model = nested<Model>(d, u"model", [](JsonDecoder& c, Model& m) {
        m.id = c.optionalString(u"id");
        m.displayName = c.optionalString(u"display_name");
    });
    s.cost = nested<Cost>(d, u"cost", [](JsonDecoder& c, Cost& m) {
        m.totalCostUsd = c.optionalDouble(u"total_cost_usd");
        m.totalDurationMs = c.optionalDouble(u"total_duration_ms");
        m.totalLinesAdded = c.optionalInt(u"total_lines_added");
        m.totalLinesRemoved = c.optionalInt(u"total_lines_removed");
        m.totalApiDurationMs = c.optionalDouble(u"total_api_duration_ms");
    });
    s.contextWindow = nested<ContextWindow>(d, u"context_window", readContextWindow);
    s.rateLimits = nested<RateLimits>(d, u"rate_limits", readRateLimits);
    s.worktree = nested<Worktree>(d, u"worktree", [](JsonDecoder& c, Worktree& m) {
        m.name = c.optionalString(u"name");
        m.branch = c.optionalString(u"branch");
    });
    s.workspace = nested<Workspace>(d, u"workspace", [](JsonDecoder& c, Workspace& m) {
        m.gitWorktree = c.optionalString(u"git_worktree");
    });
    s.effort = nested<Effort>(d, u"effort", [](JsonDecoder& c, Effort& m) { m.level = c.optionalString(u"level"); });
    s.thinking = nested<Thinking>(d, u"thinking",
                                  [](JsonDecoder& c, Thinking& m) { m.enabled = c.optionalBool(u"enabled"); });
    s.agent = nested<Agent>(d, u"agent", [](JsonDecoder& c, Agent& m) { m.name = c.optionalString(u"name"); });
    s.outputStyle = nested<OutputStyle>(d, u"output_style",
                                        [](JsonDecoder& c, OutputStyle& m) { m.name = c.optionalString(u"name"); });
    s.vim = nested<Vim>(d, u"vim", [](JsonDecoder& c, Vim& m) { m.mode = c.optionalString(u"mode"); });
    s.sessionName = d.optionalString(u"session_name");
    s.version = d.optionalString(u"version");
    s.exceeds200kTokens = d.optionalBool(u"exceeds_200k_tokens");
    s.sessionStatus = nested<SessionStatus>(d, u"session_status", [](JsonDecoder& c, SessionStatus& m) {
        m.state = c.optionalString(u"state");
    });
    // The record itself may be absent, but once the object is there a missing owner, for example,
    // fails the whole payload.
    s.repo = nested<Repo>(d, u"repo", [](JsonDecoder& c, Repo& m) {
        m.host = c.requireString(u"host");
        m.owner = c.requireString(u"owner");
        m.name = c.requireString(u"name");
    });
    // This check must follow the last read, because a failed read above leaves no more than an
    // empty member behind.
    if (d.failed())
        return std::nullopt;
    return s;
}

std::optional<StatusLineData> StatusLineData::fromJson(const QByteArray& text, DecodeError* error)
{
    return decodeRecordDocument<StatusLineData>(text, error);
}

// Each nested record needs its key written directly before its object is opened. Absent records
// leave no key at all, which keeps them distinct from present but empty ones.
void StatusLineData::writeJson(JsonWriter& w) const
{
    w.beginObject();
    if (model) {
        w.key("model");
        w.beginObject();
        w.optionalField("id", model->id);
        w.optionalField("display_name", model->displayName);
        w.endObject();
    }
    if (cost) {
        w.key("cost");
        w.beginObject();
        w.optionalField("total_cost_usd", cost->totalCostUsd);
        w.optionalField("total_duration_ms", cost->totalDurationMs);
        w.optionalField("total_lines_added", cost->totalLinesAdded);
        w.optionalField("total_lines_removed", cost->totalLinesRemoved);
        w.optionalField("total_api_duration_ms", cost->totalApiDurationMs);
        w.endObject();
    }
    // The stored values go out, not the derived shares: 42.9 on reading is written as 42, and
    // percentages that were not sent stay out.
    if (contextWindow) {
        w.key("context_window");
        w.beginObject();
        w.optionalField("used_percentage", contextWindow->usedPercentage);
        w.optionalField("remaining_percentage", contextWindow->remainingPercentage);
        w.optionalField("total_input_tokens", contextWindow->totalInputTokens);
        w.optionalField("total_output_tokens", contextWindow->totalOutputTokens);
        w.optionalField("context_window_size", contextWindow->contextWindowSize);
        if (contextWindow->currentUsage) {
            w.key("current_usage");
            writeCurrentUsage(w, *contextWindow->currentUsage);
        }
        w.endObject();
    }
    if (rateLimits) {
        w.key("rate_limits");
        w.beginObject();
        if (rateLimits->fiveHour) {
            w.key("five_hour");
            writeRateLimit(w, *rateLimits->fiveHour);
        }
        if (rateLimits->sevenDay) {
            w.key("seven_day");
            writeRateLimit(w, *rateLimits->sevenDay);
        }
        w.endObject();
    }
    if (worktree) {
        w.key("worktree");
        w.beginObject();
        w.optionalField("name", worktree->name);
        w.optionalField("branch", worktree->branch);
        w.endObject();
    }
    if (workspace) {
        w.key("workspace");
        writeSingle(w, "git_worktree", workspace->gitWorktree);
    }
    if (effort) {
        w.key("effort");
        writeSingle(w, "level", effort->level);
    }
    if (thinking) {
        w.key("thinking");
        writeSingle(w, "enabled", thinking->enabled);
    }
    if (agent) {
        w.key("agent");
        writeSingle(w, "name", agent->name);
    }
    if (outputStyle) {
        w.key("output_style");
        writeSingle(w, "name", outputStyle->name);
    }
    if (vim) {
        w.key("vim");
        writeSingle(w, "mode", vim->mode);
    }
    w.optionalField("session_name", sessionName);
    w.optionalField("version", version);
    w.optionalField("exceeds_200k_tokens", exceeds200kTokens);
    if (sessionStatus) {
        w.key("session_status");
        writeSingle(w, "state", sessionStatus->state);
    }
    if (repo) {
        w.key("repo");
        w.beginObject();
        // Plain field calls, because these strings are not optional and the reader refuses a repo
        // that lacks one.
        w.field("host", repo->host);
        w.field("owner", repo->owner);
        w.field("name", repo->name);
        w.endObject();
    }
    w.endObject();
}

QByteArray StatusLineData::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
