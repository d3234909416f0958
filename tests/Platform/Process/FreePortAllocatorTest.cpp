/*
 * Asks for a free port three times and binds each on loopback straight away, which fails if the
 * allocator still holds the port it returns.
 */
#include "Platform/Process/FreePortAllocator.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace zenquil;

TEST(FreePortAllocator, GivesALoopbackPortThatCanBeBound)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<int> port = FreePortAllocator::allocate(2.0);
        ASSERT_TRUE(port.has_value());
        EXPECT_GT(*port, 0);
        EXPECT_LE(*port, 65535);
        QTcpServer server;
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, quint16(*port))) << "released for the caller";
    }
}
