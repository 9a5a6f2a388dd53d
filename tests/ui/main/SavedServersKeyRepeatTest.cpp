#include "SavedServersViewFixture.h"

#include "platform/UserDefaults.h"
#include "support/DiskWriteLog.h"
#include "ui/main/SavedServersTableView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <iostream>

namespace {

class SavedServersKeyRepeatTest : public SavedServersViewFixture
{
};

// A key held down in a long list: the selection is stored at every step, and
// each step must not wait for the disk. 100 Down keys at a 33 ms repeat over
// 1,000 saved servers replace the settings file a few times, never sync it on
// the window's thread, and the last selection is on disk after the quit.
TEST_F(SavedServersKeyRepeatTest, AHeldDownKeyOverAThousandServersNeverWaitsOnTheDisk)
{
    QList<SavedServerRecord> records;
    for (int i = 0; i < 1000; ++i) {
        SavedServerRecord record;
        record.id = QUuid::createUuid();
        record.name = QStringLiteral("Server %1").arg(i, 4, 10, QLatin1Char('0'));
        record.host = QStringLiteral("host-%1.example.org").arg(i);
        record.tcpPort = 10333;
        record.udpPort = 10333;
        record.nickname = QStringLiteral("Annie of the north office");
        record.username = QStringLiteral("annie");
        record.initialChannelPath = QStringLiteral("/Lobby/Room %1/The corner table by the window, upstairs/").arg(i);
        records << record;
    }
    m_store->replaceRecords(records);
    m_store->flush();
    selectRow(0);
    QTest::qWait(50);
    ASSERT_TRUE(m_defaults->sync());

    const QString folder = QFileInfo(m_defaults->fileName()).absolutePath();
    FileReplacements replaced(folder, QFileInfo(m_defaults->fileName()).fileName());
    ASSERT_TRUE(replaced.active());
    const int syncsBefore = DiskWriteLog::mainThreadSyncs();
    QList<double> perKey;
    QElapsedTimer repeat;
    for (int key = 0; key < 100; ++key) {
        repeat.start();
        QElapsedTimer step;
        step.start();
        pressKey(Qt::Key_Down);
        // The key's own work and whatever it left for the next turn of the loop.
        QCoreApplication::processEvents();
        perKey << double(step.nsecsElapsed()) / 1e6;
        const qint64 left = 33 - repeat.elapsed();
        if (left > 0)
            QTest::qWait(int(left));
    }
    const int replacements = replaced.count();
    const int guiThreadSyncs = DiskWriteLog::mainThreadSyncs() - syncsBefore;
    ASSERT_EQ(selectedName(), QStringLiteral("Server 0100"));
    const QUuid last = view().records().at(100).id;

    // The quit: the window goes, the stores write what is left.
    m_view.reset();
    m_store->flush();
    EXPECT_EQ(DiskWriteLog::mainThreadSyncs() - syncsBefore, guiThreadSyncs) << "the quit synced on the GUI thread";

    std::sort(perKey.begin(), perKey.end());
    const qsizetype over16 = std::count_if(perKey.cbegin(), perKey.cend(), [](double ms) { return ms > 16; });
    std::cout << "100 Down keys over 1,000 saved servers: median " << perKey.at(50) << " ms, longest "
              << perKey.last() << " ms, " << over16 << " over 16 ms; the settings file replaced " << replacements
              << " times; " << guiThreadSyncs << " syncs on the GUI thread" << std::endl;
    EXPECT_LE(replacements, 10);
    EXPECT_EQ(guiThreadSyncs, 0);

    UserDefaults afterQuit(m_defaults->fileName());
    EXPECT_EQ(afterQuit.string(QStringLiteral("savedServers.selectedID")).value_or(QString()),
              last.toString(QUuid::WithoutBraces).toUpper());
}

} // namespace
