#pragma once

#include "Support/Date.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace zenquil {

// Streaming JSON writer: the only way the application writes JSON text.
//
// Compact by default, keys in the order written; "/" is written as "\/", control characters,
// U+0085, U+2028 and U+2029 are escaped, lone surrogates become U+FFFD; doubles take their
// shortest round-trip form and integral values carry no fraction (10.0 -> 10); dates are
// seconds since 2001-01-01T00:00:00Z; UUIDs upper case. A non-finite double is an error.
//
//   JsonWriter w;
//   w.beginObject();
//   w.field("name", name);
//   w.optionalField("color", color); // left out when absent
//   w.endObject();
//   QByteArray text = w.take();
class JsonWriter {
public:
    struct Options {
        bool sortedKeys = false; // byte order of the UTF-8 keys, in every nested object
        bool pretty = false;     // two-space indent, " : " between key and value
        bool asciiOnly = false;  // every non-ASCII character as \uXXXX (surrogate pairs)
    };

    JsonWriter();
    explicit JsonWriter(Options options);
    ~JsonWriter();

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(QStringView name);
    void key(const char* name) { key(QString::fromUtf8(name)); }

    void value(QStringView s);
    void value(const QString& s) { value(QStringView(s)); }
    void value(const char* s) { value(QString::fromUtf8(s)); }
    void value(bool b);
    void value(int i) { value(qint64(i)); }
    void value(unsigned int u) { value(quint64(u)); }
    // long and unsigned long (qsizetype, size_t) are their own types beside qint64/quint64.
    void value(long i) { value(qint64(i)); }
    void value(unsigned long u) { value(quint64(u)); }
    void value(qint64 i);
    void value(quint64 u);
    void value(double d);
    void value(const Date& d) { value(d.secondsSinceReference); }
    void value(const QUuid& id);
    void value(const QJsonValue& v);
    void value(const QJsonObject& o) { value(QJsonValue(o)); }
    void value(const QJsonArray& a) { value(QJsonValue(a)); }
    void value(const QStringList& list);
    void nullValue();
    // Inserts already-encoded JSON text as one value (trusted output of another JsonWriter).
    void rawValue(const QByteArray& json);

    template <class T>
    void field(QStringView name, const T& v)
    {
        key(name);
        value(v);
    }
    template <class T>
    void field(const char* name, const T& v)
    {
        key(name);
        value(v);
    }
    template <class T>
    void optionalField(QStringView name, const std::optional<T>& v)
    {
        if (v) {
            key(name);
            value(*v);
        }
    }
    template <class T>
    void optionalField(const char* name, const std::optional<T>& v)
    {
        optionalField(QString::fromUtf8(name), v);
    }

    // False after a misuse (unbalanced calls, a value where a key belongs) or a non-finite double.
    bool ok() const { return ok_; }
    // The finished text; empty when !ok() or the document is not complete.
    QByteArray take();

    // One-shot helpers.
    static QByteArray write(const QJsonValue& v);
    static QByteArray write(const QJsonValue& v, Options options);
    static QByteArray quoted(QStringView s, bool asciiOnly = false);

private:
    struct Frame;
    void beforeValue();
    void afterValue();
    // Where text goes now: the innermost sorted object being collected, else the output.
    QByteArray& sink();
    void newline(int depth);
    void appendEscaped(QByteArray& out, QStringView s) const;

    Options options_;
    std::vector<Frame> frames_;
    QByteArray out_;
    bool ok_ = true;
    bool complete_ = false;
};

} // namespace zenquil
