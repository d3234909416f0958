#include "Models/Harness.h"

namespace zenquil {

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
