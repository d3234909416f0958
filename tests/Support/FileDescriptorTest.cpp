#include "Support/FileDescriptor.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cerrno>
#include <thread>
#include <unistd.h>

namespace zenquil {
namespace {

TEST(FileDescriptorTest, WriteAllDeliversEveryByteThroughShortWrites)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Far more than a pipe holds, so the writes come back short while the reader drains it.
    QByteArray sent(1 << 20, '\0');
    for (qsizetype i = 0; i < sent.size(); ++i)
        sent[i] = char(i * 31 % 251);
    QByteArray received;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            received.append(buffer, n);
    });
    const bool written = FileDescriptor::writeAll(fds[1], sent);
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_TRUE(written);
    EXPECT_EQ(received, sent);
}

TEST(FileDescriptorTest, WriteAllReportsAFailureWithItsErrno)
{
    EXPECT_TRUE(FileDescriptor::writeAll(-1, {})); // nothing to write: no call at all
    errno = 0;
    EXPECT_FALSE(FileDescriptor::writeAll(-1, "x"));
    EXPECT_EQ(errno, EBADF);
}

} // namespace
} // namespace zenquil
