#pragma once

#include "Platform/Tracing/SpanAttributes.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace zenquil {

// The application's event log. Each line goes to the systemd journal when one is running
// (else to stderr), public text only, and whole, private text included, to an in-process
// ring buffer that the diagnostics read back. Callable from any thread.
class AppLog {
public:
    // Declaration order is the order of the raw values.
    enum class Category { Terminal, Pane, Tab, Pr, Statusline, Notification, Session, Invariant, App };
    enum class Level { Debug, Info, Default, Error, Fault };

    struct Entry {
        std::chrono::system_clock::time_point time;
        Category category = Category::App;
        Level level = Level::Debug;
        QString message; // the whole line: public text, then the private text when there is one
    };

    // Writes lines of one category.
    class Logger {
    public:
        explicit constexpr Logger(Category category)
            : category_(category)
        {
        }
        Category category() const { return category_; }
        // The line is publicText, then " " and privateText when given. Only publicText ever
        // leaves the process.
        void write(Level level, const QString& publicText, const std::optional<QString>& privateText = std::nullopt) const;

    private:
        Category category_;
    };

    static constexpr std::size_t kRingBufferCapacity = 10000;

    // "com.talmoro.zenquil".
    static QString subsystem();
    static QString categoryRawValue(Category category);
    static const std::vector<Category>& allCategories();
    // "debug", "info", "notice", "error", "fault".
    static QString levelText(Level level);
    // The category named by the event name's first "."-piece (exact match), else App.
    static Category categoryForSpanName(QStringView name);

    // One event line: the event name, then the attributes sorted by key as "k=v" joined by
    // single spaces (private). Without attributes the line is the event name alone.
    static void log(const QString& message, Level level, const SpanAttributes& attributes = {});
    // The attribute text of log(): "a=x y b=2".
    static QString attributesText(const SpanAttributes& attributes);

    static const Logger& logger(Category category);
    static const Logger& invariant() { return logger(Category::Invariant); }

    // The ring buffer, oldest first; at most kRingBufferCapacity entries.
    static std::vector<Entry> entries();
    static std::vector<Entry> entries(std::chrono::system_clock::time_point since);

    // The journal's fields for one line, as sd_journal_send receives them.
    struct JournalRecord {
        QByteArray message;
        int priority = 7;
        QByteArray category;
    };
    using JournalSink = std::function<void(const JournalRecord&)>;
    using StderrSink = std::function<void(const QByteArray& line)>;

    // Test seams. The socket path decides between journal and stderr; the sinks replace the
    // real journal call and the write to stderr. An empty argument restores the default.
    static void setJournalSocketPathForTesting(const QString& path);
    static void setJournalSinkForTesting(JournalSink sink);
    static void setStderrSinkForTesting(StderrSink sink);
};

} // namespace zenquil
