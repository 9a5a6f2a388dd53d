#pragma once

#include <QString>
#include <QStringList>

// Texts put together for the screen reader, so that one full stop is heard
// where a sentence ends and what follows begins, whatever the words put in
// end with: a reason from the server or the system may end with a full stop
// of its own, with ! or ?, or with blanks.
class SpokenText
{
public:
    // format with %1, %2… replaced by args. An argument that format follows
    // with a full stop ("not delivered: %2. Its text…"), at once or after a
    // closing bracket ("(%2)."), comes without its own closing marks and
    // trailing blanks.
    static QString format(const QString &format, const QStringList &args);

    // Texts said one after another: each but the last ends with one closing
    // mark (its own, else a full stop) and a space. Blank ones are left out.
    static QString joined(const QStringList &texts);
};
