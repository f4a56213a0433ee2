// SPDX-License-Identifier: Apache-2.0
#include "PassageDetector.h"

#include "core/DateTimeText.h"
#include "core/ElapsedTime.h"

namespace velmora {

namespace {

// Readers and tags keep the same running figures.
template<typename Statistics> void AddPassage(Statistics &s, qint64 durationMs)
{
    s.passCount += 1;
    s.passTimeMs += durationMs;
    s.passCount2 += 1;
    s.passTimeMs2 += durationMs;
}

} // namespace

PassageDetector::PassageDetector(AppState &state, const Clock &clock, Display &display)
    : m_state(state)
    , m_clock(clock)
    , m_display(display)
{
}

void PassageDetector::closeTimedOut(const std::function<void(int slot)> &receivePending)
{
    showClock();
    const qint64 now = m_clock.counter();
    for (int i = 1; i <= AppState::SlotCount; ++i) {
        if (timedOut(i, now) && !stillPresentAfterReading(i, receivePending))
            closePresence(i, now);
    }
}

bool PassageDetector::closeIfTimedOut(int slot, qint64 now)
{
    if (!timedOut(slot, now))
        return false;
    closePresence(slot, now);
    return true;
}

bool PassageDetector::timedOut(int slot, qint64 now) const
{
    // Once the window has closed the passage list is gone; a slot whose port would not close
    // must not record into it.
    if (m_state.passageLogReleased)
        return false;
    const Trfid &r = m_state.readers[slot];
    if (!r.timesOut() || r.tagId == 0)
        return false;
    // Kept in 64 bits: a 32-bit idle time would wrap after 24 days and never close. The
    // time-out as configured: 0 closes at the first tick after the last frame, less at every one.
    return ElapsedMs(now, r.lastSeenCounter, m_state.counterFrequency) > m_state.maxDelayMs;
}

// A held-up event loop may come to the tick before it reads what the reader sent meanwhile.
// Frames of the same tag waiting unread keep its presence. A frame of another tag has the
// receiver close this presence first, as any receive event does.
bool PassageDetector::stillPresentAfterReading(int i,
                                               const std::function<void(int slot)> &receivePending)
{
    if (!receivePending)
        return false;
    const Trfid &r = m_state.readers[i];
    const qint64 tagId = r.tagId;
    const qint64 lastSeen = r.lastSeenCounter;
    receivePending(i);
    if (!r.timesOut())
        return true; // the slot was closed meanwhile; its presence waits for the next opening
    if (r.tagId == tagId)
        return r.lastSeenCounter != lastSeen && !timedOut(i, m_clock.counter());
    return true;
}

// The label shows whole seconds: 99 ticks in 100 would build the same text again.
void PassageDetector::showClock()
{
    const QDateTime wall = m_clock.now();
    const qint64 ms = wall.toMSecsSinceEpoch();
    const qint64 second = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    const int offset = wall.offsetFromUtc();
    if (second == m_shownSecond && offset == m_shownOffset)
        return;
    m_shownSecond = second;
    m_shownOffset = offset;
    m_display.showClock(FormatTime(wall));
}

QString PassageDetector::PassageLine(const AppState &state, int slot, qint64 durationMs)
{
    const Trfid &r = state.readers[slot];
    QString line = QString::number(state.passageCounter) + QLatin1Char('\t')
        + FormatDate(r.firstSeenTime) + QLatin1Char('\t') + FormatTimeMs(r.firstSeenTime)
        + QLatin1Char('\t') + QString::number(slot) + QLatin1Char('\t')
        + QString::number(durationMs) + QLatin1Char('\t') + r.tagText;
    for (int k = 1; k <= state.tagCount; ++k) {
        if (state.tags[k].tagText == r.tagText)
            line += QLatin1Char('\t') + state.tags[k].tagName;
    }
    return line;
}

QString PassageDetector::ScreenLine(const Trfid &r, int slot, qint64 durationMs)
{
    return FormatTime(r.firstSeenTime) + QLatin1Char(' ')
        + (QStringLiteral("   ") + QString::number(slot)).right(3) + QLatin1Char(' ')
        + (QStringLiteral("     ") + QString::number(durationMs)).right(5) + QStringLiteral("  ")
        + r.tagText;
}

void PassageDetector::closePresence(int i, qint64 now)
{
    Trfid &r = m_state.readers[i];
    // A lost device's label shows its error, which outlasts the presence.
    if (r.status == SlotOpen)
        m_display.showTagGone(i);
    const qint64 d = ElapsedMs(now, r.firstSeenCounter, m_state.counterFrequency);
    recordPassage(i, d);
    AddPassage(r, d);
    m_display.showReaderStatistics(i, r.passCount, r.passTimeMs);
    countTagPassage(r, d);

    r.firstSeenTime = QDateTime();
    r.firstSeenCounter = 0;
    r.tagId = 0;
    r.tagText.clear();
}

// The numbered line goes to the passage list and the journal, the short one to the screen.
void PassageDetector::recordPassage(int slot, qint64 durationMs)
{
    ++m_state.passageCounter;
    const QString line = PassageLine(m_state, slot, durationMs);
    m_state.passageLog.append(line);
    m_state.logDirty = true;
    if (m_sink)
        m_sink->passageRecorded(line);

    m_display.appendPassageLine(ScreenLine(m_state.readers[slot], slot, durationMs));
}

// Every table entry of the tag counts the passage; an unknown tag gets a new entry.
void PassageDetector::countTagPassage(const Trfid &r, qint64 durationMs)
{
    bool matched = false;
    for (int k = 1; k <= m_state.tagCount; ++k) {
        TTag &t = m_state.tags[k];
        if (t.tagId != r.tagId)
            continue;
        matched = true;
        AddPassage(t, durationMs);
        m_display.showTagStatistics(k, t);
    }
    // A full table takes no new entry; the passage itself is recorded all the same.
    if (matched || m_state.tagCount >= AppState::TagCapacity)
        return;
    const int k = ++m_state.tagCount;
    TTag &t = m_state.tags[k];
    t.tagId = r.tagId;
    t.idNumber = r.idNumber;
    t.idPrefix = r.idPrefix;
    t.tagText = r.tagText;
    t.passCount = t.passTimeMs = t.passCount2 = t.passTimeMs2 = 0;
    AddPassage(t, durationMs);
    m_display.showTagAdded(k, t);
}

} // namespace velmora
