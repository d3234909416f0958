#pragma once

#include "Workspace/PaneStatusMonitor.h"

#include <QList>

#include <gtest/gtest.h>

namespace zenquil::testing {

// A monitor that records what the status line hands it; tests set its data directly.
class RecordingStatusMonitor final : public PaneStatusMonitor {
public:
    explicit RecordingStatusMonitor(Harness harness = Harness::Claude)
        : harness_(harness)
    {
    }

    QList<QList<CustomStatusLineField>> customFieldCalls;
    // The profile name as it was when each setCustomFields call arrived.
    QList<std::optional<QString>> profileNameAtCall;

    Harness harness() const override { return harness_; }
    void start() override {}
    void stop() override {}
    void setCustomFields(const QList<CustomStatusLineField>& fields) override
    {
        customFieldCalls << fields;
        profileNameAtCall << profileName();
    }

private:
    Harness harness_;
};

// What Claude sends for a busy session, and the pull request of its branch: every item of the
// default layout has a value. Context Remaining comes from the window's size and the last
// request's input: 71%.
inline StatusLineData fullStatusPayload()
{
    std::optional<StatusLineData> data = StatusLineData::fromJson(R"json({
        "model": {"id": "claude-opus-4-5[1m]", "display_name": "Opus 4.5 (1M context)"},
        "cost": {"total_cost_usd": 12.5, "total_duration_ms": 3661000, "total_lines_added": 1234,
                 "total_lines_removed": 56, "total_api_duration_ms": 600000},
        "context_window": {"context_window_size": 1000000, "total_input_tokens": 2345678,
                           "total_output_tokens": 345678,
                           "current_usage": {"input_tokens": 240000, "output_tokens": 9000,
                                             "cache_creation_input_tokens": 44100,
                                             "cache_read_input_tokens": 12345}},
        "worktree": {"name": "feature-status-line", "branch": "zenquil/feature-status-line"},
        "effort": {"level": "high"},
        "exceeds_200k_tokens": true,
        "version": "2.0.76"
    })json");
    EXPECT_TRUE(data);
    if (!data)
        return {};
    PullRequest pr;
    pr.number = 12345;
    pr.title = QStringLiteral("Make the status line fit");
    pr.state = QStringLiteral("OPEN");
    pr.url = QStringLiteral("https://github.com/acme/tool/pull/12345");
    data->pr = pr;
    return *data;
}

} // namespace zenquil::testing
