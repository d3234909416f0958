#include "XtermHeadlessReference.h"

#include "support/TestDeadline.h"
#include "support/TestPeers.h"

#include "Support/JsonDecoder.h"
#include "Support/JsonReader.h"
#include "Support/JsonWriter.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace zenquil::testing {

namespace {

constexpr int kXtermAnswerDeadlineMs = 20000;

std::optional<TerminalColor> decodeXtermColor(const QJsonValue& value)
{
    if (value.isNull())
        return TerminalColor{};
    if (const auto index = JsonReader::asInt(value); index && *index >= 0 && *index < 256)
        return xtermPaletteColor(int(*index));
    const auto text = JsonReader::asString(value);
    if (!text || text->size() != 7 || !text->startsWith(QLatin1Char('#')))
        return std::nullopt;
    bool ok = false;
    const uint rgb = text->mid(1).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return TerminalColor::rgb(quint8(rgb >> 16), quint8(rgb >> 8), quint8(rgb));
}

} // namespace

XtermHeadlessReference::XtermHeadlessReference()
{
    const QString package = test::requirePeerPackage(QStringLiteral("@xterm/headless"));
    if (package.isEmpty())
        return;
    node_.setProgram(QStringLiteral("node"));
    node_.setArguments({QStringLiteral(ZENQUIL_SOURCE_DIR "/tests/support/xterm-headless-screen.js"), package});
    node_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node_.start();
    started_ = node_.waitForStarted(scaledDeadlineMs(kXtermAnswerDeadlineMs));
    if (!started_)
        ADD_FAILURE() << "node did not start: " << node_.errorString().toStdString();
}

XtermHeadlessReference::~XtermHeadlessReference()
{
    if (!started_)
        return;
    node_.closeWriteChannel();
    if (!node_.waitForFinished(scaledDeadlineMs(kXtermAnswerDeadlineMs)))
        node_.kill();
    node_.waitForFinished();
}

std::optional<ReferenceScreen> XtermHeadlessReference::screen(int rows, int columns, const QByteArray& bytes)
{
    if (!started_)
        return std::nullopt;
    JsonWriter request;
    request.beginObject();
    request.field("rows", rows);
    request.field("columns", columns);
    request.field("length", bytes.size());
    request.key("widths");
    request.beginArray();
    for (const auto& [codepoint, width] : nonSingleWidths(bytes)) {
        request.beginArray();
        request.value(quint64(codepoint));
        request.value(width);
        request.endArray();
    }
    request.endArray();
    request.endObject();
    node_.write(request.take() + '\n' + bytes);

    QElapsedTimer waited;
    waited.start();
    const int deadline = scaledDeadlineMs(kXtermAnswerDeadlineMs);
    while (!node_.canReadLine()) {
        if (node_.state() != QProcess::Running || waited.elapsed() > deadline) {
            ADD_FAILURE() << "xterm.js answered nothing for a " << rows << "x" << columns << " stream";
            return std::nullopt;
        }
        node_.waitForReadyRead(100);
    }
    QString error;
    const std::optional<QJsonObject> answer = JsonReader::parseObject(node_.readLine().trimmed(), &error);
    if (!answer) {
        ADD_FAILURE() << "xterm.js answer is no JSON object: " << error.toStdString();
        return std::nullopt;
    }
    JsonDecoder decoder(*answer);
    ReferenceScreen screen(rows, columns);
    const QJsonArray cursor = decoder.requireArray(u"cursor");
    std::vector<JsonDecoder> lines = decoder.elements(u"rows");
    if (decoder.failed() || cursor.size() != 2 || int(lines.size()) != rows) {
        ADD_FAILURE() << "xterm.js answer lacks its cursor or rows";
        return std::nullopt;
    }
    screen.cursorColumn = std::min(int(JsonReader::asInt(cursor[0]).value_or(-1)), columns - 1);
    screen.cursorRow = int(JsonReader::asInt(cursor[1]).value_or(-1));
    for (int row = 0; row < rows; ++row) {
        std::vector<JsonDecoder> cells = lines[size_t(row)].elements();
        if (int(cells.size()) != columns) {
            ADD_FAILURE() << "xterm.js row " << row << " has " << cells.size() << " cells";
            return std::nullopt;
        }
        for (int column = 0; column < columns; ++column) {
            std::vector<JsonDecoder> fields = cells[size_t(column)].elements();
            if (fields.size() != 5) {
                ADD_FAILURE() << "xterm.js cell " << row << "," << column << " has " << fields.size() << " fields";
                return std::nullopt;
            }
            ReferenceCell& cell = screen.cells[size_t(row)][size_t(column)];
            cell.text = fields[0].toString();
            if (cell.text == QLatin1String(" "))
                cell.text.clear();
            cell.width = int(fields[1].toInt());
            const auto foreground = decodeXtermColor(fields[2].value());
            const auto background = decodeXtermColor(fields[3].value());
            const qint64 flags = fields[4].toInt();
            if (!foreground || !background || decoder.failed()) {
                ADD_FAILURE() << "xterm.js cell " << row << "," << column << " is malformed";
                return std::nullopt;
            }
            cell.foreground = *foreground;
            cell.background = *background;
            cell.bold = flags & 1;
            cell.italic = flags & 2;
            cell.dim = flags & 4;
            cell.underline = flags & 8;
            cell.blink = flags & 16;
            cell.reverse = flags & 32;
            cell.concealed = flags & 64;
            cell.strike = flags & 128;
        }
    }
    return screen;
}

} // namespace zenquil::testing
