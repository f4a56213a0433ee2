// SPDX-License-Identifier: Apache-2.0
#include "core/AppState.h"
#include "reader-sim/RandomScenario.h"
#include "reader-sim/TagListFile.h"
#include "support/RecordingDisplay.h"
#include "support/TempDir.h"
#include "tags/TagList.h"

#include <gtest/gtest.h>

using namespace velmora;

// The demo's tag list must load in Velmora and name every tag the simulator sends.
TEST(TagListFile, LoadsInVelmoraAndNamesEveryTagOfThePool)
{
    test::TempDir dir;
    const sim::RandomScenario random(8, 5, 600);
    dir.write(QStringLiteral("tags.txt"), sim::TagListText(random.tagPool()));
    AppState state;
    test::RecordingDisplay display;
    TagList(state, display).ReadTAGFile(QStringLiteral("tags.txt"));
    // Fatal, because the loop below indexes the pool by tagCount: a larger count would read past
    // its end.
    ASSERT_EQ(state.tagCount, static_cast<int>(random.tagPool().size()));
    // state.tags is filled from 1 and the pool counts from 0, so tags[1] is compared with
    // tagPool()[0].
    for (int k = 1; k <= state.tagCount; ++k) {
        EXPECT_EQ(state.tags[k].tagId, random.tagPool()[static_cast<size_t>(k - 1)]);
        EXPECT_FALSE(state.tags[k].tagName.isEmpty());
    }
    // The loop accepts whatever name is not empty; this pins one to its exact text.
    EXPECT_EQ(state.tags[1].tagName, QStringLiteral("Anna"));
}
