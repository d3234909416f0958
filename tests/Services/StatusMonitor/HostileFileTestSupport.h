#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenquil::testing {

// Puts a FIFO at the path (nothing may be there).
inline void makeFifo(const QString& path)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

// A file of `bytes` zero bytes, none of them a newline, made without writing them.
inline void makeSparseFile(const QString& path, qint64 bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::ftruncate(fd, off_t(bytes)), 0);
    ::close(fd);
}

// Grows a file to `bytes` with zero bytes, without writing them.
inline void extendSparseFile(const QString& path, qint64 bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::ftruncate(fd, off_t(bytes)), 0);
    ::close(fd);
}

// Frees the test thread should code under test wait in the open of a FIFO that has no
// writer: after a generous bound an alarm opens the FIFO for writing, the stuck open returns
// and the guard reports it. Never fires when the opens do not wait.
class FifoOpenGuard {
public:
    explicit FifoOpenGuard(const QString& fifo)
    {
        const QByteArray native = QFile::encodeName(fifo);
        EXPECT_LT(size_t(native.size()), sizeof path());
        std::memset(path(), 0, sizeof path());
        std::memcpy(path(), native.constData(), std::min(size_t(native.size()), sizeof path() - 1));
        fired() = 0;
        struct sigaction action {};
        action.sa_handler = &FifoOpenGuard::free;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &saved_);
        ::alarm(60);
    }
    ~FifoOpenGuard()
    {
        ::alarm(0);
        ::sigaction(SIGALRM, &saved_, nullptr);
        EXPECT_EQ(fired(), 0) << "an open waited for a writer of " << path();
    }
    FifoOpenGuard(const FifoOpenGuard&) = delete;
    FifoOpenGuard& operator=(const FifoOpenGuard&) = delete;

private:
    static char (&path())[4096]
    {
        static char buffer[4096];
        return buffer;
    }
    static volatile sig_atomic_t& fired()
    {
        static volatile sig_atomic_t value = 0;
        return value;
    }
    static void free(int)
    {
        fired() = 1;
        const int fd = ::open(path(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }

    struct sigaction saved_ {};
};

} // namespace zenquil::testing
