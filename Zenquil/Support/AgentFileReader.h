#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace zenquil {

// Reads one file that an agent or one of its hooks writes. What agents write is outside
// input to the GUI thread, so: the open has no effect (AgentFileOpen: a FIFO put at the path
// opens at once and is refused, a terminal does not become ours), only a regular file is read, a file in a folder of ours is opened without
// following a link, and every read and every buffer has a fixed bound. A refused file counts
// as absent. Each kind of trouble goes to onWarning once for the life of the reader, not once
// per read. One owner, one thread.
class AgentFileReader {
public:
    enum class Reason {
        Missing,     // nothing at the path; never warned about
        Symlink,     // a link where a file of our own folder should be
        NotRegular,  // a FIFO, socket, device or folder
        TooLarge,    // a whole read over its bound
        OpenFailed,  // permission or another open error
        ReadFailed,  // fstat or read failed
        LineTooLong, // a line over the line bound, dropped up to its newline (not a refusal)
    };

    struct Options {
        // The file lives in a folder of ours (the pane's private folder): a link there is refused.
        bool privateFolder = false;
        // readWhole refuses a file larger than this.
        qint64 maxWholeBytes = 1024 * 1024;
        // readLines reads at most this much per call; the caller goes on on a later turn.
        qint64 sliceBytes = 256 * 1024;
        // The longest line kept, newline not counted; a longer one is dropped.
        qsizetype maxLineBytes = 64 * 1024;
        // catchUp reads at most this much from the end of the file.
        qint64 catchUpWindowBytes = 1024 * 1024;
    };

    struct Warning {
        Reason reason = Reason::ReadFailed;
        int errorNumber = 0;
    };

    // The file that was read, for callers that note a change of file or of its time.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = 0;
        qint64 modifiedNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };

    struct Outcome {
        // Set: nothing was read and the file counts as absent.
        std::optional<Reason> refusal;
        int errorNumber = 0;
        bool ok() const { return !refusal; }
    };

    struct WholeRead : Outcome {
        QByteArray bytes;
        Identity identity;
    };

    struct LineRead : Outcome {
        // The complete lines finished by this read, without newline; empty lines left out.
        QList<QByteArray> lines;
        // Lines over the bound finished by this read (dropped, not in `lines`).
        int droppedLines = 0;
        // Whether any newline was read, empty lines and dropped ones included.
        bool sawNewline = false;
        qint64 bytesRead = 0;
        // The file was replaced or cut below the offset: this read began at its start.
        bool restarted = false;
        // The file holds more past this read's slice: read again on a later turn.
        bool more = false;
    };

    explicit AgentFileReader(QString path);
    AgentFileReader(QString path, Options options);

    // Each warning once per reason for the life of the reader; Missing never.
    std::function<void(const Warning&)> onWarning;

    // The whole file, at most Options::maxWholeBytes. Offset and line buffer are untouched.
    WholeRead readWhole();
    // At most one slice past the offset, split into lines; the unfinished last line waits, at
    // most Options::maxLineBytes of it. A replaced or shortened file is read from its start.
    LineRead readLines();
    // Starts over at the end: reads at most the window before it once and returns the lines
    // complete in it (the first one only when it is known to start in the window). Following
    // reads go on from the end.
    LineRead catchUp();
    // Forgets offset, line buffer and file; warnings already given stay given.
    void reset();

    const QString& path() const { return path_; }
    const Options& options() const { return options_; }
    quint64 offset() const { return offset_; }
    // The unfinished line waiting for its newline; never more than Options::maxLineBytes.
    qsizetype pendingLineBytes() const { return pending_.size(); }
    // Inside a line over the bound, dropping bytes until its newline.
    bool isDroppingLine() const { return dropping_; }

    // "missing", "symlink", "not_regular", "too_large", "open_failed", "read_failed", "line_too_long".
    static QString reasonName(Reason reason);
    // The attributes of a warning's span: "file" (the caller's name for the file), "reason" and,
    // when there is one, "errno".
    static QMap<QString, QString> warningAttributes(const QString& file, const Warning& warning);

private:
    struct Opened;
    void openFile(Opened& opened);
    // Opens the file; when it is refused, the outcome says why.
    bool open(Opened& opened, Outcome& outcome);
    void warn(Reason reason, int errorNumber);
    // Marks the outcome refused and warns.
    void refuse(Outcome& outcome, Reason reason, int errorNumber);
    // Splits bytes that follow the offset into complete lines, buffering the unfinished one.
    void split(const char* data, qsizetype size, LineRead& into);

    QString path_;
    Options options_;
    quint64 offset_ = 0;
    std::optional<Identity> followed_;
    QByteArray pending_;
    bool dropping_ = false;
    std::uint32_t warned_ = 0;
};

} // namespace zenquil
