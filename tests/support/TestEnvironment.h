#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace zenquil::testing {

// Points HOME and the XDG folders at a fresh temporary directory for as long as it lives,
// and restores the previous values afterwards. Tests never touch the real user's folders, and
// XDG_DATA_DIRS leaves out the machine's desktop entries (an installed Zenquil's among them).
class ScopedTestHome {
public:
    ScopedTestHome();
    ~ScopedTestHome();
    ScopedTestHome(const ScopedTestHome&) = delete;
    ScopedTestHome& operator=(const ScopedTestHome&) = delete;

    QString root() const;
    QString home() const;
    QString dataHome() const;
    // XDG_DATA_DIRS: the machine's MIME database and icon themes, nothing else.
    QString systemDataDir() const;
    QString configHome() const;
    QString runtimeDir() const;
    QString path(const QString& relative) const;

private:
    struct Saved;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Saved> saved_;
};

// Called by the test mains before any Qt application object exists: gives the whole
// process a private home, and pins the locale checks the machine-format tests rely on.
void initializeTestProcess();

// While alive, file permissions bind the calling thread even when it runs as root: the
// capabilities that override them leave the thread's effective set (and come back after).
// Thread-local on Linux, so other threads are untouched. ok() is false when they could not be
// dropped; without them to begin with there is nothing to do and ok() is true.
class ScopedFilePermissionChecks {
public:
    ScopedFilePermissionChecks();
    ~ScopedFilePermissionChecks();
    ScopedFilePermissionChecks(const ScopedFilePermissionChecks&) = delete;
    ScopedFilePermissionChecks& operator=(const ScopedFilePermissionChecks&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    bool restore_ = false;
    unsigned savedEffective_[2] = {0, 0};
};

// Reads a whole file; empty when it cannot be read.
QByteArray readFile(const QString& path);

// The permission bits of a file or folder (st_mode & 07777), -1 when it does not exist.
int fileMode(const QString& path);

} // namespace zenquil::testing
