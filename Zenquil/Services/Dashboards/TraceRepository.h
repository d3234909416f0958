#pragma once

#include "Services/Dashboards/StoredSpan.h"
#include "Services/Dashboards/TraceTab.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace zenquil {

class FileSystemEventWatcher;

// The read side of the trace files: lists the traces folder as tabs and panes, and reads the
// selected pane's file into spans, again on every change of that file. It never creates,
// writes, trims or deletes a file, and reports no errors: a failure shows as a shorter
// listing, fallback names, or spans left as they were. GUI thread only; each signal is
// emitted only when its value really changed.
class TraceRepository final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<zenquil::TraceTab> tabs READ tabs NOTIFY tabsChanged)
    Q_PROPERTY(QList<zenquil::StoredSpan> selectedPaneSpans READ selectedPaneSpans NOTIFY selectedPaneSpansChanged)
public:
    static constexpr qint64 kMetadataReadLimit = 4096;
    static constexpr int kRetryDelayMs = 100;

    // Reads nothing until refresh() or selectPane().
    explicit TraceRepository(QString tracesDirectory, QObject* parent = nullptr);
    ~TraceRepository() override;

    const QString& tracesDirectory() const { return tracesDirectory_; }
    const QList<TraceTab>& tabs() const { return tabs_; }
    const std::optional<QString>& selectedPaneURL() const { return selectedPaneURL_; }
    const QList<StoredSpan>& selectedPaneSpans() const { return selectedPaneSpans_; }
    // The selected file is larger than TraceFileReader::kMaxReadBytes: its spans are
    // those of its newest part only.
    bool selectedPaneTruncated() const { return selectedPaneTruncated_; }

    // Lists the traces folder again; leaves the selection and its watcher alone, even when
    // the selected file is no longer listed.
    void refresh();
    // Makes the file the selected one, reads it and watches it, replacing any previous
    // watcher. Selecting the same file again starts afresh.
    void selectPane(const QString& fileURL);
    // Reads the file, or its newest end when it is too large; an unreadable or undecodable
    // file changes nothing.
    void loadSpans(const QString& fileURL);

    // The span lines of one trace file's text, in line order; every line that is not a
    // usable span (blank, marker, metadata, malformed, partly written) is skipped.
    static QList<StoredSpan> parseSpans(const QString& text);

signals:
    void tabsChanged();
    void selectedPaneURLChanged();
    void selectedPaneSpansChanged();
    void selectedPaneTruncatedChanged();

private:
    void setTabs(QList<TraceTab> tabs);
    void setSelectedPaneURL(const QString& url);
    void setSelectedPaneSpans(QList<StoredSpan> spans);
    void setSelectedPaneTruncated(bool truncated);

    const QString tracesDirectory_;
    QList<TraceTab> tabs_;
    std::optional<QString> selectedPaneURL_;
    QList<StoredSpan> selectedPaneSpans_;
    bool selectedPaneTruncated_ = false;
    QPointer<FileSystemEventWatcher> fileWatcher_;
};

} // namespace zenquil
