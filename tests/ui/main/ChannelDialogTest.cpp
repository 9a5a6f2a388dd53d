/*
 * Checks the channel form on its own, without a server: how typed numbers are read, what
 * properties() gives back, and how the form is reached by keyboard and screen reader. The dialogs
 * are filled from channelWith(), and the constructor's third argument switches between creating
 * and editing. Creating returns a codec and offers a join box; editing has no such box and returns
 * no codec until a codec field changes.
 */
#include "ConnectedViewTestSupport.h"

#include "ui/main/ChannelDialog.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Everything but the codec is fixed, so a test picks just the case it needs: nullopt stands for a
// channel without Opus.
ChannelProperties channelWith(std::optional<OpusCodecSettings> codec)
{
    ChannelProperties properties;
    properties.name = QStringLiteral("Lobby");
    properties.topic = QStringLiteral("Talk");
    properties.maxUsers = 12;
    properties.isPermanent = true;
    properties.opusCodec = codec;
    return properties;
}

} // namespace

TEST(ChannelDialogTest, ReadsNumbersAsTypedWithinTheirLimits)
{
    struct Case
    {
        QString text;
        qint32 maxUsers;
        qint32 bitrate;
    };
    // Both readers get the same text. Users are kept from 1 upwards, while the bit rate is typed
    // in thousands and held between 6000 and 510000: "3" is 3 users but 3000 rises to 6000, and
    // "600" would be 600000 and drops to 510000. 2147483647 is the largest qint32, so the product
    // with 1000 must not overflow before it is limited. One more no longer fits, and like text
    // with spaces or an exponent it gives the defaults 200 and 64000.
    const Case cases[] = {
        {QStringLiteral("0"), 1, 6000},
        {QStringLiteral("-5"), 1, 6000},
        {QStringLiteral("3"), 3, 6000},
        {QStringLiteral("96"), 96, 96000},
        {QStringLiteral("600"), 600, 510000},
        {QStringLiteral("+40"), 40, 40000},
        {QStringLiteral("2147483647"), 2147483647, 510000},
        {QStringLiteral("2147483648"), 200, 64000},
        {QStringLiteral(""), 200, 64000},
        {QStringLiteral("abc"), 200, 64000},
        {QStringLiteral(" 12"), 200, 64000},
        {QStringLiteral("12 "), 200, 64000},
        {QStringLiteral("1e3"), 200, 64000},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ChannelDialog::readMaxUsers(c.text), c.maxUsers) << c.text.toStdString();
        EXPECT_EQ(ChannelDialog::readBitrate(c.text), c.bitrate) << c.text.toStdString();
    }
}

TEST(ChannelDialogTest, CreateAlwaysGivesACodecAndJoinsByDefault)
{
    ChannelDialog dialog(QStringLiteral("Create"), channelWith(OpusCodecSettings()), true);
    dialog.nameField()->setText(QStringLiteral("  New  "));
    dialog.maxUsersField()->setText(QStringLiteral("0"));
    const ChannelProperties properties = dialog.properties();
    EXPECT_EQ(properties.name, QStringLiteral("  New  "));
    EXPECT_EQ(properties.maxUsers, 1);
    ASSERT_TRUE(properties.opusCodec);
    // No codec field was touched, yet creating still returns the full settings it was opened with,
    // as a new channel has no earlier codec to keep.
    EXPECT_EQ(*properties.opusCodec, OpusCodecSettings());
    ASSERT_NE(dialog.joinAfterCreateBox(), nullptr);
    EXPECT_TRUE(dialog.joinAfterCreate());
    dialog.joinAfterCreateBox()->setChecked(false);
    EXPECT_FALSE(dialog.joinAfterCreate());
}

TEST(ChannelDialogTest, EditingLeavesTheCodecAloneUnlessACodecFieldChanged)
{
    // A channel without Opus: the pop-ups show their first items, and confirming
    // without touching them must not turn the channel into an 8 kHz Opus one.
    ChannelDialog plain(QStringLiteral("Edit"), channelWith(std::nullopt), false);
    EXPECT_EQ(plain.joinAfterCreateBox(), nullptr);
    EXPECT_FALSE(plain.joinAfterCreate());
    EXPECT_EQ(plain.channelsPopUp()->currentIndex(), 0);
    EXPECT_EQ(plain.sampleRatePopUp()->currentIndex(), 0);
    EXPECT_EQ(plain.bitrateField()->text(), QStringLiteral("64"));
    plain.topicField()->setText(QStringLiteral("New topic"));
    EXPECT_EQ(plain.properties().opusCodec, std::nullopt);
    EXPECT_EQ(plain.properties().topic, QStringLiteral("New topic"));
    plain.sampleRatePopUp()->setCurrentIndex(plain.sampleRatePopUp()->findData(48000));
    const std::optional<OpusCodecSettings> chosen = plain.properties().opusCodec;
    ASSERT_TRUE(chosen);
    // One changed field makes the dialog read all four: the first channels item gives 1, the
    // chosen rate 48000, the field's 64 becomes 64000, and the application is 2048.
    EXPECT_EQ(*chosen, (OpusCodecSettings{1, 48000, 64000, 2048}));

    // Settings the menus do not offer are shown as items of their own and kept
    // exactly, also when another codec field changes.
    const OpusCodecSettings unusual{2, 32000, 64500, 2051};
    ChannelDialog odd(QStringLiteral("Edit"), channelWith(unusual), false);
    EXPECT_EQ(odd.sampleRatePopUp()->currentText(), QStringLiteral("32000 Hz"));
    EXPECT_EQ(odd.applicationPopUp()->currentData().toInt(), 2051);
    // The field shows whole thousands, so 64500 appears as 64. Reading it back would give 64000,
    // which is why the original value has to be kept until this text is edited.
    EXPECT_EQ(odd.bitrateField()->text(), QStringLiteral("64"));
    EXPECT_EQ(odd.properties().opusCodec, std::nullopt);
    odd.channelsPopUp()->setCurrentIndex(odd.channelsPopUp()->findData(1));
    EXPECT_EQ(odd.properties().opusCodec, (OpusCodecSettings{1, 32000, 64500, 2051}));
    odd.bitrateField()->setText(QStringLiteral("96"));
    EXPECT_EQ(odd.properties().opusCodec, (OpusCodecSettings{1, 32000, 96000, 2051}));
}

TEST(ChannelDialogTest, IsNamedAndKeyboardComplete)
{
    QWidget parent;
    parent.show();
    auto *dialog = new ChannelDialog(QStringLiteral("Create"), channelWith(OpusCodecSettings()), true, &parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on close, so it lives on the heap and the guard tells when it is
    // gone.
    QPointer<ChannelDialog> guard(dialog);
    QSignalSpy accepted(dialog, &QDialog::accepted);
    dialog->open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    EXPECT_EQ(QApplication::focusWidget(), dialog->nameField());

    // Every control carries its name for the screen reader.
    const QList<QWidget *> controls = {dialog->nameField(),         dialog->topicField(),
                                       dialog->passwordField(),     dialog->maxUsersField(),
                                       dialog->permanentBox(),      dialog->soloTransmitBox(),
                                       dialog->noVoiceActivationBox(), dialog->noRecordingBox(),
                                       dialog->channelsPopUp(),     dialog->sampleRatePopUp(),
                                       dialog->applicationPopUp(),  dialog->bitrateField(),
                                       dialog->joinAfterCreateBox()};
    for (QWidget *control : controls) {
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(element, nullptr);
        EXPECT_FALSE(element->text(QAccessible::Name).isEmpty()) << control->metaObject()->className();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog->nameField())->text(QAccessible::Name),
              qtTrId("connectedServer.channel.form.name"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog->passwordField())->text(QAccessible::Name),
              qtTrId("connectedServer.channel.form.password"));

    // Tab walks the fields in order, from the name to the buttons.
    for (qsizetype i = 1; i < controls.size(); ++i) {
        // The list order is also the expected tab order. The key goes to whatever holds the focus,
        // starting from the name field, so one wrong stop shifts the comparisons after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), controls[i]) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto *ok = qobject_cast<QPushButton *>(QApplication::focusWidget());
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), qtTrId("common.ok"));

    // Return in a field confirms.
    dialog->nameField()->setFocus();
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    // Deletion is deferred to the event loop, which has to run before the guard turns null. The
    // dialog pointer must not be used after this.
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));

    // Escape cancels.
    auto *second = new ChannelDialog(QStringLiteral("Edit"), channelWith(std::nullopt), false, &parent);
    QSignalSpy rejected(second, &QDialog::rejected);
    second->open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    delete second;
}
