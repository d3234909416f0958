#pragma once

#include "Models/CustomFieldRenderValue.h"
#include "Models/PullRequest.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace zenquil {

class JsonDecoder;
class JsonWriter;
struct DecodeError;

// The status payload of one pane. Its JSON form is Claude Code's status-line document
// (snake_case keys); other tools' providers build the same record in memory.
// Every member is optional; `pr` and `customFields` are attached by the application and
// never read from or written to JSON.
struct StatusLineData {
    struct Model {
        std::optional<QString> id;
        std::optional<QString> displayName;
        bool operator==(const Model&) const = default;
    };
    struct Cost {
        std::optional<double> totalCostUsd;
        std::optional<double> totalDurationMs;
        std::optional<qint64> totalLinesAdded;
        std::optional<qint64> totalLinesRemoved;
        std::optional<double> totalApiDurationMs;
        bool operator==(const Cost&) const = default;
    };
    // Decoded leniently: see StatusLineData.cpp.
    struct ContextWindow {
        struct CurrentUsage {
            std::optional<qint64> inputTokens;
            std::optional<qint64> outputTokens;
            std::optional<qint64> cacheCreationInputTokens;
            std::optional<qint64> cacheReadInputTokens;
            bool operator==(const CurrentUsage&) const = default;
        };
        std::optional<qint64> usedPercentage; // whole percent
        std::optional<qint64> remainingPercentage;
        std::optional<qint64> totalInputTokens;
        std::optional<qint64> totalOutputTokens;
        std::optional<qint64> contextWindowSize;
        std::optional<CurrentUsage> currentUsage;
        bool operator==(const ContextWindow&) const = default;

        // Whole percent of the window in use and left. Claude Code sends the shares only once
        // a request has gone out, its size from the start: as sent, else one share from the
        // other, else the last request's input over the size (none yet: nothing used), else
        // none.
        std::optional<qint64> usedShare() const;
        std::optional<qint64> remainingShare() const;
    };
    struct RateLimit {
        std::optional<double> usedPercentage; // fractional percent
        std::optional<qint64> resetsAt;       // Unix time, seconds
        bool operator==(const RateLimit&) const = default;
    };
    struct RateLimits {
        std::optional<RateLimit> fiveHour;
        std::optional<RateLimit> sevenDay;
        bool operator==(const RateLimits&) const = default;
    };
    struct Worktree {
        std::optional<QString> name;
        std::optional<QString> branch;
        bool operator==(const Worktree&) const = default;
        // "name • branch", "name", or "—" without a name.
        QString factText() const;
    };
    struct Workspace {
        std::optional<QString> gitWorktree;
        bool operator==(const Workspace&) const = default;
    };
    struct Effort {
        std::optional<QString> level;
        bool operator==(const Effort&) const = default;
    };
    struct Thinking {
        std::optional<bool> enabled;
        bool operator==(const Thinking&) const = default;
    };
    struct Agent {
        std::optional<QString> name;
        bool operator==(const Agent&) const = default;
    };
    struct OutputStyle {
        std::optional<QString> name;
        bool operator==(const OutputStyle&) const = default;
    };
    struct Vim {
        std::optional<QString> mode;
        bool operator==(const Vim&) const = default;
    };
    struct SessionStatus {
        std::optional<QString> state;
        bool operator==(const SessionStatus&) const = default;
    };
    // The one record whose members are all required.
    struct Repo {
        QString host;
        QString owner;
        QString name;
        bool operator==(const Repo&) const = default;
    };

    std::optional<Model> model;
    std::optional<Cost> cost;
    std::optional<ContextWindow> contextWindow;
    std::optional<RateLimits> rateLimits;
    std::optional<Worktree> worktree;
    std::optional<Workspace> workspace;
    std::optional<Effort> effort;
    std::optional<Thinking> thinking;
    std::optional<Agent> agent;
    std::optional<OutputStyle> outputStyle;
    std::optional<Vim> vim;
    std::optional<QString> sessionName;
    std::optional<QString> version;
    std::optional<bool> exceeds200kTokens;
    std::optional<PullRequest> pr;
    std::optional<SessionStatus> sessionStatus;
    std::optional<Repo> repo;
    std::optional<QMap<QString, CustomFieldRenderValue>> customFields; // keyed by field id

    bool operator==(const StatusLineData&) const = default;

    // Fails as a whole with the first bad member (in declaration order) and its key path.
    static std::optional<StatusLineData> fromJson(JsonDecoder& d);
    static std::optional<StatusLineData> fromJson(const QByteArray& text, DecodeError* error = nullptr);
    // One key per present coded member; `pr` and `customFields` are left out.
    void writeJson(JsonWriter& w) const;
    QByteArray toJson() const;
};

} // namespace zenquil
