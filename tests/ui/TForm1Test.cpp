// SPDX-License-Identifier: Apache-2.0
#include "ui/TForm1.h"
#include "FakeWindow.h"
#include "core/NumberText.h"
#include "readers/QtPrinters.h"
#include "storage/FileSizeLimit.h"
#include "support/FakeByteSource.h"
#include "ui/ShapeWidget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

using namespace velmora;
using namespace velmora::test;

namespace {

// The window's fixture, with the look-ups its tests share.
class TForm1Test : public FakeWindow
{
protected:
    template<typename T> static T *child(TForm1 &form, const char *name)
    {
        T *w = form.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static QString cell(TForm1 &form, const char *grid, int column, int row)
    {
        // Grid row 0 is the header row; the table's rows start below it.
        return child<QTableWidget>(form, grid)->item(row - 1, column)->text();
    }
    static QColor fill(TForm1 &form) { return child<ShapeWidget>(form, "sh_rec")->fill(); }
    static QAction *action(TForm1 &form, const char *name) { return child<QAction>(form, name); }
    // The grid's cell editor while one is shown.
    static QLineEdit *openEditor(QTableWidget *grid)
    {
        for (auto *e : grid->findChildren<QLineEdit *>()) {
            if (e->isVisible())
                return e;
        }
        return nullptr;
    }
};

} // namespace

TEST_F(TForm1Test, StartsWithDefaultsAndAnEmptyTableWhenNoFileExists)
{
    auto form = makeForm();
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Velmora 0.0.02 lite"));
    EXPECT_EQ(child<QLabel>(*form, "lb_tagfilename")->text(), QStringLiteral("TAGS File in use:"));
    EXPECT_EQ(form->state().tagCount, 0);
    EXPECT_EQ(form->state().maxDelayMs, 210);
    EXPECT_EQ(form->state().tagFileName, QStringLiteral("rfid_tags.txt"));
    EXPECT_EQ(form->state().counterFrequency, clock.frequency());
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(form->comPort(n).port(), QStringLiteral("COM%1").arg(n));
        EXPECT_EQ(form->comPort(n).settings().baudRate, BaudRate::br57600);
        EXPECT_FALSE(form->comPort(n).isOpen());
    }
    EXPECT_TRUE(child<QLabel>(*form, "StatusBar1Text")
                    ->text()
                    .startsWith(QStringLiteral("Velmora Version 0.0.02 lite (2015.07.01) ")));
    EXPECT_TRUE(form->timer1().isActive());
    EXPECT_EQ(form->timer1().timerType(), Qt::PreciseTimer);
    EXPECT_FALSE(form->timer2().isActive());
    EXPECT_TRUE(form->timer3().isActive());
}

TEST_F(TForm1Test, LoadsTheTagListNamedBySettingsIntoTheGrid)
{
    dir.write("velmora.ini", "[config]\r\nrfid_tags_list=runners.txt\r\nrfid_max_delay=0x64\r\n");
    dir.write("runners.txt", "; our runners\r\n0001-0000000042=Anna\r\n0018-0054880137 = Bert\r\n");
    auto form = makeForm();
    EXPECT_EQ(form->state().maxDelayMs, 100);
    EXPECT_EQ(form->state().tagCount, 2);
    EXPECT_EQ(cell(*form, "sg_tags", 0, 1), QStringLiteral("0001-0000000042"));
    EXPECT_EQ(cell(*form, "sg_tags", 1, 2), QStringLiteral("Bert"));
    EXPECT_EQ(child<QLabel>(*form, "lb_tagfilename")->text(),
              QStringLiteral("TAGS File in use: runners.txt"));
}

TEST_F(TForm1Test, AStartUpErrorIsShownAndTheWindowStillOpens)
{
    dir.write("rfid_tags.txt", "=no key\r\n");
    auto form = makeForm();
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_EQ(errors.messages[0], QStringLiteral("'' is not a valid integer value"));
    form->show();
    EXPECT_TRUE(form->isVisible());
}

TEST_F(TForm1Test, IndicatorIsGreyThenBlinksRedWhileConnectedAndGreyAfter)
{
    auto form = makeForm();
    const QColor grey(128, 128, 128), red(255, 0, 0), darkRed(128, 0, 0);
    form->Timer3Timer();
    EXPECT_EQ(fill(*form), grey);
    connectAll(*form);
    EXPECT_EQ(child<QPushButton>(*form, "bt_connect")->text(), QStringLiteral("DISCONNECT"));
    EXPECT_TRUE(form->timer2().isActive());
    const QColor expected[] = {red, darkRed, red, darkRed};
    for (const QColor &c : expected) {
        form->Timer3Timer();
        EXPECT_EQ(fill(*form), c);
    }
    child<QPushButton>(*form, "bt_connect")->click();
    EXPECT_EQ(child<QPushButton>(*form, "bt_connect")->text(), QStringLiteral("CONNECT"));
    EXPECT_FALSE(form->timer2().isActive());
    form->Timer3Timer();
    EXPECT_EQ(fill(*form), grey);
}

TEST_F(TForm1Test, APassageShowsInLogGridsAndLabel)
{
    auto form = makeForm();
    connectAll(*form);
    EXPECT_EQ(child<QLabel>(*form, "lb_c3")->palette().color(QPalette::Window), QColor(0, 128, 0));
    ports[3]->receive(Frame(4886718345));
    EXPECT_EQ(child<QLabel>(*form, "lb_c3")->text(), QStringLiteral("0018-0054880137"));
    EXPECT_EQ(child<QLabel>(*form, "lb_c3")->palette().color(QPalette::Window), QColor(0, 255, 0));
    clock.advanceMs(300);
    form->Timer1Timer();
    EXPECT_EQ(child<QLabel>(*form, "lb_c3")->text(), QString());
    EXPECT_EQ(cell(*form, "sg_rfid", 0, 3), QStringLiteral("COM3"));
    EXPECT_EQ(cell(*form, "sg_rfid", 1, 3), QStringLiteral("1"));
    EXPECT_EQ(cell(*form, "sg_rfid", 2, 3), QStringLiteral("00:00:00.30"));
    EXPECT_EQ(cell(*form, "sg_tags", 0, 1), QStringLiteral("0018-0054880137"));
    EXPECT_EQ(cell(*form, "sg_tags", 2, 1), QStringLiteral("1"));
    const QStringList memo = child<QPlainTextEdit>(*form, "Memo1")->toPlainText().split('\n');
    EXPECT_EQ(memo.last(), QStringLiteral("14:37:00   3   300  0018-0054880137"));
    EXPECT_EQ(child<QLabel>(*form, "lb_clock")->text(), QStringLiteral("14:37:00"));
}

// The log shows about 50 lines however long the run. Lines the program adds and removes must
// not pile up in the undo history, which would keep every one of them in memory for good.
TEST_F(TForm1Test, TheLogsOwnLinesStayOutOfItsUndoHistory)
{
    auto form = makeForm();
    connectAll(*form);
    auto *memo = child<QPlainTextEdit>(*form, "Memo1");
    for (int k = 0; k < 120; ++k)
        passage(*form, 1 + k % 8, 5000 + k % 12);
    EXPECT_EQ(memo->document()->availableUndoSteps(), 0);
    EXPECT_EQ(memo->document()->blockCount(), 51);
    EXPECT_TRUE(memo->toPlainText().endsWith(QStringLiteral("0000-0000005011")));

    // What the operator types can still be undone, and stays when the next line comes.
    QTest::keyClicks(memo, QStringLiteral("note"));
    EXPECT_TRUE(memo->toPlainText().endsWith(QStringLiteral("note")));
    EXPECT_TRUE(memo->document()->isUndoAvailable());
    passage(*form, 2, 42);
    const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.at(lines.size() - 2).endsWith(QStringLiteral("note")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("0000-0000000042")));
    EXPECT_EQ(memo->document()->availableUndoSteps(), 0);
}

TEST_F(TForm1Test, ClearLogEmptiesTheScreenAndRestartsNumberingOnly)
{
    auto form = makeForm();
    connectAll(*form);
    for (int i = 0; i < 3; ++i)
        passage(*form, 1, 42);
    action(*form, "ClearLog1")->trigger();
    EXPECT_TRUE(child<QPlainTextEdit>(*form, "Memo1")->toPlainText().isEmpty());
    passage(*form, 1, 42);
    EXPECT_TRUE(form->state().passageLog.last().startsWith(QStringLiteral("1\t")));
    EXPECT_EQ(form->state().passageLog.size(), 4);
    EXPECT_EQ(cell(*form, "sg_rfid", 1, 1), QStringLiteral("4"));
}

// Exit has no action: recording goes on as before, and nothing of the close (disconnect, flush,
// tag list and settings saves) happens.
TEST_F(TForm1Test, ExitLeavesTheWindowOpenAndRecordingAsItWas)
{
    auto form = makeForm();
    form->show();
    connectAll(*form);
    passage(*form, 1, 42); // a passage not yet flushed
    ports[2]->receive(Frame(43)); // a tag in the field
    form->journal().waitUntilWritten();
    const auto folder = [this] {
        QStringList files;
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
            files << name + QLatin1Char(':') + QString::fromLatin1(dir.read(name).toHex());
        return files;
    };
    const QStringList before = folder();

    action(*form, "N2")->trigger();
    QCoreApplication::processEvents();

    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->state().connected);
    EXPECT_TRUE(form->timer2().isActive());
    EXPECT_TRUE(ports[1]->isOpen());
    EXPECT_NE(form->state().readers[2].tagId, 0);
    EXPECT_EQ(form->state().passageLog.size(), 1);
    EXPECT_EQ(folder(), before);
}

TEST_F(TForm1Test, TypingANameRewritesTheTagListAtEveryKeystroke)
{
    auto form = makeForm();
    form->show();
    auto *grid = child<QTableWidget>(*form, "sg_tags");
    grid->setFocus();
    grid->setCurrentCell(2, 1); // grid row 3, the name column
    QTest::keyClick(grid, 'x');
    auto *editor = grid->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    // Row 3 is not in use, so its name is stored but nothing of it reaches the file.
    EXPECT_EQ(form->state().tags[3].tagName, QStringLiteral("x"));
    EXPECT_EQ(dir.read("rfid_tags.txt"), QByteArray());

    connectAll(*form);
    passage(*form, 2, 42); // entry 1
    grid->setCurrentCell(0, 1);
    grid->edit(grid->currentIndex());
    editor = openEditor(grid);
    ASSERT_NE(editor, nullptr);
    QByteArrayList seen;
    for (QChar c : QStringLiteral("Eve")) {
        QTest::keyClick(editor, c.toLatin1());
        seen << dir.read("rfid_tags.txt");
    }
    EXPECT_EQ(seen,
              (QByteArrayList {"0000-0000000042=E\r\n", "0000-0000000042=Ev\r\n",
                               "0000-0000000042=Eve\r\n"}));
    EXPECT_EQ(cell(*form, "sg_tags", 1, 1), QStringLiteral("Eve"));
}

TEST_F(TForm1Test, ClosingWritesPendingPassagesTagListAndSettings)
{
    dir.write("velmora.ini", "; kept\r\n[RS323]\r\nPort3=COM0\r\n[devices]\r\nCOM1=/dev/pts/9\r\n");
    auto form = makeForm();
    connectAll(*form);
    passage(*form, 1, 42);
    passage(*form, 2, 43);
    child<QPushButton>(*form, "bt_connect")->click(); // the button does not flush
    EXPECT_TRUE(QDir(dir.path()).entryList({"2021*"}).isEmpty());
    form->close();
    EXPECT_TRUE(form->state().passageLogReleased);
    const QByteArray log = dir.read("20210303_140000.txt");
    EXPECT_EQ(log.count("\r\n"), 2);
    EXPECT_TRUE(log.startsWith("1\t2021.03.03\t14:37:00.000\t1\t300\t0000-0000000042\r\n"));
    form.reset();
    EXPECT_EQ(dir.read("rfid_tags.txt"), QByteArray("0000-0000000042=\r\n0000-0000000043=\r\n"));
    const QByteArray ini = dir.read("velmora.ini");
    EXPECT_TRUE(ini.startsWith("; kept\r\n")) << ini.constData();
    EXPECT_TRUE(ini.contains("Port3=COM0"));
    EXPECT_TRUE(ini.contains("COM1=/dev/pts/9"));
    EXPECT_TRUE(ini.contains("rfid_max_delay=210"));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
}

TEST_F(TForm1Test, MenuDisconnectFlushesAndTheButtonDoesNot)
{
    auto form = makeForm();
    connectAll(*form);
    passage(*form, 1, 42);
    action(*form, "Disconnect1")->trigger();
    EXPECT_FALSE(form->state().connected);
    EXPECT_EQ(dir.read("20210303_140000.txt").count("\r\n"), 1);
    EXPECT_FALSE(form->state().logDirty);
}

TEST_F(TForm1Test, NothingIsRecordedAfterTheWindowClosedEvenIfAPortStaysOpen)
{
    auto form = makeForm();
    connectAll(*form);
    ports[4]->closeErrno = 5; // this port will not close
    ports[4]->receive(Frame(7));
    form->close();
    EXPECT_EQ(form->state().readers[4].status, SlotOpen);
    EXPECT_FALSE(form->timer1().isActive());
    clock.advanceMs(1000);
    form->Timer1Timer();
    EXPECT_TRUE(form->state().passageLog.isEmpty());
}

TEST_F(TForm1Test, AtShutdownTheSettingsKeepTheirContentsWhenTheTagListCannotBeWritten)
{
    // The tag list's folder does not exist.
    const QByteArray before
        = "[RS323]\r\nPort1=COM7\r\n[config]\r\nrfid_tags_list=gone/tags.txt\r\n";
    dir.write("velmora.ini", before);
    auto form = makeForm();
    form->comPort(1).setPort(QStringLiteral("COM9")); // a change the save would write
    form->close();
    form.reset();
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_TRUE(errors.messages[0].startsWith(
        QStringLiteral("Cannot create file \"%1\"").arg(dir.path("gone/tags.txt"))))
        << errors.messages[0].toStdString();
    EXPECT_EQ(dir.read("velmora.ini"), before);
}

// A folder that has the tag list's name is no tag list file: nothing is loaded from it at
// start-up, nothing is written over it when a name is typed or the window closes, and no box
// says otherwise. The settings are saved as usual.
TEST_F(TForm1Test, AFolderWithTheTagListsNameIsNoTagListFile)
{
    QDir(dir.path()).mkdir("rfid_tags.txt");
    auto form = makeForm();
    EXPECT_EQ(child<QLabel>(*form, "lb_tagfilename")->text(), QStringLiteral("TAGS File in use:"));
    connectAll(*form);
    passage(*form, 1, 0x0102030405); // the tag table's first entry
    form->sg_tagsSetEditText(1, 1, QStringLiteral("Anna"));
    form->close();
    form.reset();
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo(dir.path("rfid_tags.txt")).isDir());
    EXPECT_TRUE(dir.read("velmora.ini").contains("rfid_tags_list=rfid_tags.txt"));
}

// A read that fails takes nothing from the slot and shows nothing; the port's next event is
// handled as usual.
TEST_F(TForm1Test, AFailedReadIsNotShownAndTheNextEventIsHandled)
{
    auto form = makeForm();
    connectAll(*form);
    ports[2]->readErrno = 5;
    ports[2]->receive(Frame(42));
    EXPECT_TRUE(errors.messages.isEmpty());
    EXPECT_EQ(form->state().readers[2].tagId, 0);
    EXPECT_EQ(form->state().readers[2].rxCount, 0);

    ports[2]->readErrno = 0;
    ports[2]->pending.clear(); // what the failed read left behind
    ports[2]->receive(Frame(42));
    EXPECT_EQ(form->state().readers[2].tagId, 42);
    EXPECT_EQ(child<QLabel>(*form, "lb_c2")->text(), QStringLiteral("0000-0000000042"));
}

TEST_F(TForm1Test, HeaderRowsStayEmpty)
{
    auto form = makeForm();
    connectAll(*form);
    passage(*form, 1, 42);
    for (const char *name : {"sg_rfid", "sg_tags"}) {
        auto *grid = child<QTableWidget>(*form, name);
        for (int c = 0; c < grid->columnCount(); ++c)
            EXPECT_EQ(grid->horizontalHeaderItem(c)->text(), QString()) << name;
        EXPECT_FALSE(grid->verticalHeader()->isVisible());
    }
    EXPECT_EQ(child<QTableWidget>(*form, "sg_rfid")->rowCount() + 1, 9);
    EXPECT_EQ(child<QTableWidget>(*form, "sg_tags")->rowCount() + 1, 50);
}

TEST_F(TForm1Test, ResizingGrowsOnlyTheLogAndTheTagGrid)
{
    auto form = makeForm();
    form->show();
    QCoreApplication::processEvents();
    QMap<QString, QRect> before;
    for (QWidget *w : form->centralWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        before[w->objectName()] = w->geometry();
    EXPECT_EQ(before["Memo1"], QRect(8, 240, 313, 290));
    EXPECT_EQ(before["sg_tags"], QRect(328, 48, 361, 480));
    EXPECT_EQ(before["lb_c8"], QRect(8, 216, 113, 15));
    form->resize(form->width() + 100, form->height() + 100);
    QCoreApplication::processEvents();
    for (QWidget *w : form->centralWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        QRect expected = before[w->objectName()];
        if (w->objectName() == "Memo1" || w->objectName() == "sg_tags")
            expected.setHeight(expected.height() + 100);
        EXPECT_EQ(w->geometry(), expected) << w->objectName().toStdString();
    }
}

TEST_F(TForm1Test, ReaderGridPressOpensTheSettingsOfTheSelectedRowsPort)
{
    auto form = makeForm();
    form->show();
    auto *grid = child<QTableWidget>(*form, "sg_rfid");
    const QRect row5 = grid->visualRect(grid->model()->index(4, 1));
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, row5.center());
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, row5.center());
    QCoreApplication::processEvents();
    const QRect row2 = grid->visualRect(grid->model()->index(1, 1));
    QTest::mousePress(grid->viewport(), Qt::RightButton, {}, row2.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(setupShownFor, (QStringList {"COM5", "COM5"})); // the right button keeps row 5
}

// The header row is row 0 of the grid: a press there keeps the selected row and opens its
// port's settings, except a left press on a column border, which only resizes the column.
TEST_F(TForm1Test, ReaderGridHeaderPressOpensTheSettingsOfTheSelectedRow)
{
    struct Case
    {
        const char *what;
        Qt::MouseButton button;
        int x; // in the header, from the left edge of the grid's columns
        bool opens;
    };
    // Columns are 41, 48 and 76 pixels wide: 41 is the border between columns 0 and 1.
    const Case cases[] = {
        {"left, middle of column 0", Qt::LeftButton, 20, true},
        {"left, middle of column 2", Qt::LeftButton, 41 + 48 + 38, true},
        {"right, middle of column 1", Qt::RightButton, 41 + 24, true},
        {"left, on the border of columns 0 and 1", Qt::LeftButton, 41, false},
        {"right, on the border of columns 0 and 1", Qt::RightButton, 41, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto form = makeForm();
        form->show();
        auto *grid = child<QTableWidget>(*form, "sg_rfid");
        const QRect row5 = grid->visualRect(grid->model()->index(4, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row5.center());
        QCoreApplication::processEvents();
        setupShownFor.clear();

        QHeaderView *header = grid->horizontalHeader();
        const QPoint at(c.x, header->height() / 2);
        const QPoint dragged = at + QPoint(10, 0);
        QTest::mousePress(header->viewport(), c.button, {}, at);
        QTest::mouseMove(header->viewport(), dragged);
        QTest::mouseRelease(header->viewport(), c.button, {}, dragged);
        QCoreApplication::processEvents();
        EXPECT_EQ(setupShownFor, c.opens ? QStringList {"COM5"} : QStringList {});
        // What does not open the dialog drags the border instead.
        EXPECT_EQ(grid->columnWidth(0), c.opens ? 41 : 51);
        EXPECT_EQ(grid->currentRow(), 4);
        const auto ranges = grid->selectedRanges();
        ASSERT_EQ(ranges.size(), 1);
        EXPECT_EQ(ranges.first().topRow(), 4);
    }
}

// Tab leaves the log and the grids: it types no tab into the log and does not walk the cells.
TEST_F(TForm1Test, TabMovesTheFocusFromTheLogThroughBothGridsToTheButton)
{
    auto form = makeForm();
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto *memo = child<QPlainTextEdit>(*form, "Memo1");
    memo->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), memo);
    const QStringList order {"Memo1", "sg_rfid", "sg_tags", "bt_connect"};
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), order[i]);
    }
    for (qsizetype i = order.size() - 2; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), order[i]);
    }
    EXPECT_EQ(memo->toPlainText(), QString());
    EXPECT_EQ(openEditor(child<QTableWidget>(*form, "sg_tags")), nullptr);
}

// A name typed into the tag grid and left with Tab (Shift+Tab) is kept, told to the tag list
// once more as the editor closes, and the focus goes on to the button (back to the reader grid).
TEST_F(TForm1Test, TabAfterTypingANameKeepsItAndLeavesTheGrid)
{
    const std::pair<Qt::Key, const char *> cases[]
        = {{Qt::Key_Tab, "bt_connect"}, {Qt::Key_Backtab, "sg_rfid"}};
    for (const auto &[key, next] : cases) {
        SCOPED_TRACE(next);
        auto form = makeForm();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        connectAll(*form);
        passage(*form, 2, 42); // entry 1
        auto *grid = child<QTableWidget>(*form, "sg_tags");
        grid->setFocus();
        grid->setCurrentCell(0, 1); // row 1, the name column
        QTest::keyClick(grid, 'E'); // opens the editor
        QLineEdit *editor = openEditor(grid);
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, QStringLiteral("ve"));
        ASSERT_TRUE(QFile::remove(dir.path("rfid_tags.txt"))); // written again as it closes
        QTest::keyClick(editor, key);
        QCoreApplication::processEvents();
        EXPECT_EQ(cell(*form, "sg_tags", 1, 1), QStringLiteral("Eve"));
        EXPECT_EQ(form->state().tags[1].tagName, QStringLiteral("Eve"));
        EXPECT_EQ(dir.read("rfid_tags.txt"), QByteArray("0000-0000000042=Eve\r\n"));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(next));
        EXPECT_EQ(openEditor(grid), nullptr);
        EXPECT_EQ(cell(*form, "sg_tags", 0, 1), QStringLiteral("0000-0000000042"));
        EXPECT_EQ(cell(*form, "sg_tags", 2, 1), QStringLiteral("1"));
    }
}

// A port name that is no number ends the connect with an error; the program is connected all
// the same, so its minute's flush runs until the disconnect.
TEST_F(TForm1Test, AConnectEndedByABadPortNameStillRunsTheMinutesFlush)
{
    dir.write("velmora.ini", "[RS323]\r\nPort2=COMX\r\n");
    auto form = makeForm();
    action(*form, "Connect1")->trigger();
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_TRUE(form->state().connected);
    EXPECT_TRUE(form->timer2().isActive());
    action(*form, "Disconnect1")->trigger();
    EXPECT_FALSE(form->timer2().isActive());
}

// File > Connect while connected reopens the ports but leaves the minute's flush where it was:
// restarted at every Connect, Connects less than a minute apart would keep it from ever
// coming.
TEST_F(TForm1Test, ConnectWhileConnectedLeavesTheMinutesFlushRunning)
{
    auto form = makeForm();
    QTimer &timer2 = form->timer2();
    timer2.setTimerType(Qt::PreciseTimer); // a coarse minute rounds to whole seconds
    action(*form, "Connect1")->trigger();
    ASSERT_TRUE(timer2.isActive());
    const int first = timer2.remainingTime();
    QTest::qSleep(50);
    action(*form, "Connect1")->trigger();
    ASSERT_TRUE(timer2.isActive());
    EXPECT_EQ(child<QPushButton>(*form, "bt_connect")->text(), QStringLiteral("DISCONNECT"));
    // At least 50 ms of the minute are gone; a restarted minute would be whole again.
    EXPECT_LE(timer2.remainingTime(), first - 40);
    EXPECT_EQ(ports[1]->calls.count(QStringLiteral("open")), 2); // reopened all the same
}

TEST_F(TForm1Test, StatusBarClickOpensTheWebPageAndSaveAsKeepsTheBareName)
{
    auto form = makeForm();
    form->show();
    QTest::mouseClick(child<QStatusBar>(*form, "StatusBar1"), Qt::LeftButton);
    QTest::mouseClick(child<QLabel>(*form, "StatusBar1Text"), Qt::LeftButton); // on the text
    ASSERT_EQ(openedUrls.size(), 2);
    EXPECT_EQ(openedUrls[0].toString(), TForm1::WebPage);

    QDir(dir.path()).mkdir("elsewhere");
    saveChoice = dir.path("elsewhere/club.txt");
    action(*form, "SaveRFIDlist1")->trigger();
    EXPECT_EQ(savePresets, QStringList {"rfid_tags.txt"});
    EXPECT_EQ(form->state().tagFileName, QStringLiteral("club.txt"));
    EXPECT_TRUE(dir.exists("club.txt"));
    EXPECT_FALSE(dir.exists("elsewhere/club.txt"));
    EXPECT_TRUE(dir.read("velmora.ini").contains("rfid_tags_list=club.txt"));
}

TEST_F(TForm1Test, StartUpRestoresJournaledPassagesBeforeSettingTheHourFileAside)
{
    dir.write("20210303_140000.txt", "1\tflushed\r\n");
    dir.write("velmora-journal.txt", "20210303_140000.txt\t2\tjournaled only\n");
    auto form = makeForm();
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
    EXPECT_FALSE(dir.exists("20210303_140000.txt"));
    EXPECT_EQ(dir.read("20210303_140000_001.txt"),
              QByteArray("1\tflushed\r\n2\tjournaled only\r\n"));
    EXPECT_EQ(dir.read("velmora-journal.txt"), QByteArray());
}

TEST_F(TForm1Test, ATagListThatFailedToLoadIsNeverOverwrittenAndTheOperatorIsTold)
{
    const QByteArray broken = "0001-0000000042=Anna\r\n0001-00000000x2=typo\r\n";
    dir.write("rfid_tags.txt", broken);
    auto form = makeForm();
    ASSERT_EQ(errors.messages.size(), 1); // the load error
    form->sg_tagsSetEditText(1, 1, QStringLiteral("A"));
    form->sg_tagsSetEditText(1, 1, QStringLiteral("An"));
    EXPECT_EQ(errors.messages.size(), 2); // told once, not at every keystroke
    form.reset();
    EXPECT_EQ(dir.read("rfid_tags.txt"), broken);
    ASSERT_EQ(errors.messages.size(), 3); // and again at shutdown
    EXPECT_TRUE(errors.messages[2].contains(QStringLiteral("failed to load and is kept as it is")));
}

namespace {

// A crash left the journal behind, and at the next start the restore cannot write the hourly
// file it names. Each case is one way that happens.
struct RestoreFault
{
    const char *name;
    // Makes the journaled file unwritable; returns what undoes it (run once the start is over,
    // or at its end for a limit that lasts only while the window starts).
    std::function<void(TempDir &)> cause;
    std::function<void(TempDir &)> cure;
    bool onlyWhileStarting; // the cause is lifted as soon as the window is up
    // A second journaled file that can be written: it is restored at once.
    bool anotherFileRestores;
};

void PrintTo(const RestoreFault &c, std::ostream *os)
{
    *os << c.name;
}

class RestoreFaultTest : public TForm1Test, public ::testing::WithParamInterface<RestoreFault>
{
};

const char *const Unwritable = "20210303_130000.txt"; // the crashed run was still on 13 o'clock
const char *const Writable = "20210303_120000.txt";

} // namespace

TEST_P(RestoreFaultTest, TagListSetAsideAndJournaledPassageAllSurvive)
{
    const RestoreFault &c = GetParam();
    dir.write("rfid_tags.txt", "0000-0000000042=Anna\r\n0000-0000000043=Bert\r\n");
    dir.write("20210303_140000.txt", "1\tearlier run of this hour\r\n");
    QByteArray journal = QByteArray(Unwritable) + "\t7\tjournaled\n";
    if (c.anotherFileRestores)
        journal = QByteArray(Writable) + "\t5\tnoon\n" + journal;
    dir.write("velmora-journal.txt", journal);
    c.cause(dir);

    std::unique_ptr<TForm1> form;
    if (c.onlyWhileStarting) {
        // The file size limit stands in for a full disk: every write past it fails.
        const FileSizeLimit full(64);
        form = makeForm();
    } else {
        form = makeForm();
    }
    // The restore's failure is shown, and only it.
    ASSERT_EQ(errors.messages.size(), 1) << errors.messages.join('\n').toStdString();
    EXPECT_TRUE(errors.messages[0].contains(dir.path(Unwritable)))
        << errors.messages[0].toStdString();
    // The steps after it ran: the tag list is loaded, the hour's earlier file is set aside.
    EXPECT_EQ(form->state().tagCount, 2);
    EXPECT_EQ(cell(*form, "sg_tags", 1, 1), QStringLiteral("Anna"));
    EXPECT_EQ(dir.read("20210303_140000_001.txt"), QByteArray("1\tearlier run of this hour\r\n"));
    if (c.anotherFileRestores) {
        EXPECT_EQ(dir.read(Writable), QByteArray("5\tnoon\r\n"));
    }

    // A run with a flush in the middle and one at the close.
    connectAll(*form);
    passage(*form, 1, 42);
    form->Timer2Timer();
    form->journal().waitUntilWritten();
    form->Timer1Timer();
    passage(*form, 2, 43);
    form->close();
    form.reset();
    ASSERT_EQ(errors.messages.size(), 1) << errors.messages.join('\n').toStdString();
    const QByteArray hour = dir.read("20210303_140000.txt");
    EXPECT_EQ(hour.count("\r\n"), 2) << hour.constData();
    EXPECT_TRUE(hour.contains("\t0000-0000000042\tAnna\r\n")) << hour.constData();
    EXPECT_EQ(dir.read("20210303_140000_001.txt"), QByteArray("1\tearlier run of this hour\r\n"));
    EXPECT_EQ(dir.read("rfid_tags.txt"),
              QByteArray("0000-0000000042=Anna\r\n0000-0000000043=Bert\r\n"));
    // The flushes took their own lines from the journal, not the one still to be restored.
    EXPECT_EQ(dir.read("velmora-journal.txt"), QByteArray(Unwritable) + "\t7\tjournaled\n");

    // The cause gone, the next start restores it, once.
    c.cure(dir);
    form = makeForm();
    EXPECT_EQ(errors.messages.size(), 1) << errors.messages.join('\n').toStdString();
    EXPECT_TRUE(dir.read(Unwritable).endsWith("7\tjournaled\r\n"))
        << dir.read(Unwritable).constData();
    EXPECT_EQ(dir.read(Unwritable).count("7\tjournaled"), 1);
    if (c.anotherFileRestores) {
        EXPECT_EQ(dir.read(Writable), QByteArray("5\tnoon\r\n"));
    }
    EXPECT_EQ(dir.read("velmora-journal.txt"), QByteArray());
    EXPECT_EQ(form->state().tagCount, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, RestoreFaultTest,
    ::testing::Values(
        RestoreFault {"FolderInTheFilesPlace", [](TempDir &d) { QDir(d.path()).mkdir(Unwritable); },
                      [](TempDir &d) { QDir(d.path()).rmdir(Unwritable); }, false, false},
        // The file is there, larger than the room left: the restore's new copy does not fit.
        RestoreFault {"DiskFull",
                      [](TempDir &d) { d.write(Unwritable, QByteArray(100, 'x') + "\r\n"); },
                      [](TempDir &) {}, true, false},
        RestoreFault {"OneOfTwoFilesCannotBeWritten",
                      [](TempDir &d) { QDir(d.path()).mkdir(Unwritable); },
                      [](TempDir &d) { QDir(d.path()).rmdir(Unwritable); }, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The grid holds the edit already; whichever cell of a row changed, the table takes the row's
// name cell and the key stays as loaded.
TEST_F(TForm1Test, AnEditOfTheKeyColumnStoresTheNameCellAndLeavesTheKey)
{
    dir.write("rfid_tags.txt", "0001-0000000042=Anna\r\n0002-0000000007=Bob\r\n");
    auto form = makeForm();
    auto *grid = child<QTableWidget>(*form, "sg_tags");
    grid->item(0, 0)->setText(QStringLiteral("9999-9999999999"));
    grid->item(0, 1)->setText(QStringLiteral("Ann"));
    form->sg_tagsSetEditText(0, 1, QStringLiteral("9999-9999999999"));
    EXPECT_EQ(form->state().tags[1].tagText, QStringLiteral("0001-0000000042"));
    EXPECT_EQ(form->state().tags[1].tagName, QStringLiteral("Ann"));
    EXPECT_EQ(dir.read("rfid_tags.txt"),
              QByteArray("0001-0000000042=Ann\r\n0002-0000000007=Bob\r\n"));
}

namespace {

// The event loop was held up past the time-out while a reader went on sending: its frames wait
// unread when the tick comes.
struct HeldUpTick
{
    const char *name;
    qint64 waitingTag; // the tag of the frame waiting unread; 0: nothing waits
    bool readBeforeTheTick; // an ordinary receive event reads it before the tick comes
    // Slot, duration and tag of every passage once the slot has gone quiet: "3 600 ..."
    QStringList passages;
};

void PrintTo(const HeldUpTick &c, std::ostream *os)
{
    *os << c.name;
}

class HeldUpTickTest : public TForm1Test, public ::testing::WithParamInterface<HeldUpTick>
{
};

} // namespace

TEST_P(HeldUpTickTest, FramesWaitingUnreadCountBeforeATagIsJudgedGone)
{
    const HeldUpTick &c = GetParam();
    auto form = makeForm();
    connectAll(*form);
    ports[3]->receive(Frame(4886718345));
    clock.advanceMs(300);
    if (c.waitingTag != 0 && c.readBeforeTheTick)
        ports[3]->receive(Frame(c.waitingTag));
    else if (c.waitingTag != 0)
        ports[3]->unannounced = Frame(c.waitingTag);
    form->Timer1Timer();
    clock.advanceMs(300);
    form->Timer1Timer();

    QStringList passages;
    for (const QString &line : form->state().passageLog) {
        const QStringList f = line.split(QLatin1Char('\t'));
        passages << QStringList {f.value(3), f.value(4), f.value(5)}.join(QLatin1Char(' '));
    }
    EXPECT_EQ(passages, c.passages);
    EXPECT_EQ(child<QLabel>(*form, "lb_c3")->text(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Waiting, HeldUpTickTest,
    ::testing::Values(
        HeldUpTick {"NothingClosesThePresenceAtTheTimeOut", 0, false, {"3 300 0018-0054880137"}},
        HeldUpTick {"TheSameTagKeepsItsPresenceAndGetsOnePassage",
                    4886718345,
                    false,
                    {"3 600 0018-0054880137"}},
        // The first tag had timed out before the other's frame was read: it keeps its passage.
        HeldUpTick {"AnotherTagFollowsThePassageOfTheFirst",
                    7,
                    false,
                    {"3 300 0018-0054880137", "3 300 0000-0000000007"}},
        HeldUpTick {"AnotherTagReadByAReceiveEventFollowsThePassageOfTheFirst",
                    7,
                    true,
                    {"3 300 0018-0054880137", "3 300 0000-0000000007"}}),
    [](const auto &info) { return std::string(info.param.name); });
