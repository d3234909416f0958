/*
 * Checks the title and detail line that summarise the options chosen for a new pane. The title
 * depends on how many entries are configured, or on whether there are only hidden ones. The detail
 * joins the parts that apply with a bullet.
 */
#include "Models/PaneCreationSummary.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

QStringList flags(int n)
{
    // Numbered from 1, so the first three names are the --f1, --f2, --f3 expected in the table.
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out.append(QStringLiteral("--f%1").arg(i));
    return out;
}

QStringList vars(int n)
{
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out.append(QStringLiteral("VAR_%1").arg(i));
    return out;
}

TEST(PaneCreationSummaryTest, TitleAndDetailForEachCount)
{
    struct Case {
        const char* name;
        PaneCreationSummary summary;
        const char* title;
        const char* detail;
    };
    // Each summary lists flags, variables and two hidden counts. The title adds flags and
    // variables, and the detail names up to three flags but only counts the variables. In the
    // "everything" row, 5 flags and 2 variables give 7 options, 5 - 3 = 2 more flags, and 3 + 0 =
    // 3 more available. Hidden entries do not count as configured: 7 and 2 alone give "9 more
    // available" under the title that invites configuring.
    const std::vector<Case> cases = {
        {"nothing at all", {}, "No pane-specific options", "Choose CLI flags, MCP servers, or environment variables."},
        {"only hidden entries", {{}, {}, 7, 2}, "Configure options for this pane", "9 more available"},
        {"only hidden variables", {{}, {}, 0, 1}, "Configure options for this pane", "1 more available"},
        {"one flag", {{"--model"}, {}, 0, 0}, "1 option configured", "--model"},
        {"one variable", {{}, vars(1), 0, 0}, "1 option configured", "1 environment variable"},
        {"flag and variable", {{"--model"}, vars(1), 0, 0}, "2 options configured",
         "--model \u2022 1 environment variable"},
        {"three flags", {flags(3), {}, 0, 0}, "3 options configured", "--f1, --f2, --f3"},
        {"four flags", {flags(4), {}, 0, 0}, "4 options configured", "--f1, --f2, --f3 \u2022 1 more flags"},
        {"everything", {flags(5), vars(2), 3, 0}, "7 options configured",
         "--f1, --f2, --f3 \u2022 2 environment variables \u2022 2 more flags \u2022 3 more available"},
        {"variables and hidden", {{}, vars(12), 0, 1500}, "12 options configured",
         "12 environment variables \u2022 1500 more available"},
        {"large counts are not grouped", {flags(1000), {}, 0, 0}, "1000 options configured",
         "--f1, --f2, --f3 \u2022 997 more flags"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.summary.title().toStdString(), c.title) << c.name;
        EXPECT_EQ(c.summary.detail().toStdString(), c.detail) << c.name;
    }
}

} // namespace
} // namespace zenquil
