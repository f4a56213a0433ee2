// SPDX-License-Identifier: Apache-2.0
// Any tag list file either loads or fails cleanly; a load that fails changes nothing, and what a
// successful load saves loads back to the same entries.
#include "core/Errors.h"
#include "support/RecordingDisplay.h"
#include "tags/TagList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tags.txt"));
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    AppState state;
    test::RecordingDisplay display;
    TagList tags(state, display);
    state.tagCount = 1;
    state.tags[1].tagText = QStringLiteral("keep");
    try {
        tags.ReadTAGFile(path);
    } catch (const VelmoraError &) {
        if (state.tagCount != 1 || state.tags[1].tagText != QLatin1String("keep"))
            std::abort();
        return 0;
    }
    if (state.tagCount < 0 || state.tagCount > AppState::TagCapacity)
        std::abort();
    tags.SaveTAGFile(saved);
    AppState again;
    TagList reread(again, display);
    try {
        reread.ReadTAGFile(saved);
    } catch (const VelmoraError &) {
        // A key that read but is empty after trimming is dropped on save; anything else is a fault.
        std::abort();
    }
    // Entries with an empty key are left out of a save; the rest come back in order.
    int k = 1;
    for (int i = 1; i <= state.tagCount; ++i) {
        const TTag &t = state.tags[i];
        if (t.tagText.isEmpty())
            continue;
        const TTag &u = again.tags[k++];
        if (u.tagId != t.tagId || u.tagText != t.tagText || u.tagName != t.tagName)
            std::abort();
    }
    return 0;
}
