#include "Support/JsonWriter.h"

#include "Support/Uuid.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zenquil {

// One open object or array. In sorted-keys mode an object keeps its members apart and
// writes them in key order when it closes.
struct JsonWriter::Frame {
    bool isObject = false;
    int count = 0;
    bool expectValue = false; // a key was written, its value is due
    QByteArray body;          // what has been written inside this frame
    std::vector<std::pair<QByteArray, QByteArray>> members; // sorted mode: (utf8 key, text)
    QByteArray pendingKey;
};

JsonWriter::JsonWriter() = default;
JsonWriter::JsonWriter(Options options)
    : options_(options)
{
}
JsonWriter::~JsonWriter() = default;

void JsonWriter::put(const QByteArray& bytes)
{
    if (frames_.empty())
        out_.append(bytes);
    else
        frames_.back().body.append(bytes);
}

void JsonWriter::newline(int depth)
{
    if (!options_.pretty)
        return;
    QByteArray s("\n");
    s.append(QByteArray(depth * 2, ' '));
    put(s);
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
        put(",");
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
            f.members.emplace_back(f.pendingKey, f.body);
            f.body.clear();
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
    } else if (f.count > 0) {
        put(",");
    }
    if (!options_.sortedKeys)
        newline(int(frames_.size()));
    QByteArray k;
    appendEscaped(k, name);
    k.append(options_.pretty ? " : " : ":");
    put(k);
    f.expectValue = true;
}

void JsonWriter::beginObject()
{
    beforeValue();
    if (!ok_)
        return;
    put("{");
    Frame f;
    f.isObject = true;
    frames_.push_back(std::move(f));
}

void JsonWriter::beginArray()
{
    beforeValue();
    if (!ok_)
        return;
    put("[");
    frames_.push_back(Frame{});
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
    if (options_.sortedKeys) {
        std::stable_sort(f.members.begin(), f.members.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        QByteArray body;
        for (size_t i = 0; i < f.members.size(); ++i) {
            if (i > 0)
                body.append(',');
            if (options_.pretty) {
                body.append('\n');
                body.append(QByteArray((depth + 1) * 2, ' '));
            }
            body.append(f.members[i].second);
        }
        f.body = body;
    }
    put(f.body);
    if (f.count > 0)
        newline(depth);
    put("}");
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
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    put(f.body);
    if (f.count > 0)
        newline(int(frames_.size()));
    put("]");
    afterValue();
}

void JsonWriter::appendEscaped(QByteArray& out, QStringView s) const
{
    static const char hex[] = "0123456789abcdef";
    auto unicodeEscape = [&](char16_t u) {
        out.append("\\u");
        out.append(hex[(u >> 12) & 0xF]);
        out.append(hex[(u >> 8) & 0xF]);
        out.append(hex[(u >> 4) & 0xF]);
        out.append(hex[u & 0xF]);
    };
    out.append('"');
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = s[i].unicode();
        char32_t cp = c;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
                cp = QChar::surrogateToUcs4(c, s[i + 1].unicode());
                ++i;
            } else {
                cp = 0xFFFD;
            }
        } else if (QChar::isLowSurrogate(c)) {
            cp = 0xFFFD;
        }
        switch (cp) {
        case '"': out.append("\\\""); continue;
        case '\\': out.append("\\\\"); continue;
        case '/': out.append("\\/"); continue;
        case '\b': out.append("\\b"); continue;
        case '\f': out.append("\\f"); continue;
        case '\n': out.append("\\n"); continue;
        case '\r': out.append("\\r"); continue;
        case '\t': out.append("\\t"); continue;
        default: break;
        }
        if (cp < 0x20 || cp == 0x7F || cp == 0x85 || cp == 0x2028 || cp == 0x2029) {
            unicodeEscape(char16_t(cp));
            continue;
        }
        if (cp < 0x80) {
            out.append(char(cp));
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
        // UTF-8 by hand: QString::toUtf8 of a single code point would allocate per character.
        if (cp < 0x800) {
            out.append(char(0xC0 | (cp >> 6)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.append(char(0xE0 | (cp >> 12)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else {
            out.append(char(0xF0 | (cp >> 18)));
            out.append(char(0x80 | ((cp >> 12) & 0x3F)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        }
    }
    out.append('"');
}

void JsonWriter::value(QStringView s)
{
    beforeValue();
    if (!ok_)
        return;
    QByteArray text;
    text.reserve(s.size() + 2);
    appendEscaped(text, s);
    put(text);
    afterValue();
}

void JsonWriter::value(bool b)
{
    beforeValue();
    if (!ok_)
        return;
    put(b ? "true" : "false");
    afterValue();
}

void JsonWriter::value(qint64 i)
{
    beforeValue();
    if (!ok_)
        return;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    put(QByteArray(buf, r.ptr - buf));
    afterValue();
}

void JsonWriter::value(quint64 u)
{
    beforeValue();
    if (!ok_)
        return;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, u);
    put(QByteArray(buf, r.ptr - buf));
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
    put(QByteArray(buf, r.ptr - buf));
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
    put("null");
    afterValue();
}

void JsonWriter::rawValue(const QByteArray& json)
{
    beforeValue();
    if (!ok_)
        return;
    put(json);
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
