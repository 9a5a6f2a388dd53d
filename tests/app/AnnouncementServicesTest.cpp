// The services behind the background announcements: text to speech, the
// screen reader's own voice by script, and desktop notifications.
#include "NotificationLog.h"
#include "support/SpeechLog.h"

#include "platform/AccessibilityAnnouncer.h"
#include "platform/ScriptRunner.h"
#include "platform/SystemNotificationCenter.h"
#include "sound/MacOSTextToSpeechAnnouncementService.h"
#include "sound/VoiceOverAppleScriptAnnouncementService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Adds the first eight hex digits of a random UUID, so that a wait on a log isn't met by the text
// of another test or an earlier run.
QString unique(const QString &text)
{
    return text + QLatin1Char(' ') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

// A stand-in interpreter: it copies the script it reads to a file.
QString writeFakeInterpreter(const QTemporaryDir &dir, const QString &body)
{
    const QString path = dir.filePath(QStringLiteral("osascript"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    file.close();
    // Without the execute permission the file couldn't be started as a program.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Backslashes have to be doubled before quotes are escaped. The other way round, the backslash
// added for a quote would be doubled too, and the quote would end the literal. The third case
// shows the right result: a backslash and a quote become four characters, two backslashes and then
// an escaped quote.
TEST(VoiceOverAppleScriptTest, TheScriptEscapesBackslashesFirstThenQuotes)
{
    // An empty path gives a runner without an interpreter. That is enough here, as only the text
    // of the script is checked and nothing is run.
    ScriptRunner runner(QString{});
    AccessibilityAnnouncer announcer;
    VoiceOverAppleScriptAnnouncementService service(QStringLiteral("VoiceOver"), runner, announcer);
    const struct
    {
        QString text;
        QString literal;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("say \"hi\" \\ bye"), QStringLiteral("say \\\"hi\\\" \\\\ bye")},
        {QStringLiteral("\\\""), QStringLiteral("\\\\\\\"")},
        {QStringLiteral("two\nlines"), QStringLiteral("two\nlines")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VoiceOverAppleScriptAnnouncementService::escapedForStringLiteral(c.text), c.literal);
    EXPECT_EQ(service.script(QStringLiteral("a\"b")),
              QStringLiteral("tell application \"VoiceOver\"\n    output \"a\\\"b\"\nend tell"));
    // A line break in the text is passed on as it is: the script has two breaks of its own, and
    // the text adds the third.
    EXPECT_EQ(service.script(QStringLiteral("two\nlines")).count(QLatin1Char('\n')), 3);
}

TEST(VoiceOverAppleScriptTest, TheInterpreterGetsTheScriptOffTheGuiThread)
{
    QTemporaryDir dir;
    const QString received = dir.filePath(QStringLiteral("received.txt"));
    ScriptRunner runner(writeFakeInterpreter(dir, QStringLiteral("cat > '%1'").arg(received)));
    AccessibilityAnnouncer announcer;
    QSignalSpy spoken(&announcer, &AccessibilityAnnouncer::announced);
    VoiceOverAppleScriptAnnouncementService service(QStringLiteral("VoiceOver"), runner, announcer);

    // The empty text goes first: if it led to a script of its own, the file could hold that one
    // when the wait ends.
    service.announce(QString());
    service.announce(QStringLiteral("Ann said \"hello\""));
    // Waits for some content and not just for the file, because the shell creates the file before
    // cat has copied anything into it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(received) && QFileInfo(received).size() > 0; }, 10000));
    QFile file(received);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("tell application \"VoiceOver\"\n    output \"Ann said \\\"hello\\\"\"\nend tell"));
    EXPECT_EQ(spoken.count(), 0) << "with an interpreter nothing goes to the speech server";
}

// With no interpreter to run, the service has to fall back on the announcer. The proof is the text
// in the test speech server's log, so the test is skipped where that server isn't available.
TEST(VoiceOverAppleScriptTest, WithoutAnInterpreterTheTextIsSpokenThroughTheSpeechServer)
{
    if (!SpeechLog::available())
        GTEST_SKIP() << "no test speech server";
    ScriptRunner runner(QString{});
    ASSERT_FALSE(runner.isAvailable());
    AccessibilityAnnouncer announcer;
    VoiceOverAppleScriptAnnouncementService service(QStringLiteral("VoiceOver"), runner, announcer);
    SpeechLog log;
    const QString text = unique(QStringLiteral("Script fallback"));
    service.announce(text);
    EXPECT_TRUE(log.waitFor(text));
}

// Destroying the runner has to take less than three seconds although its script sleeps for thirty
// and a second one is queued behind it.
TEST(ScriptRunnerTest, AHangingScriptNeverHoldsUpTheRunnersEnd)
{
    QTemporaryDir dir;
    auto runner = std::make_unique<ScriptRunner>(writeFakeInterpreter(dir, QStringLiteral("sleep 30")));
    bool completed = false;
    runner->run(QStringLiteral("anything"), [&](const ScriptRunner::Result &) { completed = true; });
    runner->run(QStringLiteral("queued behind it"));
    // Gives the interpreter time to start, so that the end is measured against a script that is
    // really running.
    QTest::qWait(200);
    QElapsedTimer timer;
    timer.start();
    runner.reset();
    EXPECT_LT(timer.elapsed(), 3000);
    // Runs the event loop once more, so that a completion already on its way would show up.
    QTest::qWait(50);
    EXPECT_FALSE(completed) << "no completion once the runner is gone";
}

TEST(ScriptRunnerTest, AFailingScriptReportsItsErrorOutput)
{
    QTemporaryDir dir;
    ScriptRunner runner(writeFakeInterpreter(dir, QStringLiteral("echo 'VoiceOver is not running' >&2; exit 1")));
    std::optional<ScriptRunner::Result> result;
    runner.run(QStringLiteral("tell application \"VoiceOver\"\nend tell"),
               [&](const ScriptRunner::Result &r) { result = r; });
    // Asserted and not just expected, because the result is dereferenced below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    EXPECT_TRUE(result->started);
    EXPECT_EQ(result->exitCode, 1);
    EXPECT_EQ(result->errorOutput, QStringLiteral("VoiceOver is not running"));
}

using PlatformVoice = MacOSTextToSpeechAnnouncementService::PlatformVoice;

// Six voices go in unsorted. The default comes out first, then the languages by name, English
// before German, with the unnamed code xq last. Within English the Eloquence voices follow the
// others, so Grandma stands after zoe although its name would sort earlier.
TEST(TextToSpeechVoicesTest, VoicesAreGroupedByLanguageWithEloquenceLastWithinEach)
{
    const QList<MacOSTextToSpeechVoiceOption> options = MacOSTextToSpeechAnnouncementService::voiceOptions({
        {QStringLiteral("m/Grandma"), QStringLiteral("Grandma"), QStringLiteral("en")},
        {QStringLiteral("m/zoe"), QStringLiteral("zoe"), QStringLiteral("en")},
        {QStringLiteral("m/Anna"), QStringLiteral("Anna"), QStringLiteral("de")},
        {QStringLiteral("m/Alex"), QStringLiteral("Alex"), QStringLiteral("en")},
        {QStringLiteral("m/eloq"), QStringLiteral("Voice of ELOQUENCE"), QStringLiteral("en")},
        {QStringLiteral("m/xq"), QStringLiteral("Odd"), QStringLiteral("xq")},
    });
    QStringList order;
    for (const MacOSTextToSpeechVoiceOption &option : options)
        order.append(option.displayName());
    EXPECT_EQ(order, (QStringList{MacOSTextToSpeechVoiceOption::systemDefault().name, QStringLiteral("Alex (English)"),
                                  QStringLiteral("zoe (English)"), QStringLiteral("Grandma (English)"),
                                  QStringLiteral("Voice of ELOQUENCE (English)"), QStringLiteral("Anna (German)"),
                                  QStringLiteral("Odd (xq)")}));
    EXPECT_FALSE(options.first().id.has_value());
    // Grandma counts as an Eloquence voice though its name doesn't say so, while the next one is
    // recognised by the word in its name, even in capitals.
    EXPECT_TRUE(options.at(3).isEloquence);
    EXPECT_TRUE(options.at(4).isEloquence);
    EXPECT_FALSE(options.at(1).isEloquence);

    EXPECT_EQ(MacOSTextToSpeechAnnouncementService::voiceOptions({}).size(), 1) << "the default voice always";
    // Without a language the name stands alone, with no empty brackets after it.
    EXPECT_EQ((MacOSTextToSpeechVoiceOption{QStringLiteral("x"), QStringLiteral("Solo"), QString(), false}).displayName(),
              QStringLiteral("Solo"));
}

// Languages are named in the user's own language, and sorted in it too.
TEST(TextToSpeechVoicesTest, LanguagesAreNamedAndSortedInTheCurrentLocale)
{
    // A default-constructed QLocale is a copy of the current default. The guard puts it back
    // however the test ends; otherwise later tests that expect English language names would run
    // with the French locale of the last case.
    const QLocale saved;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
    // The region is written once with a hyphen and once with an underscore. Both must be reduced
    // to the language, so en-US and en_GB end up in the same English group.
    const QList<PlatformVoice> voices{
        {QStringLiteral("m/Alex"), QStringLiteral("Alex"), QStringLiteral("en-US")},
        {QStringLiteral("m/Anna"), QStringLiteral("Anna"), QStringLiteral("de")},
        {QStringLiteral("m/Odd"), QStringLiteral("Odd"), QStringLiteral("xq")},
        {QStringLiteral("m/Rose"), QStringLiteral("Rose"), QStringLiteral("en_GB")},
    };
    const struct
    {
        QLocale locale;
        QStringList listed; // after the default voice
    } cases[] = {
        {QLocale::c(), {"Alex (English)", "Rose (English)", "Anna (German)", "Odd (xq)"}},
        {QLocale(QLocale::German, QLocale::Germany), {"Anna (Deutsch)", "Alex (Englisch)", "Rose (Englisch)", "Odd (xq)"}},
        {QLocale(QLocale::French, QLocale::France), {"Anna (allemand)", "Alex (anglais)", "Rose (anglais)", "Odd (xq)"}},
    };
    // The same voices change places with the locale: Anna follows the English voices under German,
    // but leads under Deutsch, which sorts before Englisch, and under allemand, which sorts before
    // anglais.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        QStringList listed;
        for (const MacOSTextToSpeechVoiceOption &option : MacOSTextToSpeechAnnouncementService::voiceOptions(voices))
            listed.append(option.displayName());
        listed.removeFirst();
        EXPECT_EQ(listed.join(QStringLiteral(", ")).toStdString(), c.listed.join(QStringLiteral(", ")).toStdString());
    }
}

// The range from 0 to 1 is stretched evenly over -100 to 100, so 0.75 becomes (0.75 - 0.5) * 200 =
// 50. Values outside the range are held at the ends: 1.5 gives 100 and -0.5 gives -100.
TEST(TextToSpeechVoicesTest, RatesAndVolumesMapOntoTheSpeechServersScale)
{
    const struct
    {
        double value;
        int rate;
        int volume;
    } cases[] = {{0.0, -100, -100}, {0.5, 0, 0}, {1.0, 100, 100}, {0.75, 50, 50}, {1.5, 100, 100}, {-0.5, -100, -100}};
    for (const auto &c : cases) {
        EXPECT_EQ(MacOSTextToSpeechAnnouncementService::speechDispatcherRate(c.value), c.rate) << c.value;
        EXPECT_EQ(MacOSTextToSpeechAnnouncementService::speechDispatcherVolume(c.value), c.volume) << c.value;
    }
}

// Fetches the voices of the test server, then speaks with a chosen voice, an unknown one and the
// default in turn on a single service object. Each step has a unique text, so the log shows which
// of them was spoken.
TEST(TextToSpeechTest, TheSpeechServersVoicesAreListedAndSpeak)
{
    if (!SpeechLog::available())
        GTEST_SKIP() << "no test speech server";
    QList<MacOSTextToSpeechVoiceOption> voices;
    // A flag of its own is needed, since an empty list wouldn't tell whether the answer has come.
    bool listed = false;
    QObject context;
    MacOSTextToSpeechAnnouncementService::requestAvailableVoices(&context, [&](const auto &list) {
        voices = list;
        listed = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed; }, 15000));
    QStringList names;
    for (const MacOSTextToSpeechVoiceOption &voice : voices)
        names.append(voice.name);
    EXPECT_TRUE(names.contains(QStringLiteral("quillmere-test-male"))) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("quillmere-test-female")));
    const auto female = std::find_if(voices.cbegin(), voices.cend(),
                                     [](const auto &v) { return v.name == QStringLiteral("quillmere-test-female"); });
    // Stops the test if the voice is missing, because the iterator is read from here on.
    ASSERT_NE(female, voices.cend());
    EXPECT_EQ(female->languageName, QStringLiteral("English"));

    MacOSTextToSpeechAnnouncementService service;
    SpeechLog log;
    // Nothing is expected in the log for the empty text; it only must not keep the next one from
    // being spoken.
    service.speak(QString(), std::nullopt, 0.5, 1.0);
    const QString withVoice = unique(QStringLiteral("Spoken with a chosen voice"));
    service.speak(withVoice, female->id, 0.9, 1.5);
    EXPECT_TRUE(log.waitFor(withVoice));
    // A voice that is not installed leaves the default voice, which still speaks.
    const QString unknownVoice = unique(QStringLiteral("Spoken with the default voice"));
    service.speak(unknownVoice, QStringLiteral("no-module/no-voice"), 0.5, 1.0);
    EXPECT_TRUE(log.waitFor(unknownVoice));
    const QString backToDefault = unique(QStringLiteral("Back to the default voice"));
    // Passing no id has to work again after both a chosen and an unknown voice.
    service.speak(backToDefault, std::nullopt, 0.5, 1.0);
    EXPECT_TRUE(log.waitFor(backToDefault));
}

// A server that reads markup must get the special characters escaped, so that the message appears
// as it was typed. One that doesn't must get the text unchanged, or the user would see the escapes
// themselves.
TEST(SystemNotificationCenterTest, BodiesAreEscapedOnlyForServersThatReadMarkup)
{
    EXPECT_EQ(SystemNotificationCenter::bodyText(QStringLiteral("<b>hi</b> & bye"), true),
              QStringLiteral("&lt;b&gt;hi&lt;/b&gt; &amp; bye"));
    EXPECT_EQ(SystemNotificationCenter::bodyText(QStringLiteral("<b>hi</b> & bye"), false),
              QStringLiteral("<b>hi</b> & bye"));
}

// Sends a notification to the test server and finds it again by a unique identifier carried in a
// hint, so another entry in the log can't be taken for it.
TEST(SystemNotificationCenterTest, ANotificationReachesTheDesktopsServer)
{
    if (!NotificationLog::available())
        GTEST_SKIP() << "no test notification server";
    NotificationLog log;
    SystemNotificationCenter center(QStringLiteral("Quillmere"));
    QSignalSpy posted(&center, &SystemNotificationCenter::posted);
    const QString identifier = unique(QStringLiteral("id"));
    center.post(QStringLiteral("From <Ann>"), QStringLiteral("<i>hello</i> & welcome"), identifier);
    const auto entry = log.waitFor([&](const NotificationLog::Entry &e) {
        return e.hints.value(QStringLiteral("x-quillmere-identifier")).toString() == identifier;
    });
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->application, QStringLiteral("Quillmere"));
    EXPECT_EQ(entry->summary, QStringLiteral("From <Ann>"));
    // The body arrives escaped, as for a server that reads markup, while the summary above keeps
    // its angle brackets as typed.
    EXPECT_EQ(entry->body, QStringLiteral("&lt;i&gt;hello&lt;/i&gt; &amp; welcome"));
    // The signal is waited for separately, since it may come only after the server has logged the
    // entry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return posted.count() == 1; }));
    EXPECT_GT(posted.first().at(1).toUInt(), 0u);
}

} // namespace
