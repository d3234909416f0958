/*
 * Checks which status-line configurations validation accepts and which single error it reports for
 * the rest. A table entry starts from a default-built configuration, applies one change and
 * compares the returned error, or its absence, with the expected one. The table also pins the
 * order of checks: unique field ids across the list, then field by field the id, label and
 * command, tools and icon, then the placed items row by row. Error texts and error equality have a
 * test of their own, since the table relies on both.
 */
#include "Models/StatusLineConfig.h"

#include <gtest/gtest.h>

#include <functional>

namespace zenquil {
namespace {

using Error = StatusLineConfigurationValidationError;

// The prefix "custom:" has 7 characters, so mid(7) on this id leaves the bare UUID. The table
// builds its wrongly prefixed ids that way.
const QString kValidatedID = QStringLiteral("custom:6F1C2B9E-3A4D-4E5F-8A7B-0C1D2E3F4A5B");
// This UUID is in lower case and its fourth group starts with 2. The table expects it to pass, so
// the id check must not insist on the upper-case form.
const QString kOtherID = QStringLiteral("custom:0d9e8f7a-6b5c-4d3e-2f1a-0b9c8d7e6f5a");

// Converting to std::string makes a failed comparison print readable text, and comparing with a C
// string then goes by content.
std::string stdString(const QString& s)
{
    return s.toStdString();
}

// Builds a field that passes validation as it stands, so a case spoils just what it means to test.
// The supported tools keep their default, which therefore has to be a non-empty, accepted set.
CustomStatusLineField fieldWithID(const QString& id)
{
    CustomStatusLineField f;
    f.id = id;
    f.label = QStringLiteral("Load");
    f.command = QStringLiteral("uptime");
    f.sfSymbol = QStringLiteral("cpu");
    return f;
}

StatusLineItem placed(const QString& id)
{
    if (const auto item = StatusLineConfig::catalogItem(id))
        return *item;
    // Ids outside the catalog, such as "mystery" or a custom field's id, get a filler label and
    // icon. The helper must not refuse them, because rejecting them is the validator's job.
    return {id, QStringLiteral("L"), QStringLiteral("circle")};
}

TEST(StatusLineConfigValidationTest, MessagesAreOneLineWithTheUnquotedPayload)
{
    struct Case {
        Error error;
        const char* message;
    };
    // The payload must appear exactly as given: the icon " star " keeps its blanks, so the
    // expected text has two spaces after the colon and one at the end. The duplicate-field error
    // carries no id, so its message ends without one.
    const Case cases[] = {
        {Error::invalidCustomFieldID(QStringLiteral("custom:x")), "Status-line custom field ID is invalid: custom:x"},
        {Error::emptyCustomField(kValidatedID),
         "Status-line custom field must have a label and command: custom:6F1C2B9E-3A4D-4E5F-8A7B-0C1D2E3F4A5B"},
        {Error::invalidCustomFieldHarnesses(QStringLiteral("custom:y")),
         "Status-line custom field must target one or more supported harnesses: custom:y"},
        {Error::unsupportedCustomFieldIcon(QStringLiteral(" star ")),
         "Status-line custom field icon is not supported:  star "},
        {Error::unknownItemID(QStringLiteral("gitWorktree")), "Status-line item is not in the catalog: gitWorktree"},
        {Error::duplicateItemID(QStringLiteral("cost")), "Status-line item appears more than once: cost"},
        {Error::duplicateCustomFieldID(), "Status-line custom field IDs must be unique"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stdString(c.error.message()), c.message);
    // Equality has to cover both kind and payload. If it ignored either, the table test below
    // could pass with the wrong error.
    EXPECT_FALSE(Error::unknownItemID(QStringLiteral("a")) == Error::duplicateItemID(QStringLiteral("a")));
    EXPECT_FALSE(Error::unknownItemID(QStringLiteral("a")) == Error::unknownItemID(QStringLiteral("b")));
}

// Entries with several faults show which check wins; entries with one fault show where a single
// check draws its line.
TEST(StatusLineConfigValidationTest, ReportsTheFirstProblemInOrderOfPrecedence)
{
    struct Case {
        const char* name;
        std::function<void(StatusLineConfig&)> change;
        // No value means that validation must find nothing wrong.
        std::optional<Error> expected;
    };
    // The returned function runs after this call has ended, so it captures the list by value; a
    // reference to the parameter would dangle.
    const auto withFields = [](QList<CustomStatusLineField> fields) {
        return [fields](StatusLineConfig& c) { c.customFields = fields; };
    };
    const auto modified = [](std::function<void(CustomStatusLineField&)> edit) {
        CustomStatusLineField f = fieldWithID(kValidatedID);
        edit(f);
        return f;
    };
    // Both the id and the label are bad. Listed twice, the field must still yield the duplicate
    // error, which shows that uniqueness is checked over the whole list before a single field is
    // examined.
    const CustomStatusLineField malformed = modified([](CustomStatusLineField& f) {
        f.id = QStringLiteral("custom:nope");
        f.label.clear();
    });
    const Case cases[] = {
        {"default layout", [](StatusLineConfig&) {}, std::nullopt},
        {"no rows, no fields", [](StatusLineConfig& c) { c.rows.clear(); }, std::nullopt},
        {"empty rows and an unplaced field",
         [](StatusLineConfig& c) {
             c.rows = {StatusLineRow(), StatusLineRow()};
             c.customFields = {fieldWithID(kValidatedID)};
         },
         std::nullopt},
        {"lower-case UUID in a field id", withFields({fieldWithID(kOtherID)}), std::nullopt},
        {"duplicate ids come before anything else", withFields({malformed, malformed}), Error::duplicateCustomFieldID()},
        {"id without a UUID", withFields({fieldWithID(QStringLiteral("custom:load"))}),
         Error::invalidCustomFieldID(QStringLiteral("custom:load"))},
        {"UUID without the prefix", withFields({fieldWithID(kValidatedID.mid(7))}), Error::invalidCustomFieldID(kValidatedID.mid(7))},
        {"prefix in capitals", withFields({fieldWithID(QStringLiteral("CUSTOM:") + kValidatedID.mid(7))}),
         Error::invalidCustomFieldID(QStringLiteral("CUSTOM:") + kValidatedID.mid(7))},
        {"braced UUID", withFields({fieldWithID(QStringLiteral("custom:{") + kValidatedID.mid(7) + "}")}),
         Error::invalidCustomFieldID(QStringLiteral("custom:{") + kValidatedID.mid(7) + "}")},
        {"blank label before tools and icon", withFields({modified([](CustomStatusLineField& f) {
             // Three faults in one field: blank label, no tools, unknown icon. The label error is
             // expected, so that check comes first.
             f.label = QStringLiteral("   ");
             f.supportedHarnesses = {};
             f.sfSymbol = QStringLiteral("no.such.symbol");
         })}),
         Error::emptyCustomField(kValidatedID)},
        {"blank command", withFields({modified([](CustomStatusLineField& f) { f.command = QStringLiteral("\n\t "); })}),
         Error::emptyCustomField(kValidatedID)},
        {"shell among the tools", withFields({modified([](CustomStatusLineField& f) {
             // Claude in the set does not make up for Shell. The cleared icon is a second fault
             // that must stay unreported, as tools are checked before the icon.
             f.supportedHarnesses = {Harness::Claude, Harness::Shell};
             f.sfSymbol.clear();
         })}),
         Error::invalidCustomFieldHarnesses(kValidatedID)},
        {"no tools", withFields({modified([](CustomStatusLineField& f) { f.supportedHarnesses = {}; })}),
         Error::invalidCustomFieldHarnesses(kValidatedID)},
        {"unknown icon", withFields({modified([](CustomStatusLineField& f) { f.sfSymbol = QStringLiteral("no.such"); })}),
         Error::unsupportedCustomFieldIcon(QStringLiteral("no.such"))},
        {"icon padded with blanks", withFields({modified([](CustomStatusLineField& f) {
             // "terminal" is an icon option, but the name is compared untrimmed, so the padded
             // form is rejected.
             f.sfSymbol = QStringLiteral(" terminal ");
         })}),
         Error::unsupportedCustomFieldIcon(QStringLiteral(" terminal "))},
        {"blank icon", withFields({modified([](CustomStatusLineField& f) { f.sfSymbol = QStringLiteral("  "); })}),
         Error::unsupportedCustomFieldIcon(QStringLiteral("  "))},
        // All checks of one field run before the next field is looked at.
        {"fields in list order",
         withFields({modified([](CustomStatusLineField& f) { f.sfSymbol = QStringLiteral("no.such"); }),
                     fieldWithID(QStringLiteral("custom:bad"))}),
         Error::unsupportedCustomFieldIcon(QStringLiteral("no.such"))},
        {"fields before items",
         [](StatusLineConfig& c) {
             // The cases index rows 0 to 3 directly, so the default layout needs at least four
             // rows.
             c.rows[0].items.append(placed(QStringLiteral("mystery")));
             c.customFields = {fieldWithID(QStringLiteral("custom:bad"))};
         },
         Error::invalidCustomFieldID(QStringLiteral("custom:bad"))},
        {"unknown item", [](StatusLineConfig& c) { c.rows[3].items.append(placed(QStringLiteral("mystery"))); },
         Error::unknownItemID(QStringLiteral("mystery"))},
        {"legacy id is unknown", [](StatusLineConfig& c) { c.rows[0].items.prepend(placed(QStringLiteral("gitWorktree"))); },
         Error::unknownItemID(QStringLiteral("gitWorktree"))},
        {"catalog ids are case-sensitive", [](StatusLineConfig& c) { c.rows[1].items.append(placed(QStringLiteral("Cost"))); },
         Error::unknownItemID(QStringLiteral("Cost"))},
        {"item in two rows", [](StatusLineConfig& c) { c.rows[0].items.append(placed(QStringLiteral("cost"))); },
         Error::duplicateItemID(QStringLiteral("cost"))},
        {"first problem in row order",
         [](StatusLineConfig& c) {
             // The default layout already holds "cost", so this makes a pair. Its second half is
             // met before "mystery" at the end of row 3, hence the duplicate error.
             c.rows[0].items.append(placed(QStringLiteral("cost")));
             c.rows[3].items.append(placed(QStringLiteral("mystery")));
         },
         Error::duplicateItemID(QStringLiteral("cost"))},
        // An unknown id that repeats is reported as unknown.
        {"unknown before duplicate",
         [](StatusLineConfig& c) {
             c.rows = {StatusLineRow({placed(QStringLiteral("x")), placed(QStringLiteral("x"))})};
         },
         Error::unknownItemID(QStringLiteral("x"))},
        {"placed custom field",
         [](StatusLineConfig& c) {
             // Defining the field is what makes its id valid as an item; the next entry places the
             // same id without the field and gets the unknown-item error.
             c.customFields = {fieldWithID(kValidatedID)};
             c.rows[2].items.append(placed(kValidatedID));
         },
         std::nullopt},
        {"custom id without its field", [](StatusLineConfig& c) { c.rows[2].items.append(placed(kValidatedID)); },
         Error::unknownItemID(kValidatedID)},
        {"custom field placed twice",
         [](StatusLineConfig& c) {
             c.customFields = {fieldWithID(kValidatedID)};
             c.rows[0].items.append(placed(kValidatedID));
             c.rows[1].items.append(placed(kValidatedID));
         },
         Error::duplicateItemID(kValidatedID)},
    };
    for (const Case& c : cases) {
        // A new configuration per case keeps one edit from leaking into the next.
        StatusLineConfig config;
        c.change(config);
        const auto result = config.validateForAgentControl();
        EXPECT_EQ(result, c.expected) << c.name << ": got " << (result ? stdString(result->message()) : "nothing");
    }
}

} // namespace
} // namespace zenquil
