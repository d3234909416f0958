/*
 * Keeps the icon table in step with the models that name icons and with the SVG files built into
 * the application. One helper gathers the names from the status line catalogue, the custom field
 * choices and the pull request states, and the table must hold exactly that set. The other tests
 * open each mapped file through the Qt resource system and check how a name is looked up.
 */
#include "Models/IconRegistry.h"
#include "Models/PullRequest.h"
#include "Models/StatusLineConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <set>

namespace zenquil {
namespace {

// Every icon name the models can hand to the views.
std::set<std::string> namesTheModelsUse()
{
    std::set<std::string> names;
    for (const StatusLineItem& item : StatusLineConfig::allItems())
        names.insert(item.sfSymbol.toStdString());
    for (const StatusLineIconOption& o : StatusLineConfig::customFieldIconOptions())
        names.insert(o.symbol.toStdString());
    // Each state is asked for its icon twice, first as an ordinary pull request and then as a
    // draft, because the draft flag may change the answer. Names that come up more than once
    // collapse in the set.
    for (const char* state : {"OPEN", "MERGED", "CLOSED", "UNKNOWN"}) {
        PullRequest pr;
        pr.state = QString::fromLatin1(state);
        names.insert(pr.stateIconName().toStdString());
        pr.isDraft = true;
        names.insert(pr.stateIconName().toStdString());
    }
    names.insert("circle"); // an item that is neither a catalog item nor a custom field
    return names;
}

TEST(IconRegistryTest, EveryMappedSvgIsBuiltIntoTheResources)
{
    // Never the installed package's folder: the application reads nothing from /usr/share.
    ASSERT_TRUE(IconRegistry::resourceFolder().startsWith(u":/"));
    const QDir folder(IconRegistry::resourceFolder());
    // A Qt resource folder exists only once its resource data is registered in the program, so
    // this separates a linking problem from a single missing file.
    ASSERT_TRUE(folder.exists()) << "the icon resource is not linked in";
    for (const IconRegistry::Entry& e : IconRegistry::entries()) {
        QFile file(folder.filePath(e.svgFile));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << e.symbol.toStdString() << " -> " << e.svgFile.toStdString();
        EXPECT_TRUE(file.readAll().contains("<svg")) << e.svgFile.toStdString();
        // fileName() drops any leading path, so an entry such as "a/b.svg" would come back as
        // "b.svg" and fail.
        EXPECT_EQ(QFileInfo(e.svgFile).fileName(), e.svgFile) << "no folders in the table";
    }
}

TEST(IconRegistryTest, TableHoldsExactlyTheNamesInUseEachOnItsOwnSvg)
{
    std::set<std::string> names;
    std::set<std::string> files;
    for (const IconRegistry::Entry& e : IconRegistry::entries()) {
        // insert().second is false when the value was already there, which catches a repeat that
        // the set comparison below would hide.
        EXPECT_TRUE(names.insert(e.symbol.toStdString()).second) << "repeated " << e.symbol.toStdString();
        EXPECT_TRUE(files.insert(e.svgFile.toStdString()).second) << "shared " << e.svgFile.toStdString();
    }
    // Works in both directions: a name used by a model but absent from the table fails, and so
    // does a table entry that no model uses.
    EXPECT_EQ(names, namesTheModelsUse());
}

TEST(IconRegistryTest, AvailabilityIsAnExactLookupOfANonBlankName)
{
    struct Case {
        const char* name;
        bool available;
    };
    const Case cases[] = {
        {"terminal", true},
        {"arrow.triangle.pull", true},
        {"circle", true},
        {"", false},
        {"   ", false},
        {"\n", false},
        {" terminal", false}, // looked up untrimmed
        {"Terminal", false},
        {"sparkles.rectangle.stack", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusLineConfig::isSFSymbolAvailable(QString::fromLatin1(c.name)), c.available) << '"' << c.name << '"';
    EXPECT_EQ(IconRegistry::svgFileName(u"terminal"), QStringLiteral("terminal.svg"));
    EXPECT_FALSE(IconRegistry::svgFileName(u"nope"));
}

} // namespace
} // namespace zenquil
