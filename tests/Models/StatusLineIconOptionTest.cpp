/*
 * Checks the fixed list of icons offered for custom status-line fields, the categories that group
 * it and the search over it. The list's size, order and keyword form are pinned first, because
 * search returns its hits in list order and a blank query must return the list unchanged.
 */
#include "Models/StatusLineConfig.h"
#include "Models/StatusLineIconOption.h"

#include <gtest/gtest.h>

#include <set>

namespace zenquil {
namespace {

QStringList symbols(const QList<StatusLineIconOption>& options)
{
    QStringList l;
    for (const StatusLineIconOption& o : options)
        l.append(o.symbol);
    return l;
}

TEST(StatusLineIconOptionTest, FiftyTwoOptionsGroupedInCategoryOrder)
{
    const QList<StatusLineIconOption>& options = StatusLineConfig::customFieldIconOptions();
    ASSERT_EQ(options.size(), 52);
    std::set<std::string> unique;
    // Category values may stay equal or rise from one option to the next. A drop would mean that a
    // group is split or out of order.
    int lastCategory = 0;
    for (const StatusLineIconOption& o : options) {
        unique.insert(o.symbol.toStdString());
        EXPECT_GE(int(o.category), lastCategory) << o.symbol.toStdString();
        lastCategory = int(o.category);
        EXPECT_FALSE(o.displayName.isEmpty());
        ASSERT_EQ(o.keywords.size(), 3) << o.symbol.toStdString();
        for (const QString& k : o.keywords) {
            EXPECT_FALSE(k.isEmpty()) << o.symbol.toStdString();
            // Keywords are stored in lower case.
            EXPECT_EQ(k, k.toLower()) << o.symbol.toStdString();
        }
    }
    // The set drops repeats, so 52 entries prove that no symbol occurs twice.
    EXPECT_EQ(unique.size(), 52u);
    EXPECT_EQ(lastCategory, int(StatusLineIconCategory::Alert));
    EXPECT_EQ(options.first().symbol.toStdString(), "terminal");
    EXPECT_EQ(options.last().symbol.toStdString(), "flag");

    const auto find = [&options](const char* symbol) {
        for (const StatusLineIconOption& o : options) {
            if (o.symbol == QLatin1String(symbol))
                return o;
        }
        // An unknown symbol gives a default-built option, so the expectation fails on its contents
        // instead of the test reading past the list.
        return StatusLineIconOption{};
    };
    EXPECT_EQ(find("curlybraces").displayName.toStdString(), "Code");
    EXPECT_EQ(find("circle.dotted").keywords, (QStringList{"working", "pending", "loading"}));
    EXPECT_EQ(find("ruler").category, StatusLineIconCategory::Data);
    EXPECT_EQ(find("figure.walk").category, StatusLineIconCategory::People);
}

TEST(StatusLineIconOptionTest, CategoryTitlesAreTheRawValues)
{
    EXPECT_EQ(allStatusLineIconCategories().size(), 9);
    for (StatusLineIconCategory c : allStatusLineIconCategories())
        EXPECT_EQ(statusLineIconCategoryFromRawValue(statusLineIconCategoryRawValue(c)), c);
    EXPECT_EQ(statusLineIconCategoryRawValue(StatusLineIconCategory::Repository).toStdString(), "Repository");
    // The lookup is case-sensitive: "Repository" is a raw value, "repository" is not.
    EXPECT_FALSE(statusLineIconCategoryFromRawValue(u"repository"));
}

TEST(StatusLineIconOptionTest, SearchMatchesNameSymbolOrKeywordIgnoringCase)
{
    struct Case {
        const char* query;
        QStringList mustFind;
        QStringList mustNotFind;
    };
    // "GIT" has to match in spite of its case, and "square" matches as part of a symbol. The
    // blanks around "Shell" must be trimmed, or nothing would match.
    const Case cases[] = {
        {"GIT", {"folder.badge.gearshape", "arrow.triangle.pull", "plus.square", "minus.square"}, {"terminal"}},
        {"square", {"dollarsign.square", "plus.square", "minus.square"}, {"dollarsign.circle"}},
        {"usage", {"gauge.with.needle", "gauge.with.needle.fill", "percent"}, {"number"}},
        {"  \tShell\n", {"terminal"}, {"cpu"}},
        {"zzz-nothing", {}, {"terminal"}},
    };
    for (const Case& c : cases) {
        const QStringList found = symbols(StatusLineIconOption::search(QString::fromLatin1(c.query)));
        for (const QString& s : c.mustFind)
            EXPECT_TRUE(found.contains(s)) << c.query << " -> " << s.toStdString();
        for (const QString& s : c.mustNotFind)
            EXPECT_FALSE(found.contains(s)) << c.query << " -> " << s.toStdString();
    }
    EXPECT_TRUE(StatusLineIconOption::search(u"zzz-nothing").isEmpty());
    // An exact comparison, where the table above checks just some hits: it fixes the order and
    // rules out extra ones.
    EXPECT_EQ(symbols(StatusLineIconOption::search(u"square")),
              (QStringList{"dollarsign.square", "plus.square", "minus.square"}));
}

TEST(StatusLineIconOptionTest, BlankSearchListsEverythingInOrder)
{
    // Empty and whitespace-only queries count as no filter, unlike "zzz-nothing", which finds
    // nothing.
    for (const char* blank : {"", "   ", "\n\t"})
        EXPECT_EQ(StatusLineIconOption::search(QString::fromLatin1(blank)), StatusLineIconOption::all()) << blank;
}

} // namespace
} // namespace zenquil
