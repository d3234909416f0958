/*
 * Builds a popup column from one pull request's data: labels and dividers, plus buttons for links
 * that can be opened. setPullRequest stores the value and has rebuild throw away the single
 * content widget and make a fresh one, so no row is updated in place. An address must pass
 * openableUrl before it gets a button, and a click then goes through open, which prefers the
 * opener set from outside to the desktop's browser. Hiding the popup emits hidden() for whoever
 * opened it.
 */
#include "Views/StatusLine/PullRequestPopover.h"

#include "Views/Fonts.h"
#include "Views/StatusLine/StatusLineFormatters.h"
#include "Views/StatusLine/StatusDot.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

namespace {

constexpr int kContentWidth = 320;
constexpr int kPopoverPadding = 12;
// Used by visibleChecks for the cut and by rebuild for the remainder, so that both add up: 7
// failing checks give 5 rows and "and 2 more failing checks...".
constexpr int kMaxListedChecks = 5;

// The label comes back without a parent; the layout it is added to hands it to the widget that
// owns that layout.
QLabel* popoverLabel(const QString& text, const QFont& font, const QColor& color, const char* name)
{
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    // Titles and check names are shown literally; with automatic format detection, a title holding
    // tags could be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Theme::setForeground(label, color, {QPalette::WindowText, QPalette::ButtonText});
    return label;
}

// A symbol at a pixel size; nothing when the symbol cannot be drawn.
QLabel* symbolLabel(const QString& symbol, int size, const QColor& color)
{
    // The null test comes before the label is made, so a failed symbol leaves nothing to free.
    // Callers must test the result before adding it to a layout.
    const QPixmap pixmap = SymbolIcon::pixmap(symbol, color, QSize(size, size));
    if (pixmap.isNull())
        return nullptr;
    auto* label = new QLabel;
    label->setPixmap(pixmap);
    // Keeps the symbol's name readable on the widget, since the pixmap no longer tells which one
    // it shows.
    label->setProperty("symbol", symbol);
    return label;
}

QLabel* popoverCircle(const QColor& color, int diameter)
{
    return StatusDot::make(color, diameter, QStringLiteral("pr-popover-circle"));
}

QFrame* popoverDivider()
{
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("pr-popover-divider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame line is painted in the palette's WindowText colour, so this is what colours
    // the divider.
    Theme::setForeground(line, Theme::quaternaryLabel(), {QPalette::WindowText, QPalette::ButtonText});
    return line;
}

// Icon (when it can be drawn) and text on one line, 4 apart.
QWidget* iconLine(const QString& symbol, const QColor& iconColor, QLabel* text, const char* name)
{
    auto* line = new QWidget;
    line->setObjectName(QString::fromLatin1(name));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (QLabel* icon = symbolLabel(symbol, 10, iconColor))
        layout->addWidget(icon);
    layout->addWidget(text);
    // Takes up the spare width, so that icon and text stay together at the left edge.
    layout->addStretch(1);
    return line;
}

} // namespace

PullRequestPopover::PullRequestPopover(QWidget* parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("pr-popover"));
    // A click on the item that opened it only closes it, instead of reopening it at once.
    setAttribute(Qt::WA_NoMouseReplay);
    setFrameShape(QFrame::StyledPanel);
    // Filling paints the palette's Window role, which is set to the card colour just below.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::cardBackground());
    setPalette(p);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kPopoverPadding, kPopoverPadding, kPopoverPadding, kPopoverPadding);
    // Ties the popup's size to its content's size hint, so a rebuild with more or fewer sections
    // resizes it without a further call.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    layout_ = outer;
}

void PullRequestPopover::setPullRequest(const std::optional<PullRequest>& pr)
{
    // An equal value keeps the widgets, and with them a text selection in an open popup. The test
    // of content_ lets the first call through even with none, which equals the initial pr_.
    if (pr == pr_ && content_)
        return;
    pr_ = pr;
    rebuild();
}

// An empty opener brings the default browser back, because open tests it at click time.
void PullRequestPopover::setUrlOpener(UrlOpener opener) { opener_ = std::move(opener); }

// Keeps the order of failingChecks and cuts from the end.
QList<StatusCheck> PullRequestPopover::visibleChecks(const PullRequest& pr)
{
    const QList<StatusCheck> failing = pr.failingChecks();
    return failing.size() <= kMaxListedChecks ? failing : failing.mid(0, kMaxListedChecks);
}

std::optional<QUrl> PullRequestPopover::openableUrl(const QString& text)
{
    // Strict parsing turns a malformed text down instead of repairing it into some other address.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    return url;
}

void PullRequestPopover::openInBrowser(const QUrl& url) { QDesktopServices::openUrl(url); }

// A click elsewhere and a call of hide() both end up here. The base class handles the event first,
// so receivers of the signal run after it.
void PullRequestPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit hidden();
}

void PullRequestPopover::open(const QUrl& url)
{
    if (opener_)
        opener_(url);
    else
        openInBrowser(url);
}

// Leaves content_ set even when there is no pull request, which the early return of setPullRequest
// relies on.
void PullRequestPopover::rebuild()
{
    if (content_) {
        layout_->removeWidget(content_);
        // Detached so nothing finds the old rows; deleted later since a link's own click may be
        // what led here.
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
        content_ = nullptr;
    }
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("pr-popover-content"));
    // With the padding of 12 on both sides the popup is 344 wide, its frame not counted; long
    // texts must fit or wrap within 320.
    content_->setFixedWidth(kContentWidth);
    layout_->addWidget(content_);
    if (!pr_)
        return;
    const PullRequest& pr = *pr_;

    // Widgets added below, directly or through nested layouts, become descendants of content_, so
    // deleting it at the next rebuild frees them all.
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    const QColor secondary = Theme::secondaryLabel();

    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    // The state passes through two mappings: circle colour to colour role, then role to the
    // theme's colour.
    headerLayout->addWidget(popoverCircle(StatusLineFormatters::color(StatusLineFormatters::pullRequestColor(pr.circleColor())), 8));
    QFont headline = Fonts::monospaced(Fonts::pixelSize(TextStyle::Headline));
    headline.setWeight(QFont::Bold);
    headerLayout->addWidget(
        popoverLabel(u'#' + QString::number(pr.number), headline, Theme::primaryLabel(), "pr-popover-number"));
    headerLayout->addStretch(1);
    column->addWidget(header);

    QLabel* title = popoverLabel(pr.title, Fonts::font(TextStyle::Subheadline), secondary, "pr-popover-title");
    title->setWordWrap(true);
    // At most two lines.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2);
    column->addWidget(title);

    if (const std::optional<QString> review = pr.reviewStateLabel()) {
        column->addWidget(popoverDivider());
        column->addWidget(iconLine(QStringLiteral("checkmark.seal"), secondary,
                                   popoverLabel(*review, Fonts::font(TextStyle::Caption), secondary, "pr-popover-review"),
                                   "pr-popover-review-line"));
    }

    // Compared without regard to case. An unset value or another state adds neither the divider
    // nor the line.
    if (pr.mergeable && pr.mergeable->toUpper() == u"CONFLICTING") {
        const QColor red = Theme::systemRed();
        column->addWidget(popoverDivider());
        column->addWidget(iconLine(QStringLiteral("exclamationmark.triangle.fill"), red,
                                   popoverLabel(QStringLiteral("Merge conflicts"), Fonts::font(TextStyle::Caption), red,
                                             "pr-popover-conflicts"),
                                   "pr-popover-conflicts-line"));
    }

    const QList<StatusCheck> checks = visibleChecks(pr);
    if (!checks.isEmpty()) {
        column->addWidget(popoverDivider());
        auto* section = new QWidget;
        section->setObjectName(QStringLiteral("pr-popover-checks"));
        auto* sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 0, 0, 0);
        sectionLayout->setSpacing(4);
        sectionLayout->addWidget(popoverLabel(QStringLiteral("Failing Checks"), Fonts::font(TextStyle::Caption), secondary,
                                           "pr-popover-checks-title"));
        for (const StatusCheck& check : checks) {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("pr-popover-check"));
            row->setProperty("checkName", check.name);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(4);
            if (QLabel* icon = symbolLabel(QStringLiteral("xmark.circle.fill"), 9, Theme::systemRed()))
                rowLayout->addWidget(icon);
            rowLayout->addWidget(
                popoverLabel(check.name, Fonts::font(TextStyle::Caption2), secondary, "pr-popover-check-name"));
            rowLayout->addStretch(1);
            // A check without an openable link still gets its row, just without the button.
            if (const std::optional<QUrl> url = check.detailsUrl ? openableUrl(*check.detailsUrl) : std::nullopt) {
                auto* open = new QToolButton;
                open->setObjectName(QStringLiteral("pr-popover-check-open"));
                open->setAutoRaise(true);
                open->setToolButtonStyle(Qt::ToolButtonIconOnly);
                const QIcon icon = SymbolIcon::icon(QStringLiteral("arrow.up.forward.square"), secondary);
                // A tool button with no icon falls back to painting its text even in the icon-only
                // style, so the link stays visible.
                if (icon.isNull())
                    open->setText(QStringLiteral("Open"));
                else
                    open->setIcon(icon);
                open->setIconSize(QSize(9, 9));
                open->setToolTip(QStringLiteral("Open"));
                // With an icon and no text, this is the name a screen reader has for the button.
                open->setAccessibleName(QStringLiteral("Open"));
                // Makes the clickable area larger than the icon of 9.
                open->setMinimumSize(20, 20);
                // The address is copied because `url` ends with this pass of the loop. `this->` is
                // needed since the local button named open hides the method.
                connect(open, &QToolButton::clicked, this, [this, target = *url] { this->open(target); });
                rowLayout->addWidget(open);
            }
            sectionLayout->addWidget(row);
        }
        // Counted from the full list, as `checks` is already cut to the maximum.
        const qsizetype failingCount = pr.failingChecks().size();
        if (failingCount > kMaxListedChecks) {
            sectionLayout->addWidget(popoverLabel(QStringLiteral("and ") + QString::number(failingCount - kMaxListedChecks)
                                                   + QStringLiteral(" more failing checks..."),
                                               Fonts::font(TextStyle::Caption2), Theme::tertiaryLabel(),
                                               "pr-popover-more-checks"));
        }
        column->addWidget(section);
    }

    // An unknown count and a count of zero both leave the section out.
    if (pr.unresolvedCommentCount && *pr.unresolvedCommentCount >= 1) {
        const qint64 count = *pr.unresolvedCommentCount;
        column->addWidget(popoverDivider());
        const QString text = QString::number(count) + QStringLiteral(" unresolved ")
            + (count == 1 ? QStringLiteral("comment") : QStringLiteral("comments"));
        column->addWidget(iconLine(QStringLiteral("bubble.left.and.bubble.right"), secondary,
                                   popoverLabel(text, Fonts::font(TextStyle::Caption), secondary, "pr-popover-comments"),
                                   "pr-popover-comments-line"));
    }

    // The divider and the footer are added even when the pull request's own address cannot be
    // opened; the footer then holds no button.
    column->addWidget(popoverDivider());
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("pr-popover-footer"));
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    if (const std::optional<QUrl> url = openableUrl(pr.url)) {
        auto* button = new QPushButton(QStringLiteral("Open Pull Request"));
        button->setObjectName(QStringLiteral("pr-popover-open-button"));
        button->setFont(Fonts::font(TextStyle::Caption));
        button->setIcon(SymbolIcon::icon(QStringLiteral("arrow.up.forward.square"), Theme::primaryLabel()));
        button->setIconSize(QSize(10, 10));
        button->setAutoDefault(false);
        // The lambda owns a copy of the address, so it depends neither on the local `url` nor on
        // pr_.
        connect(button, &QPushButton::clicked, this, [this, target = *url] { open(target); });
        footerLayout->addWidget(button);
    }
    footerLayout->addStretch(1);
    column->addWidget(footer);
}

} // namespace zenquil
