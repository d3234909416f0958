#pragma once

#include "Models/PullRequest.h"

#include <QFrame>
#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace zenquil {

// The summary of a branch's pull request that opens under the status line's pull-request
// item: state colour and number, title, review state, merge conflicts, failing checks with
// links, unresolved comments and a link to the pull request. Read-only; its texts can be
// selected. A popup: a click elsewhere closes it.
class PullRequestPopover : public QFrame {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    explicit PullRequestPopover(QWidget* parent = nullptr);

    // Rebuilds the contents; none leaves the popover empty.
    void setPullRequest(const std::optional<PullRequest>& pr);
    const std::optional<PullRequest>& pullRequest() const { return pr_; }

    // Where links go; the desktop's default browser unless replaced.
    void setUrlOpener(UrlOpener opener);

    // The failing checks listed: all of them when fewer than 6, else the first 5.
    static QList<StatusCheck> visibleChecks(const PullRequest& pr);
    // A link the popover offers: only a valid http or https address with a host.
    static std::optional<QUrl> openableUrl(const QString& text);
    static void openInBrowser(const QUrl& url);

signals:
    void hidden();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void open(const QUrl& url);

    std::optional<PullRequest> pr_;
    UrlOpener opener_;
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

} // namespace zenquil
