/*
 * Takes a tool's display name from its fact row, and builds the list of agent tools once by
 * dropping Shell from the declared cases.
 */
#include "Models/Harness.h"

#include "Models/HarnessFacts.h"

namespace zenquil {

QString harnessDisplayName(Harness value)
{
    return HarnessFacts::of(value).displayName.toString();
}

const QList<Harness>& allHarnesses()
{
    static const QList<Harness> agents = [] {
        QList<Harness> list = allCasesOf<Harness>();
        list.removeAll(Harness::Shell);
        return list;
    }();
    return agents;
}

} // namespace zenquil
