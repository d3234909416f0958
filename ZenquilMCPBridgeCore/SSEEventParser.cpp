/*
 * Cuts incoming bytes into lines and folds each line into the event being built, so the result
 * does not depend on where chunks are split. feed() collects an unfinished line in line_ across
 * calls and hands each complete one to processLine(), which gathers fields until a blank line
 * appends the event to the caller's vector. Once a size limit is passed, failed_ stays set and
 * later calls return at once; events appended earlier remain in the vector.
 */
#include "ZenquilMCPBridgeCore/SSEEventParser.h"

namespace zenquil {

namespace {

constexpr char kBOM[] = "\xEF\xBB\xBF";

} // namespace

SSEEventParser::SSEEventParser(qsizetype maximumEventBytes)
    : maximumEventBytes_(maximumEventBytes)
{
}

bool SSEEventParser::feed(QByteArrayView chunk, std::vector<Event>& events)
{
    if (failed_)
        return false;
    qsizetype i = 0;
    // An empty chunk must leave the flag set, since the LF may still follow.
    if (pendingCR_ && !chunk.isEmpty()) {
        pendingCR_ = false;
        if (chunk.front() == '\n')
            i = 1;
    }
    while (i < chunk.size()) {
        qsizetype end = i;
        while (end < chunk.size() && chunk[end] != '\r' && chunk[end] != '\n')
            ++end;
        line_.append(chunk.data() + i, end - i);
        if (!sawBOMCheck_ && line_.size() >= 3) {
            sawBOMCheck_ = true;
            if (line_.startsWith(kBOM))
                line_.remove(0, 3);
        }
        // The 16 spare bytes leave room for "data: " before a payload of the full size. Comment
        // lines count too.
        if (line_.size() > maximumEventBytes_ + 16) {
            failed_ = true;
            return false;
        }
        if (end == chunk.size())
            break;
        // A line break: CRLF counts once, also when the LF comes with the next chunk.
        if (chunk[end] == '\r') {
            if (end + 1 < chunk.size()) {
                if (chunk[end + 1] == '\n')
                    ++end;
            } else {
                pendingCR_ = true;
            }
        }
        if (!sawBOMCheck_) {
            // Only the stream's start may hold the mark, so a first line under three bytes also
            // ends the check.
            sawBOMCheck_ = true;
            if (line_.startsWith(kBOM))
                line_.remove(0, 3);
        }
        const QByteArray line = std::exchange(line_, {});
        if (!processLine(line, events))
            return false;
        i = end + 1;
    }
    return true;
}

bool SSEEventParser::processLine(QByteArrayView line, std::vector<Event>& events)
{
    if (line.isEmpty()) {
        // A bare "data:" sets hasData_, so it dispatches an event with empty data. The id survives
        // the reset and carries over to later events.
        if (hasData_) {
            events.push_back(Event{type_, data_, lastEventID_});
        }
        type_.clear();
        data_.clear();
        hasData_ = false;
        return true;
    }
    if (line.front() == ':')
        return true;
    QByteArrayView field = line;
    QByteArrayView value;
    // Without a colon the whole line is the field name and the value stays empty.
    if (const qsizetype colon = line.indexOf(':'); colon >= 0) {
        field = line.first(colon);
        value = line.sliced(colon + 1);
        if (!value.isEmpty() && value.front() == ' ')
            value = value.sliced(1);
    }
    if (field == "data") {
        if (hasData_)
            data_.append('\n');
        data_.append(value.data(), value.size());
        hasData_ = true;
        if (data_.size() > maximumEventBytes_) {
            failed_ = true;
            return false;
        }
    } else if (field == "event") {
        type_ = value.toByteArray();
    } else if (field == "id") {
        if (!value.contains('\0'))
            lastEventID_ = value.toByteArray();
    } else if (field == "retry") {
        // Fifteen digits always fit in a qint64; a rejected value leaves the earlier one in place.
        bool digits = !value.isEmpty() && value.size() <= 15;
        for (const char c : value)
            digits = digits && c >= '0' && c <= '9';
        if (digits)
            retry_ = value.toByteArray().toLongLong();
    }
    return true;
}

} // namespace zenquil
