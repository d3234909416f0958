/*
 * Checks the two rules by which redaction drops an entry whole: a telling word in its key, or a
 * value that is too long.
 */
#include "AgentControl/Diagnostics/AgentControlDiagnosticRedactor.h"

#include <gtest/gtest.h>

namespace zenquil {
namespace {

TEST(AgentControlDiagnosticRedactorTest, KeysHintingAtSecretsOrFreeTextAreDroppedInAnyLetterCase)
{
    // The values are short, so an entry that goes does so because of its key.
    const QMap<QString, QString> entries = {
        {"pane.id", "A"},
        {"tab.id", "B"},
        {"pane.name", "Main"},
        {"result", "success"},
        {"error.message", "x"},
        {"error.code", "1"},
        {"preferred.url", "https://example.com"},
        {"profile.enabled_env_var.count", "3"},
        {"Worktree.PATH", "/r"},
        {"ENV", "x"},
        {"Bearer.Token", "t"},
        {"harness.Args", "--x"},
        {"launch.cwd", "/r"},
        {"field.value", "v"},
        {"shell.PROMPT", "$"},
    };
    const QMap<QString, QString> expected = {
        {"pane.id", "A"}, {"tab.id", "B"}, {"pane.name", "Main"}, {"result", "success"}};
    EXPECT_EQ(AgentControlDiagnosticRedactor::redact(entries), expected);
    // A word added to the list or taken from it fails here, even when no entry above uses it.
    EXPECT_EQ(AgentControlDiagnosticRedactor::keyWords().size(), 22);
}

TEST(AgentControlDiagnosticRedactorTest, ValuesAreKeptUpTo256UserPerceivedCharacters)
{
    // A flag is two code points (four UTF-16 units) but one character.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    // 256 flags take 1024 UTF-16 units and are still kept, so counting with QString::size() would
    // fail. One character too many drops the entry instead of shortening it.
    const QMap<QString, QString> entries = {
        {"a.256", QString(256, u'x')},
        {"b.257", QString(257, u'x')},
        {"c.flags256", flag.repeated(256)},
        {"d.flags257", flag.repeated(257)},
        {"e.empty", QString()},
    };
    const QMap<QString, QString> kept = AgentControlDiagnosticRedactor::redact(entries);
    EXPECT_EQ(kept.keys(), (QStringList{"a.256", "c.flags256", "e.empty"}));
    EXPECT_EQ(kept.value("c.flags256"), flag.repeated(256));
}

} // namespace
} // namespace zenquil
