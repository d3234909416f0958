#include "AgentControl/Server/AgentControlHTTPRefusal.h"

#include "Support/JsonWriter.h"

namespace zenquil {

QString AgentControlHTTPRefusal::message() const
{
    return QStringLiteral("Invalid Request: ") + text;
}

QByteArray AgentControlHTTPRefusal::body() const
{
    JsonWriter writer;
    writer.beginObject();
    writer.field("jsonrpc", "2.0");
    writer.key("error");
    writer.beginObject();
    writer.field("code", kInvalidRequestCode);
    writer.field("message", message());
    writer.endObject();
    writer.key("id");
    writer.nullValue();
    writer.endObject();
    return writer.take();
}

} // namespace zenquil
