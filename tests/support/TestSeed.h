#pragma once

#include <QString>
#include <QtGlobal>

#include <random>

namespace zenquil::testing {

// The first seed of a seeded random test: ZENQUIL_TEST_SEED, when set, replays the one a
// failure printed; otherwise a fresh one. Seeds span all 32 bits, so the variable is read as
// unsigned.
inline quint32 firstTestSeed()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("ZENQUIL_TEST_SEED").toUInt(&ok);
    return ok ? seed : quint32(std::random_device{}());
}

} // namespace zenquil::testing
