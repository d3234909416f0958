#include "Platform/Settings/ProfilesContainer.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonWriter.h"

namespace zenquil {

void ProfilesContainer::writeJson(JsonWriter& writer) const
{
    writer.beginObject();
    writer.key("profiles");
    writer.beginArray();
    for (const Profile& profile : profiles)
        profile.writeJson(writer);
    writer.endArray();
    writer.endObject();
}

std::optional<ProfilesContainer> ProfilesContainer::fromJson(
    JsonDecoder& decoder)
{
    if (!decoder.requireObject())
        return std::nullopt;
    std::vector<JsonDecoder> elements = decoder.elements(u"profiles");
    if (decoder.failed())
        return std::nullopt;
    ProfilesContainer container;
    for (JsonDecoder& element : elements) {
        std::optional<Profile> profile = Profile::fromJson(element);
        if (!profile || decoder.failed())
            return std::nullopt;
        container.profiles.append(std::move(*profile));
    }
    return container;
}

} // namespace zenquil
