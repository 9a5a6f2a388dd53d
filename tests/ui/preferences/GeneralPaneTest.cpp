/*
 * Drives the general preferences pane with simulated keys, clicks and direct store updates, then
 * compares its fields with the stored preferences. The fixture puts a connection store and a
 * visible pane on top of the root store from its base class; edits travel from a field to m_root,
 * and changes made on m_root travel back to the fields. Text fields commit after a delay, on
 * Return or when the pane hides, so a test either pumps the event loop until a value arrives or
 * reads it straight after the key. The picker and the switches are expected to store without any
 * wait.
 */
#include "settings/ConnectionPreferencesStore.h"
#include "ui/preferences/PreferencesGeneralView.h"

#include "PreferencesTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

class GeneralPaneTest : public PreferencesPaneTest
{
protected:
    // m_root comes from the base class, so the base SetUp has to run before the store and the pane
    // are built on it.
    void SetUp() override
    {
        PreferencesPaneTest::SetUp();
        m_store = std::make_unique<ConnectionPreferencesStore>(*m_root);
        m_pane = std::make_unique<PreferencesGeneralView>(*m_store, *m_root);
        // Showing the pane is part of the setup because the fields load their drafts when it
        // appears.
        m_pane->show();
    }
    // The pane was built on a reference to the store, so it is destroyed first.
    void TearDown() override
    {
        m_pane.reset();
        m_store.reset();
    }

    std::unique_ptr<ConnectionPreferencesStore> m_store;
    std::unique_ptr<PreferencesGeneralView> m_pane;
};

// Every stored nickname, in order.
QStringList nicknamesStored(AppPreferencesStore &root, const std::function<void()> &during)
{
    // The signal carries the whole set of preferences, so a nickname is recorded only when it
    // differs from the last one seen. Starting from the current nickname keeps an unrelated change
    // from being counted.
    QStringList stored;
    QString last = root.preferences().defaultNickname;
    auto connection = QObject::connect(&root, &AppPreferencesStore::preferencesChanged, [&](const AppPreferences &p) {
        if (p.defaultNickname != last)
            stored.append(last = p.defaultNickname);
    });
    during();
    // The lambda refers to stored and last, both local, so the connection must end before this
    // function returns.
    QObject::disconnect(connection);
    return stored;
}

TEST_F(GeneralPaneTest, ADraftIsStoredOnce300MillisecondsAfterTheLastKey)
{
    QLineEdit *field = m_pane->nicknameField();
    EXPECT_EQ(field->text(), QStringLiteral("Quillmere")) << "drafts load when the pane appears";
    QElapsedTimer sinceLastKey;
    const QStringList stored = nicknamesStored(*m_root, [&] {
        field->clear();
        QTest::keyClicks(field, QStringLiteral("  Ann  "));
        sinceLastKey.start();
        // A failure here leaves only this lambda; the checks after nicknamesStored still run.
        ASSERT_TRUE(pumpUntil([&] { return m_root->preferences().defaultNickname == QStringLiteral("Ann"); }));
    });
    // The clock starts once the last key has been handled, so the measured time can fall slightly
    // short of the delay. The 20 ms leave room for that and for a timer that fires a little early.
    EXPECT_GE(sinceLastKey.elapsed(), PreferencesGeneralView::commitDelayMs - 20);
    // A single entry shows two things: drafts such as "A" and "An" were never committed on the
    // way, and the blanks around the name were trimmed.
    EXPECT_EQ(stored, QStringList{QStringLiteral("Ann")});
    EXPECT_EQ(field->text(), QStringLiteral("  Ann  ")) << "the field keeps what was typed";

    // The trimmed draft is already stored, so Return has nothing to change and must not rewrite
    // the field either.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(m_root->preferences().defaultNickname, QStringLiteral("Ann"));
    EXPECT_EQ(field->text(), QStringLiteral("  Ann  "));
}

TEST_F(GeneralPaneTest, ABlankNicknameIsNeverStoredAndReturnBringsTheStoredOneBack)
{
    QLineEdit *field = m_pane->nicknameField();
    QTest::keyClicks(field, QStringLiteral("X"));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace); // cancels the pending commit
    EXPECT_TRUE(field->text().isEmpty());
    // The expected result is a timeout: waiting 200 ms past the commit delay shows that neither
    // "QuillmereX" nor the empty text reached the store.
    EXPECT_FALSE(pumpUntil([&] { return m_root->preferences().defaultNickname != QStringLiteral("Quillmere"); },
                           PreferencesGeneralView::commitDelayMs + 200));
    EXPECT_TRUE(field->text().isEmpty());

    // A blank field follows a nickname stored from elsewhere; other text stays.
    m_root->updateDefaultNickname(QStringLiteral("FromFile"));
    EXPECT_EQ(field->text(), QStringLiteral("FromFile"));
    field->setText(QStringLiteral("Mine"));
    m_root->updateDefaultNickname(QStringLiteral("Other"));
    EXPECT_EQ(field->text(), QStringLiteral("Mine"));

    // Blanks alone count as an empty nickname. Return brings back "Other", the stored value, and
    // not the earlier draft "Mine".
    field->setText(QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("Other"));
    EXPECT_EQ(m_root->preferences().defaultNickname, QStringLiteral("Other"));
}

TEST_F(GeneralPaneTest, AMessageBeingTypedKeepsItsTrailingBlank)
{
    // The stored message is trimmed; the field must not lose the blank the
    // user just typed before the next word.
    const struct
    {
        const char *name;
        QLineEdit *field;
        // A function, so that each call reads the preferences as they are at that moment.
        std::function<QString()> stored;
    } fields[] = {
        {"status", m_pane->statusMessageField(), [this] { return m_root->preferences().defaultStatusMessage; }},
        {"auto-away", m_pane->autoAwayMessageField(), [this] { return m_root->preferences().autoAwayStatusMessage; }},
    };
    for (const auto &field : fields) {
        QTest::keyClicks(field.field, QStringLiteral("Back soon "));
        ASSERT_TRUE(pumpUntil([&] { return field.stored() == QStringLiteral("Back soon"); })) << field.name;
        // Lets queued events run, so that a late refresh from the store would show in the field
        // before its text is compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(field.field->text(), QStringLiteral("Back soon ")) << field.name;
        // Had the field been refreshed with the trimmed message, these keys would give "Back
        // soonish".
        QTest::keyClicks(field.field, QStringLiteral("ish"));
        EXPECT_EQ(field.field->text(), QStringLiteral("Back soon ish")) << field.name;
        ASSERT_TRUE(pumpUntil([&] { return field.stored() == QStringLiteral("Back soon ish"); })) << field.name;
    }

    // A message stored from elsewhere reaches a field the user is not typing in.
    m_root->updateDefaultStatusMessage(QStringLiteral("In a meeting"));
    EXPECT_EQ(m_pane->statusMessageField()->text(), QStringLiteral("In a meeting"));
}

TEST_F(GeneralPaneTest, ReturnAndLeavingThePaneStoreAtOnce)
{
    // Gives the clearing below something to change. Unlike the nickname, a status message may be
    // stored empty.
    m_root->updateDefaultStatusMessage(QStringLiteral("Here"));
    QLineEdit *status = m_pane->statusMessageField();
    status->selectAll();
    QTest::keyClick(status, Qt::Key_Backspace);
    // Created after Backspace, so it counts only what Return and the wait after it publish.
    QSignalSpy published(m_root, &AppPreferencesStore::preferencesChanged);
    QTest::keyClick(status, Qt::Key_Return);
    EXPECT_TRUE(m_root->preferences().defaultStatusMessage.isEmpty());
    EXPECT_EQ(published.count(), 1);
    EXPECT_FALSE(pumpUntil([&] { return published.count() > 1; }, PreferencesGeneralView::commitDelayMs + 200))
        << "the waiting commit was cancelled";

    QTest::keyClicks(m_pane->nicknameField(), QStringLiteral("2"));
    QTest::keyClicks(m_pane->autoAwayMessageField(), QStringLiteral("Out"));
    // Both edits are still waiting for their delay here, so hiding the pane has to commit every
    // pending field, not just the last one typed in.
    m_pane->hide();
    EXPECT_EQ(m_root->preferences().defaultNickname, QStringLiteral("Quillmere2"));
    EXPECT_EQ(m_root->preferences().autoAwayStatusMessage, QStringLiteral("Out"));
}

TEST_F(GeneralPaneTest, TheTimeoutFieldStoresAWholeNumberWithinItsRange)
{
    // The rows share one store and run in order: "ten" expects the 0 left by "-5", and the empty
    // text expects the 30 stored just before it. Numbers outside 0 to 720 move to the nearer
    // limit, so 1000 becomes 720.
    const struct
    {
        const char *typed;
        int stored;
    } cases[] = {{"15", 15}, {"1000", 720}, {"-5", 0}, {"ten", 0}, {"30", 30}, {"", 30}};
    QLineEdit *field = m_pane->autoAwayTimeoutField();
    for (const auto &testCase : cases) {
        field->setText(QString::fromLatin1(testCase.typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(m_root->preferences().autoAwayTimeoutMinutes, testCase.stored) << testCase.typed;
        // Return also rewrites the field with the stored number in the locale's format, so "1000"
        // turns into 720 on screen.
        EXPECT_EQ(field->text(), QLocale().toString(testCase.stored)) << testCase.typed;
    }
}

TEST_F(GeneralPaneTest, PickerAndSwitchesStoreAtOnceAndFollowTheStore)
{
    QComboBox *gender = m_pane->genderPicker();
    EXPECT_EQ(gender->count(), 3);
    gender->setCurrentIndex(1);
    // QComboBox sends activated only for a choice made by the user, so the test emits it after
    // setting the index in code.
    emit gender->activated(1);
    EXPECT_EQ(m_root->preferences().defaultGender, TeamTalkGender::female);
    m_root->updateDefaultGender(TeamTalkGender::male);
    EXPECT_EQ(gender->currentIndex(), 0);

    // Each click flips the switch, so the expectations rely on the defaults: relative timestamps
    // off, automatic detection on.
    m_pane->relativeTimestampsSwitch()->click();
    EXPECT_TRUE(m_root->preferences().useRelativeTimestamps);
    m_pane->autoDetectImportSwitch()->click();
    EXPECT_FALSE(m_root->preferences().prefersAutomaticTeamTalkConfigDetection);
    m_root->updateUseRelativeTimestamps(false);
    EXPECT_FALSE(m_pane->relativeTimestampsSwitch()->isChecked());
}

TEST_F(GeneralPaneTest, EveryFieldIsNamedAndTabFollowsTheOrderOfThePane)
{
    const QList<QWidget *> expected{m_pane->nicknameField(),        m_pane->statusMessageField(),
                                    m_pane->genderPicker(),         m_pane->autoAwayTimeoutField(),
                                    m_pane->autoAwayMessageField(), m_pane->relativeTimestampsSwitch(),
                                    m_pane->autoDetectImportSwitch()};
    for (QWidget *widget : expected)
        EXPECT_FALSE(spokenLabel(widget).isEmpty()) << widget->metaObject()->className();
    EXPECT_EQ(accessibleName(m_pane->nicknameField()), qtTrId("preferences.general.defaultNickname"));
    EXPECT_EQ(accessibleName(m_pane->autoAwayTimeoutField()),
              qtTrId("preferences.connection.autoAwayTimeout.accessibility"));
    // The captions below a field explain it: its description, read after its name.
    EXPECT_EQ(m_pane->nicknameField()->accessibleDescription(), qtTrId("preferences.general.defaultNickname.help"));
    EXPECT_EQ(m_pane->autoAwayTimeoutField()->accessibleDescription(), qtTrId("preferences.connection.autoAwayHelp"));
    // Six steps from the nickname field must give the other six widgets in this order; a control
    // added to the pane changes both the list and the count.
    EXPECT_EQ(tabChain(expected.first(), m_pane.get(), 6), expected.mid(1));
}

} // namespace
