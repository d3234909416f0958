#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace zenquil {

// The state written into the marker.
enum class ApplicationLifecycleState { Running, Clean };

// The verdict on the previous run.
enum class PreviousApplicationExit { Clean, Unclean, Unknown };

// What happened to the marker file.
enum class ApplicationLifecycleMarkerWriteResult { Written, OwnershipMismatch, WriteFailed };

struct ApplicationLifecycleRecordResult {
    PreviousApplicationExit previousExit = PreviousApplicationExit::Unknown;
    ApplicationLifecycleMarkerWriteResult writeResult = ApplicationLifecycleMarkerWriteResult::WriteFailed;

    bool operator==(const ApplicationLifecycleRecordResult&) const = default;
};

// "running", "clean".
QString applicationLifecycleStateRawValue(ApplicationLifecycleState state);
std::optional<ApplicationLifecycleState> applicationLifecycleStateFromRawValue(QStringView raw);
// "clean", "unclean", "unknown".
QString previousApplicationExitRawValue(PreviousApplicationExit exit);
// "written", "ownership_mismatch", "write_failed".
QString applicationLifecycleMarkerWriteResultRawValue(ApplicationLifecycleMarkerWriteResult result);

// Tells at launch whether the previous run ended cleanly: "app-lifecycle.json" in the
// application's folder holds "running" from launch until a confirmed quit writes "clean".
// Instances sharing the folder are serialised by flock on "app-lifecycle.lock".
class ApplicationLifecycleMarker {
public:
    static constexpr const char* kMarkerFileName = "app-lifecycle.json";
    static constexpr const char* kLockFileName = "app-lifecycle.lock";

    // Synchronous; blocks while another process holds the lock. Never fails: every problem
    // is in the result. Without a writable data location the result is (unknown, write_failed).
    static ApplicationLifecycleRecordResult record(ApplicationLifecycleState state, const QUuid& launchID);
    // The same, in the given application folder.
    static ApplicationLifecycleRecordResult record(ApplicationLifecycleState state, const QUuid& launchID,
                                                   const QString& applicationFolder);

    ApplicationLifecycleMarker() = delete;
};

} // namespace zenquil
