#include "Support/JsonWriter.h"

#include "Support/Uuid.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zenquil {

// One open object or array. Text goes straight into the output, except inside an object in
// sorted-keys mode: there each member is collected apart and the members are written in key
// order when the object closes.
struct JsonWriter::Frame {
    bool isObject = false;
    int count = 0;
    bool expectValue = false; // a key was written, its value is due
    int sink = -1;            // index of the frame collecting this frame's text; -1: the output
    QByteArray body;          // sorted mode: the member being written
    std::vector<std::pair<QByteArray, QByteArray>> members; // sorted mode: (utf8 key, text)
    QByteArray pendingKey;
};

JsonWriter::JsonWriter() = default;
JsonWriter::JsonWriter(Options options)
    : options_(options)
{
}
JsonWriter::~JsonWriter() = default;

QByteArray& JsonWriter::sink()
{
    if (frames_.empty() || frames_.back().sink < 0)
        return out_;
    return frames_[size_t(frames_.back().sink)].body;
}

void JsonWriter::newline(int depth)
{
    if (!options_.pretty)
        return;
    QByteArray& out = sink();
    out.append('\n');
    out.append(qsizetype(depth) * 2, ' ');
}

void JsonWriter::beforeValue()
{
    if (!ok_)
        return;
    if (frames_.empty()) {
        if (complete_)
            ok_ = false; // a second top-level value
        return;
    }
    Frame& f = frames_.back();
    if (f.isObject) {
        if (!f.expectValue)
            ok_ = false; // a value where a key belongs
        return;
    }
    if (f.count > 0)
        sink().append(',');
    newline(int(frames_.size()));
}

void JsonWriter::afterValue()
{
    if (frames_.empty()) {
        complete_ = true;
        return;
    }
    Frame& f = frames_.back();
    if (f.isObject) {
        f.expectValue = false;
        if (options_.sortedKeys) {
            f.members.emplace_back(std::move(f.pendingKey), std::move(f.body));
            f.pendingKey = QByteArray();
            f.body = QByteArray();
        }
    }
    ++f.count;
}

void JsonWriter::key(QStringView name)
{
    if (!ok_)
        return;
    if (frames_.empty() || !frames_.back().isObject || frames_.back().expectValue) {
        ok_ = false;
        return;
    }
    Frame& f = frames_.back();
    if (options_.sortedKeys) {
        f.pendingKey = name.toUtf8();
        f.body.clear();
    } else {
        if (f.count > 0)
            sink().append(',');
        newline(int(frames_.size()));
    }
    QByteArray& out = sink();
    appendEscaped(out, name);
    out.append(options_.pretty ? " : " : ":");
    f.expectValue = true;
}

void JsonWriter::beginObject()
{
    beforeValue();
    if (!ok_)
        return;
    sink().append('{');
    Frame f;
    f.isObject = true;
    f.sink = options_.sortedKeys ? int(frames_.size()) : (frames_.empty() ? -1 : frames_.back().sink);
    frames_.push_back(std::move(f));
}

void JsonWriter::beginArray()
{
    beforeValue();
    if (!ok_)
        return;
    sink().append('[');
    Frame f;
    f.sink = frames_.empty() ? -1 : frames_.back().sink;
    frames_.push_back(std::move(f));
}

void JsonWriter::endObject()
{
    if (!ok_)
        return;
    if (frames_.empty() || !frames_.back().isObject || frames_.back().expectValue) {
        ok_ = false;
        return;
    }
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    const int depth = int(frames_.size());
    QByteArray& out = sink();
    if (options_.sortedKeys) {
        // Byte order of the UTF-8 keys; equal keys keep the order they were written in.
        std::stable_sort(f.members.begin(), f.members.end(), [](const auto& a, const auto& b) {
            return std::lexicographical_compare(
                a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
        });
        for (size_t i = 0; i < f.members.size(); ++i) {
            if (i > 0)
                out.append(',');
            if (options_.pretty) {
                out.append('\n');
                out.append(qsizetype(depth + 1) * 2, ' ');
            }
            out.append(f.members[i].second);
        }
    }
    if (f.count > 0)
        newline(depth);
    sink().append('}');
    afterValue();
}

void JsonWriter::endArray()
{
    if (!ok_)
        return;
    if (frames_.empty() || frames_.back().isObject) {
        ok_ = false;
        return;
    }
    const int count = frames_.back().count;
    frames_.pop_back();
    if (count > 0)
        newline(int(frames_.size()));
    sink().append(']');
    afterValue();
}

void JsonWriter::appendEscaped(QByteArray& out, QStringView s) const
{
    static const char hex[] = "0123456789abcdef";
    const qsizetype n = s.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(s.data());
    char* p = nullptr;
    auto unicodeEscape = [&p](char16_t u) {
        *p++ = '\\';
        *p++ = 'u';
        *p++ = hex[(u >> 12) & 0xF];
        *p++ = hex[(u >> 8) & 0xF];
        *p++ = hex[(u >> 4) & 0xF];
        *p++ = hex[u & 0xF];
    };
    auto shortEscape = [&p](char c) {
        *p++ = '\\';
        *p++ = c;
    };
    out.append('"');
    // In chunks: make room for the worst case (six bytes per UTF-16 unit, as in "\u2028" or
    // half of "\ud83d\ude00"), write through a pointer, then cut the buffer to what was used.
    constexpr qsizetype kChunk = 4096;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype chunkEnd = std::min(n, i + kChunk);
        const qsizetype start = out.size();
        out.resize(start + (chunkEnd - i + 1) * 6); // + 1: a pair may straddle the chunk's end
        p = out.data() + start;
        for (; i < chunkEnd; ++i) {
            const char16_t c = units[i];
            char32_t cp = c;
            if (QChar::isHighSurrogate(c)) {
                if (i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
                    cp = QChar::surrogateToUcs4(c, units[i + 1]);
                    ++i;
                } else {
                    cp = 0xFFFD;
                }
            } else if (QChar::isLowSurrogate(c)) {
                cp = 0xFFFD;
            }
            switch (cp) {
            case '"': shortEscape('"'); continue;
            case '\\': shortEscape('\\'); continue;
            case '/': shortEscape('/'); continue;
            case '\b': shortEscape('b'); continue;
            case '\f': shortEscape('f'); continue;
            case '\n': shortEscape('n'); continue;
            case '\r': shortEscape('r'); continue;
            case '\t': shortEscape('t'); continue;
            default: break;
            }
            if (cp < 0x20 || cp == 0x7F || cp == 0x85 || cp == 0x2028 || cp == 0x2029) {
                unicodeEscape(char16_t(cp));
                continue;
            }
            if (cp < 0x80) {
                *p++ = char(cp);
                continue;
            }
            if (options_.asciiOnly) {
                if (cp >= 0x10000) {
                    unicodeEscape(QChar::highSurrogate(cp));
                    unicodeEscape(QChar::lowSurrogate(cp));
                } else {
                    unicodeEscape(char16_t(cp));
                }
                continue;
            }
            if (cp < 0x800) {
                *p++ = char(0xC0 | (cp >> 6));
                *p++ = char(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                *p++ = char(0xE0 | (cp >> 12));
                *p++ = char(0x80 | ((cp >> 6) & 0x3F));
                *p++ = char(0x80 | (cp & 0x3F));
            } else {
                *p++ = char(0xF0 | (cp >> 18));
                *p++ = char(0x80 | ((cp >> 12) & 0x3F));
                *p++ = char(0x80 | ((cp >> 6) & 0x3F));
                *p++ = char(0x80 | (cp & 0x3F));
            }
        }
        out.resize(p - out.constData());
    }
    out.append('"');
}

void JsonWriter::value(QStringView s)
{
    beforeValue();
    if (!ok_)
        return;
    appendEscaped(sink(), s);
    afterValue();
}

void JsonWriter::value(bool b)
{
    beforeValue();
    if (!ok_)
        return;
    sink().append(b ? "true" : "false");
    afterValue();
}

void JsonWriter::value(qint64 i)
{
    beforeValue();
    if (!ok_)
        return;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    sink().append(buf, r.ptr - buf);
    afterValue();
}

void JsonWriter::value(quint64 u)
{
    beforeValue();
    if (!ok_)
        return;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, u);
    sink().append(buf, r.ptr - buf);
    afterValue();
}

void JsonWriter::value(double d)
{
    beforeValue();
    if (!ok_)
        return;
    if (!std::isfinite(d)) {
        ok_ = false;
        return;
    }
    char buf[64];
    std::to_chars_result r;
    // Integral values print without fraction or exponent while they are exact integers.
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        if (d == 0 && std::signbit(d))
            r = std::to_chars(buf, buf + sizeof buf, d); // "-0"
        else
            r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(d));
    } else {
        r = std::to_chars(buf, buf + sizeof buf, d); // shortest round-trip, locale-free
    }
    sink().append(buf, r.ptr - buf);
    afterValue();
}

void JsonWriter::value(const QUuid& id) { value(Uuid::format(id)); }

void JsonWriter::value(const QStringList& list)
{
    beginArray();
    for (const QString& s : list)
        value(s);
    endArray();
}

void JsonWriter::nullValue()
{
    beforeValue();
    if (!ok_)
        return;
    sink().append("null");
    afterValue();
}

void JsonWriter::rawValue(const QByteArray& json)
{
    beforeValue();
    if (!ok_)
        return;
    sink().append(json);
    afterValue();
}

void JsonWriter::value(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        nullValue();
        break;
    case QJsonValue::Bool:
        value(v.toBool());
        break;
    case QJsonValue::Double: {
        // Qt keeps integer literals exact; write them as integers.
        const QVariant var = v.toVariant();
        if (var.typeId() == QMetaType::LongLong)
            value(qint64(var.toLongLong()));
        else
            value(v.toDouble());
        break;
    }
    case QJsonValue::String:
        value(v.toString());
        break;
    case QJsonValue::Array: {
        beginArray();
        for (const QJsonValue& e : v.toArray())
            value(e);
        endArray();
        break;
    }
    case QJsonValue::Object: {
        beginObject();
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            key(it.key());
            value(it.value());
        }
        endObject();
        break;
    }
    }
}

QByteArray JsonWriter::take()
{
    if (!ok_ || !complete_ || !frames_.empty())
        return {};
    QByteArray result = std::move(out_);
    out_.clear();
    complete_ = false;
    return result;
}

QByteArray JsonWriter::write(const QJsonValue& v, Options options)
{
    JsonWriter w(options);
    w.value(v);
    return w.take();
}

QByteArray JsonWriter::quoted(QStringView s, bool asciiOnly)
{
    Options o;
    o.asciiOnly = asciiOnly;
    JsonWriter w(o);
    QByteArray out;
    w.appendEscaped(out, s);
    return out;
}

} // namespace zenquil

namespace zenquil {

QByteArray JsonWriter::write(const QJsonValue& v)
{
    return write(v, Options{});
}

} // namespace zenquil
