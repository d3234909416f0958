/*
 * Reads and writes a profile as JSON, passing the work for options, variables and the layout on to
 * their own types. Reading stops at the first point where a failure is checked and returns no
 * partial profile.
 */
#include "Models/Profile.h"

#include "Models/RecordDecoding.h"
#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"
#include "Support/Uuid.h"

namespace zenquil {

std::optional<Profile> Profile::fromJson(JsonDecoder& d)
{
    if (!d.requireObject())
        return std::nullopt;
    Profile p;

    const QString id = d.requireString(u"id");
    // Checked before parsing, so that a missing id keeps its own error and is not reported as a
    // malformed UUID.
    if (d.failed())
        return std::nullopt;
    const auto uuid = Uuid::parse(id);
    if (!uuid) {
        d.failCorrupted(u"id", QStringLiteral("The profile id is not a UUID."));
        return std::nullopt;
    }
    p.id = *uuid;

    p.name = d.requireString(u"name");

    const QString harness = d.requireString(u"harness");
    // Covers the name as well as the harness, since neither read is checked on its own.
    if (d.failed())
        return std::nullopt;
    const auto h = harnessFromRawValue(harness);
    if (!h) {
        d.failCorrupted(u"harness", QStringLiteral("Unknown harness."));
        return std::nullopt;
    }
    p.harness = *h;

    for (JsonDecoder& element : d.elements(u"cliOptions")) {
        // A bad element is only skipped here; the failed() check after both loops is what rejects
        // the profile, so a shortened list is never returned.
        if (auto option = ProfileCLIOption::fromJson(element))
            p.cliOptions.append(std::move(*option));
    }
    for (JsonDecoder& element : d.elements(u"envVars")) {
        if (auto variable = ProfileEnvVar::fromJson(element))
            p.envVars.append(std::move(*variable));
    }
    if (d.failed())
        return std::nullopt;
    if (auto layout = d.optionalChild(u"statusLineConfig")) {
        p.statusLineConfig = StatusLineConfig::fromJson(*layout);
        // A layout that is present but unreadable must not pass for an absent one, which would
        // switch the profile's panes to the global layout.
        if (!p.statusLineConfig)
            return std::nullopt;
    }
    // An empty result from optionalChild can also mean an error, so the decoder is asked once more
    // before the profile is accepted.
    if (d.failed())
        return std::nullopt;
    return p;
}

std::optional<Profile> Profile::fromJson(const QByteArray& text, DecodeError* error)
{
    return decodeRecordDocument<Profile>(text, error);
}

void Profile::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.field("id", Uuid::format(id));
    w.field("name", name);
    w.field("harness", harnessRawValue(harness));
    w.key("cliOptions");
    w.beginArray();
    for (const ProfileCLIOption& o : cliOptions)
        o.writeJson(w);
    w.endArray();
    w.key("envVars");
    w.beginArray();
    for (const ProfileEnvVar& v : envVars)
        v.writeJson(w);
    w.endArray();
    if (statusLineConfig) {
        w.key("statusLineConfig");
        statusLineConfig->writeJson(w);
    }
    w.endObject();
}

QByteArray Profile::toJson() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace zenquil
