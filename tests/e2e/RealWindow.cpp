// SPDX-License-Identifier: Apache-2.0
#include "RealWindow.h"

#include "ui/ProgramServices.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace velmora::test {

namespace {

// The real serial port with every receive event noted on the way to the window.
class ObservedPort final : public SerialPort
{
public:
    // Puts itself between the real port and the window: the real port's callbacks lead here, and
    // the window sets its own on this object. The log is held by reference and has to outlive the
    // port.
    ObservedPort(std::unique_ptr<SerialPort> real, std::vector<ReceiveEvent> &log)
        : m_real(std::move(real))
    {
        m_real->onRxChar = [this, &log](int count) {
            // Noted before the window is told, so the time does not include the window's own
            // handling of the event.
            log.push_back({MonotonicMs(), count});
            if (onRxChar)
                onRxChar(count);
        };
        m_real->onLost = [this](const QString &reason) {
            if (onLost)
                onLost(reason);
        };
    }

    // The rest passes straight through. Reads are not recorded, so the log shows how many bytes
    // each event announced and not what the window took.
    QString port() const override { return m_real->port(); }
    void setPort(const QString &name) override { m_real->setPort(name); }
    SerialSettings settings() const override { return m_real->settings(); }
    void setSettings(const SerialSettings &s) override { m_real->setSettings(s); }
    bool isOpen() const override { return m_real->isOpen(); }
    void open() override { m_real->open(); }
    void close() override { m_real->close(); }
    void write(const QByteArray &bytes) override { m_real->write(bytes); }
    qint64 read(char *data, qint64 maxSize) override { return m_real->read(data, maxSize); }
    qint64 bytesAvailable() const override { return m_real->bytesAvailable(); }
    void receivePending() override { m_real->receivePending(); }
    QString devicePath() const override { return m_real->devicePath(); }

private:
    std::unique_ptr<SerialPort> m_real;
};

} // namespace

void RealWindow::TearDown()
{
    // The window first: it closes its ports before the terminals go away.
    form.reset();
    // Destroying the guard kills a simulator that is still running, for instance after a failed
    // assertion.
    simulator.reset();
}

// startSimulator() does not pass this file on by itself; the test names it with --scenario among
// the arguments.
void RealWindow::writeScenario(const QByteArray &text) const
{
    dir.write(QStringLiteral("scenario.txt"), text);
}

// Returns once the truth file has its first line, when velmora.ini already names the terminals, so
// openWindow() comes after it. A failed ASSERT leaves just this method, which is why tests call it
// inside ASSERT_NO_FATAL_FAILURE.
void RealWindow::startSimulator(const QStringList &arguments)
{
    simulator = std::make_unique<ChildProcess>(
        QStringLiteral(VELMORA_READER_SIM),
        arguments
            + QStringList {"--devices", dir.path("velmora.ini"), "--truth", dir.path("truth.tsv")},
        dir.path(), QStringLiteral("simulator"));
    ASSERT_TRUE(simulator->start());
    // The truth file is opened after the devices section is written.
    ASSERT_TRUE(
        waitFor([this] { return dir.read(QStringLiteral("truth.tsv")).contains('\n'); }, 30000))
        << simulator->errors().constData();
}

void RealWindow::openWindow()
{
    FormServices s = ProgramServices(clock, dir.path(QStringLiteral("velmora.ini")));
    s.reporter = &errors;
    // The capture copies the real factory before the assignment replaces it; a reference to
    // s.makePort would make the new factory call itself.
    s.makePort = [this, real = s.makePort](int slot, const PortMap &map) {
        return std::make_unique<ObservedPort>(real(slot, map),
                                              receives.at(static_cast<size_t>(slot)));
    };
    s.chooseOpenFile = [](QWidget *) {
        ADD_FAILURE() << "an open dialog was shown";
        return QString();
    };
    s.chooseSaveFile = [](QWidget *, const QString &) {
        ADD_FAILURE() << "a save dialog was shown";
        return QString();
    };
    s.showComSetup = [](QWidget *, SerialPort &, const PortMap &) {
        ADD_FAILURE() << "the port settings dialog was shown";
    };
    s.openUrl = [](const QUrl &) {};
    form = std::make_unique<TForm1>(std::move(s));
    form->show();
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
}

void RealWindow::clickConnect()
{
    auto *button = form->findChild<QPushButton *>(QStringLiteral("bt_connect"));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(form->state().connected);
    // Slots count from 1. A port that failed to open is reported here with its tool tip, rather
    // than much later as missing passages.
    for (int n = 1; n <= AppState::SlotCount; ++n) {
        ASSERT_EQ(form->state().readers[n].status, SlotOpen)
            << "slot " << n << ": "
            << form->findChild<QLabel *>(QStringLiteral("lb_c%1").arg(n))->toolTip().toStdString();
    }
}

void RealWindow::triggerAction(const char *name)
{
    auto *action = form->findChild<QAction *>(QString::fromLatin1(name));
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
}

// The condition is asked at the start, about every 20 ms and once more at the end, so it must bear
// repeated calls, even when it has effects such as sending a frame.
bool RealWindow::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    // A real event loop, as the program runs in: QTest::qWaitFor sleeps between its rounds of
    // events, which would delay the reader events the durations are measured from.
    if (done())
        return true;
    QEventLoop loop;
    QDeadlineTimer deadline(timeoutMs);
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // The deadline is noticed at a poll, so a wait may run over by about one interval.
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    poll.start();
    loop.exec();
    // Asked afresh, so a condition met just as the time ran out still counts, and one that has
    // turned false again does not.
    return done();
}

// Both parts are needed: the simulator may exit while the last tag is still held as present, until
// its time-out has passed.
bool RealWindow::scenarioPlayedOut() const
{
    return !simulator->running()
        && std::none_of(std::begin(form->state().readers), std::end(form->state().readers),
                        [](const Trfid &r) { return r.tagId != 0; });
}

bool RealWindow::presenceOpen(int slot) const
{
    return form->state().readers[slot].tagId != 0;
}

QString RealWindow::slotText(int slot) const
{
    return form->findChild<QLabel *>(QStringLiteral("lb_c%1").arg(slot))->text();
}

QColor RealWindow::slotColour(int slot) const
{
    return form->findChild<QLabel *>(QStringLiteral("lb_c%1").arg(slot))
        ->palette()
        .color(QPalette::Window);
}

QString RealWindow::slotToolTip(int slot) const
{
    return form->findChild<QLabel *>(QStringLiteral("lb_c%1").arg(slot))->toolTip();
}

// An empty memo gives a list with one empty string, not an empty list.
QStringList RealWindow::screenLog() const
{
    return form->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))
        ->toPlainText()
        .split(QLatin1Char('\n'));
}

std::vector<TruthPassage> RealWindow::truth() const
{
    QString error;
    auto rows = ReadTruth(dir.path(QStringLiteral("truth.tsv")), &error);
    // The rows are returned even after a failure here, because ASSERT cannot be used in a method
    // that returns a value.
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return rows;
}

std::vector<LoggedPassage> RealWindow::logged() const
{
    std::vector<LoggedPassage> all;
    for (const QString &name : PassageFiles(dir.path())) {
        // Fresh for each file, so that one file's message is not reported again for the next.
        QString error;
        auto lines = ReadPassageFile(dir.path(name), &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        all.insert(all.end(), lines.begin(), lines.end());
    }
    return all;
}

// Matches each expected passage to its log line in three steps: the port events around it tell
// whether its frames arrived singly, that decides how strictly a line must match, and the line
// found is then held to the duration limits. Lines left over on the checked slots fail at the end.
// A passage with no frame sent matches nothing and so fails; callers leave such rows out.
RealWindow::Figures RealWindow::checkEachLoggedOnce(const std::vector<TruthPassage> &expected,
                                                    const std::vector<LoggedPassage> &lines) const
{
    // The window may be gone by the time of the check; the time-out is then the one for a delay
    // setting of 0.
    const DurationCheck duration {PresenceTimeoutMs(form ? form->state().maxDelayMs : 0)};
    Figures figures;
    QSet<int> slotsChecked;
    std::vector<bool> used(lines.size(), false);
    for (const TruthPassage &t : expected) {
        slotsChecked.insert(t.slot);
        // Its receive events: handled after they were sent, long before the slot's next passage.
        std::vector<ReceiveEvent> events;
        for (const ReceiveEvent &r : receives.at(static_cast<size_t>(t.slot))) {
            // With a last frame at 5000 ms, events up to 5250 count; a scenario with pauses of 450
            // ms starts the next passage at 5450.
            if (r.monoMs >= t.firstMono && r.monoMs <= t.lastMono + 250)
                events.push_back(r);
        }
        // Three frames arriving as one single and one double give two events, not three, and so
        // are not one by one. The first frame may then have been decoded late or not at all, so a
        // line may begin anywhere within the passage.
        const bool oneByOne = static_cast<int>(events.size()) == t.sent
            && std::all_of(events.begin(), events.end(), [](const ReceiveEvent &r) {
                                  return r.count == FrameReceiver::FrameSize;
                              });
        std::vector<size_t> found;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (oneByOne ? IsLogOf(lines[i], t) : IsPartOf(lines[i], t))
                found.push_back(i);
        }
        if (found.size() != 1) {
            QStringList near;
            for (const LoggedPassage &p : lines) {
                if (IsPartOf(p, t))
                    near << p.line;
            }
            ADD_FAILURE() << "logged " << found.size() << " times: " << Describe(t).toStdString()
                          << "\nlines within it: "
                          << near.join(QStringLiteral(" | ")).toStdString();
            // Neither of two matching lines is marked as used here, so unless another passage
            // claims them the last loop reports them too.
            continue;
        }
        const LoggedPassage &p = lines[found[0]];
        used[found[0]] = true;
        ++figures.checked;
        const double e = duration.excess(p, t);
        figures.minExcess = std::min(figures.minExcess, e);
        figures.maxExcess = std::max(figures.maxExcess, e);
        if (oneByOne) {
            EXPECT_TRUE(duration.holds(p, t))
                << "duration " << p.durationMs << " ms is dwell + time-out + " << e
                << " ms, first frame stamped " << DurationCheck::firstFrameLateMs(p, t)
                << " ms late: " << Describe(t).toStdString();
            figures.maxFirstFrameLate
                = std::max(figures.maxFirstFrameLate, DurationCheck::firstFrameLateMs(p, t));
            continue;
        }
        ++figures.merged;
        QStringList counts;
        double first = -1, last = -1;
        for (const ReceiveEvent &r : events) {
            counts << QString::number(r.count);
            // Only an event of exactly one frame is taken as a sighting of the tag; the span from
            // the first to the last of these is the least the duration must cover.
            if (r.count == FrameReceiver::FrameSize) {
                first = first < 0 ? r.monoMs : first;
                last = r.monoMs;
            }
        }
        const double decodedSpan = first < 0 ? 0 : last - first;
        // Single frames at 1000 and 1400 ms with a time-out of 210 ask for more than 609 ms. With
        // one such event or none the span is 0, and more than 209 ms is asked. The 1 allows for
        // rounding to whole milliseconds.
        EXPECT_GT(static_cast<double>(p.durationMs), decodedSpan + duration.timeoutMs - 1)
            << "receive events of " << counts.join(' ').toStdString()
            << " bytes: " << p.line.toStdString() << " for " << Describe(t).toStdString();
        // Late or lost first frames only shorten a duration, so the upper limit stays the one that
        // holds() uses.
        EXPECT_LE(e, DurationCheck::TickMs + LatenessBoundMs)
            << "receive events of " << counts.join(' ').toStdString()
            << " bytes: " << p.line.toStdString() << " for " << Describe(t).toStdString();
        std::printf("[ merged   ] receive events of %s bytes: %s for %s\n",
                    qPrintable(counts.join(' ')), qPrintable(p.line), qPrintable(Describe(t)));
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        // Slots without an expected passage are passed over, so a reader fed with noise may log
        // lines that no truth row explains.
        if (!used[i] && slotsChecked.contains(lines[i].slot))
            ADD_FAILURE() << "no such passage was sent: " << lines[i].line.toStdString();
    }
    return figures;
}

} // namespace velmora::test
