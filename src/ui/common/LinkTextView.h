#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <QUrl>
#include <memory>
#include <optional>

class QPainter;
class QPalette;

// The message text of a chat row with its web and mail links: laid out once
// for a width, drawn by the row's delegate and asked which link lies under a
// click. Only links take clicks; a click elsewhere belongs to the row.
class LinkTextView
{
public:
    struct Link
    {
        int start = 0;
        int length = 0;
        QUrl url;

        bool operator==(const Link &) const = default;
    };

    LinkTextView();
    ~LinkTextView();

    // Replaces the text and finds its links; the layout is redone at the next
    // layout() call.
    void setMessageText(const QString &text);
    // Replaces the text without looking for links (a sender's name is no link).
    void setPlainText(const QString &text);
    void setFont(const QFont &font);
    const QString &text() const { return m_text; }
    const QList<Link> &links() const { return m_links; }

    // Lays the text out at the width (word wrap, and inside a word too long for
    // a line) and returns its height, font leading included.
    qreal layout(qreal width);
    // Draws the laid-out text with its top-left corner at origin.
    void draw(QPainter *painter, const QPointF &origin, const QPalette &palette, bool selected) const;
    // The index in links() of the link under the point (relative to the
    // text's top-left corner), or none.
    std::optional<int> linkIndex(const QPointF &point) const;

    // The height of a text in one font at a width, as layout() computes it.
    static qreal measureHeight(const QString &text, const QFont &font, qreal width);
    // Web addresses ("https://…", "www.…") and mail addresses ("mailto:…",
    // "name@host.tld") in the text, in order.
    static QList<Link> detectLinks(const QString &text);
    // Only web and mail links are ever opened; "file:", "javascript:" or a
    // custom scheme in a message from someone else never is.
    static bool isOpenable(const QUrl &url);

private:
    QString m_text;
    QFont m_font;
    QList<Link> m_links;
    std::unique_ptr<QTextLayout> m_layout;
    qreal m_laidOutWidth = -1;
};
