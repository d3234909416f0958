#pragma once

#include "support/RenewingConnectionHolder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <random>

namespace zenquil::testing {

// The ways a local client without a token holds Agent Control connections, each as a kind of
// RenewingConnectionHolder for the endpoint at `port`.
struct TokenlessClients {
    explicit TokenlessClients(quint16 port)
        : host("Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n")
    {
    }

    RenewingConnectionHolder::Kind partialHeads(int count) const
    {
        return {count, "POST /mcp HTTP/1.1\r\n" + host + "Content-Ty"};
    }
    // Opened anew before the server would call them slow.
    RenewingConnectionHolder::Kind renewedPartialHeads(int count, std::chrono::milliseconds every) const
    {
        RenewingConnectionHolder::Kind kind = partialHeads(count);
        kind.renewEvery = every;
        return kind;
    }
    RenewingConnectionHolder::Kind bodiesThatNeverCome(int count) const
    {
        return {count, "POST /mcp HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n"};
    }
    RenewingConnectionHolder::Kind idleAfterARefusal(int count) const
    {
        return {count, "POST /mcp HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"};
    }
    // Whole requests with a token the server does not know, again after every answer.
    RenewingConnectionHolder::Kind wrongTokens(int count) const
    {
        return {count,
                "POST /mcp HTTP/1.1\r\n" + host +
                    "Authorization: Bearer wrong\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
                true};
    }
    // Opened and reset again as soon as they stand.
    RenewingConnectionHolder::Kind fastOpeners(int count) const
    {
        RenewingConnectionHolder::Kind kind{count, {}};
        kind.renewsOnceConnected = true;
        return kind;
    }

    // A mix of every kind above drawn from the seed, `total` connections in all.
    QList<RenewingConnectionHolder::Kind> seededMix(quint32 seed, int total) const
    {
        std::mt19937 random(seed);
        const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        QList<RenewingConnectionHolder::Kind> kinds;
        int left = total;
        while (left > 0) {
            const int count = std::min(left, pick(1, std::max(1, total / 3)));
            left -= count;
            switch (pick(0, 5)) {
            case 0:
                kinds.append(partialHeads(count));
                break;
            case 1:
                kinds.append(renewedPartialHeads(count, std::chrono::milliseconds(pick(20, 250))));
                break;
            case 2:
                kinds.append(bodiesThatNeverCome(count));
                break;
            case 3:
                kinds.append(idleAfterARefusal(count));
                break;
            case 4:
                kinds.append(wrongTokens(std::min(count, 4)));
                left += count - std::min(count, 4);
                break;
            default:
                kinds.append(fastOpeners(std::min(count, 8)));
                left += count - std::min(count, 8);
                break;
            }
        }
        return kinds;
    }

    QByteArray host;
};

// What one pane's agent may do with its own token: one admitted request on each connection
// (answered 404 for want of a session; the connection then stays open, idle), each renewed
// after `every`, before the server would close it for idling.
inline RenewingConnectionHolder::Kind admittedOnceAndIdle(quint16 port, const QByteArray& token, int count,
                                                          std::chrono::milliseconds every)
{
    RenewingConnectionHolder::Kind kind{count, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                                                   "\r\nAuthorization: Bearer " + token +
                                                   "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"};
    kind.renewEvery = every;
    return kind;
}

} // namespace zenquil::testing
