#pragma once

#include "Platform/Process/FileSystemEventWatcher.h"
#include "support/TestDeadline.h"

#include <QTest>

#include <chrono>

namespace zenquil::testing {

// A watcher of the test's own on a file that the code under test already watches. All
// watchers of a file hear of a change in one turn, in the order they attached, so once this
// one has seen a change the code's watchers have handled it. Attach it after the code's
// watchers, to a file that exists. A write, a replacement and a removal each count.
class FileChangeWitness {
public:
    explicit FileChangeWitness(const QString& path)
        : watcher_(path,
                   FileSystemEventWatcher::ContentEvents(FileSystemEventWatcher::ContentEvent::Write)
                       | FileSystemEventWatcher::ContentEvent::Extend,
                   true, std::chrono::milliseconds(20), [this](FileSystemEventWatcher::Event) { ++changes_; },
                   [this](FileSystemEventWatcher::StateChange change) {
                       missing_ = change.kind == FileSystemEventWatcher::StateChange::Kind::WaitingForFile;
                       if (missing_)
                           ++changes_;
                   })
    {
        watcher_.start();
    }

    int changes() const { return changes_; }
    // Whether the file has gone from its path (and not come back).
    bool isMissing() const { return missing_; }
    // Waits until a change after `seen` changes has come.
    [[nodiscard]] bool waitForChangeAfter(int seen, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        return zenquil::testing::waitForCondition([&] { return changes_ > seen; }, int(timeout.count()));
    }

private:
    FileSystemEventWatcher watcher_;
    int changes_ = 0;
    bool missing_ = false;
};

} // namespace zenquil::testing
