// The broker link as the window holds it, against a real broker that refuses its password.
#include "TestBroker.h"
#include "support/RecordingDisplay.h"
#include "support/TempDir.h"
#include "core/SystemClock.h"
#include "ui/StationLink.h"

#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

struct NoSink final : PassageSink
{
    void passageRecorded(const QString &) noexcept override {}
};

TEST(StationLinkAgainstBroker, AWrongPasswordIsToldOnceClearlyAndNeverShown)
{
    TempDir dir;
    TestBroker broker(dir.path("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().constData();

    SystemClock clock;
    AppState state;
    state.counterFrequency = clock.frequency();
    RecordingDisplay display;
    NoSink journal;
    StationLink link(state, clock, display, journal);
    QStringList toolTips;
    link.showBrokerState = [&](const QString &text) { toolTips << text; };
    const QString secret = QStringLiteral("Secret-Wrong-9f1c");
    link.start("[mqtt]\nhost=127.0.0.1\nport=" + QByteArray::number(broker.port())
                   + "\nuser=station\npassword=" + secret.toUtf8() + "\nstation=s\n",
               0, dir.path("velmora-journal.txt"));
    // The first refusal, and a retry ten seconds on: still one line.
    const QDeadlineTimer deadline(14000);
    while (!deadline.hasExpired()) {
        link.tick();
        QThread::msleep(250);
    }
    const QStringList broken = display.log.filter(QStringLiteral("Broker:"));
    ASSERT_EQ(broken.size(), 1) << qPrintable(display.log.join('\n'));
    EXPECT_TRUE(broken[0].contains(QStringLiteral("refused")));
    EXPECT_TRUE(broken[0].contains(QStringLiteral("not authori"), Qt::CaseInsensitive))
        << qPrintable(broken[0]);
    EXPECT_FALSE(toolTips.isEmpty());
    for (const QString &text : display.log + toolTips)
        EXPECT_FALSE(text.contains(secret)) << qPrintable(text);
    EXPECT_FALSE(link.publisher()->state().connected);
}

} // namespace
