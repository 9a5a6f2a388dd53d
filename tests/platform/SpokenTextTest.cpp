// Texts put together for the screen reader: one full stop where a sentence
// ends, and the words put in kept as they came.
#include "platform/SpokenText.h"

#include <gtest/gtest.h>

TEST(SpokenTextTest, ArgumentsAreKeptAsTheyCameButForAClosingMarkBeforeAFullStop)
{
    // Only %2 has a full stop right after it, so only the reason can lose its closing marks and
    // the blanks behind them: "Gone?!  " goes in as "Gone" and the format's own full stop ends the
    // sentence. A blank follows %1, so "Bob." keeps its mark.
    const QString format = QStringLiteral("To %1 not delivered: %2. Its text is kept.");
    const struct
    {
        const char *name;
        QString peer;
        QString reason;
        QString said;
    } cases[] = {
        {"a reason with no mark", QStringLiteral("Bob"), QStringLiteral("Not found"),
         QStringLiteral("To Bob not delivered: Not found. Its text is kept.")},
        {"marks and blanks", QStringLiteral("Bob."), QStringLiteral("Gone?!  "),
         QStringLiteral("To Bob. not delivered: Gone. Its text is kept.")},
        {"an ellipsis", QStringLiteral("Bob"), QStringLiteral("Timed out\u2026"),
         QStringLiteral("To Bob not delivered: Timed out. Its text is kept.")},
        // The server's words may hold what looks like a place for an argument.
        {"percent signs in the words", QStringLiteral("%2"), QStringLiteral("100% of %1 used."),
         QStringLiteral("To %2 not delivered: 100% of %1 used. Its text is kept.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both arguments have to go in at one pass over the format. Chained QString::arg calls
        // would take the "%2" in the peer's name for a place and put the reason there too.
        EXPECT_EQ(SpokenText::format(format, {c.peer, c.reason}).toStdString(), c.said.toStdString());
    }
    // A percent sign with no digit after it is plain text, and a place whose number has no
    // argument, here %3 with one given, stays as written.
    EXPECT_EQ(SpokenText::format(QStringLiteral("%1 at 50%, %3"), {QStringLiteral("Up")}).toStdString(),
              "Up at 50%, %3");
}

TEST(SpokenTextTest, AReasonInBracketsBeforeAFullStopLosesItsOwnMark)
{
    // What follows each place decides for that place alone. "(%2)." drops the marks, as the full
    // stop comes straight after the bracket; "[%2]," and "%2) then" have no full stop there, so
    // "Disk full!? " stays whole in both, its last blank included.
    const QString format = QStringLiteral("Could not write %1 (%2). The file is kept; [%2], %2) then.");
    const struct
    {
        const char *name;
        QString reason;
        QString said;
    } cases[] = {
        {"no mark", QStringLiteral("Disk full"),
         QStringLiteral("Could not write app.ini (Disk full). The file is kept; [Disk full], Disk full) then.")},
        {"a full stop", QStringLiteral("Disk full."),
         QStringLiteral("Could not write app.ini (Disk full). The file is kept; [Disk full.], Disk full.) then.")},
        {"marks and blanks", QStringLiteral("Disk full!? "),
         QStringLiteral("Could not write app.ini (Disk full). The file is kept; [Disk full!? ], Disk full!? ) then.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpokenText::format(format, {QStringLiteral("app.ini"), c.reason}).toStdString(), c.said.toStdString());
    }
}

TEST(SpokenTextTest, TextsSaidInARowHaveOneClosingMarkBetweenThem)
{
    const struct
    {
        const char *name;
        // A full stop is added only between two texts, and only where the earlier one has no
        // closing mark, so a last "Sent" stays bare. Blanks at the end of a text don't add to the
        // single one between texts, and an empty or blank entry leaves no mark behind.
        QStringList texts;
        QString said;
    } cases[] = {
        {"one text, as it is", {QStringLiteral("Sent.")}, QStringLiteral("Sent.")},
        {"no mark", {QStringLiteral("Joined Lobby"), QStringLiteral("Sent")}, QStringLiteral("Joined Lobby. Sent")},
        {"their own marks",
         {QStringLiteral("Failed. "), QStringLiteral("Why? "), QStringLiteral("Stop!"), QStringLiteral("Sent.")},
         QStringLiteral("Failed. Why? Stop! Sent.")},
        {"blank ones left out", {QStringLiteral(" "), QStringLiteral("Failed"), QString(), QStringLiteral("Sent")},
         QStringLiteral("Failed. Sent")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpokenText::joined(c.texts).toStdString(), c.said.toStdString());
    }
}
