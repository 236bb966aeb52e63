/*
 * Saves a set of command bars to the registry twice, puts an entry of another type beside them,
 * then loads into a new set and compares field by field. The writing set's block ends before the
 * load, so what is compared can come only from the store and not from the objects that filled it.
 */
#include "platform/office/commandbarstore.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tests/support/testsupport.h"

using namespace lexaro;
using namespace lexaro::office;

namespace {

TEST(CommandBarStore, PersistentBarsComeBackAsTheyWere) {
    test::ScopedRegistry registry;
    {
        CommandBarSet bars;
        auto kept = bars.add("Lexaro", msoBarFloating, false);
        kept->visible = false;
        auto button = bars.addControl(*kept, msoControlButton);
        button->tag = "Lexaro";
        button->caption = "&Lexaro, with\ttab";
        button->style = msoButtonCaption;
        auto untagged = bars.addControl(*kept, msoControlButton);  // empty tag and caption
        untagged->visible = false;
        bars.add("Scratch", msoBarTop, true);  // temporary: never stored
        auto gone = bars.add("Gone", msoBarTop, false);
        // The first save puts "Gone" into the store; the second, made after its removal, has to
        // take that entry out again, or the load below would give two bars.
        SaveCommandBars(bars);
        bars.remove(*gone);
        SaveCommandBars(bars);
        bars.disconnectAll();
    }
    {
        // An entry of another type is skipped, not fatal.
        reg::Registry r;
        r.setRoot(reg::Root::CurrentUser);
        ASSERT_TRUE(r.openKey(kCommandBarsKey, false));
        r.writeString("Broken", "not a bar");
    }
    CommandBarSet bars;
    LoadCommandBars(bars);
    // Of four names only "Lexaro" comes back: "Scratch" is temporary, "Gone" was removed, "Broken"
    // holds a string.
    ASSERT_EQ(bars.bars().size(), 1u);
    const auto bar = bars.find("lexaro");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->position, msoBarFloating);
    EXPECT_FALSE(bar->visible);
    EXPECT_FALSE(bar->temporary);
    ASSERT_EQ(bar->controls.size(), 2u);
    EXPECT_EQ(bar->controls[0]->tag, "Lexaro");
    EXPECT_EQ(bar->controls[0]->caption, "&Lexaro, with\ttab");
    EXPECT_EQ(bar->controls[0]->style, msoButtonCaption);
    EXPECT_TRUE(bar->controls[0]->visible);
    EXPECT_EQ(bar->controls[1]->tag, "");
    EXPECT_FALSE(bar->controls[1]->visible);
    // Each loaded button can raise events again.
    EXPECT_TRUE(bar->controls[0]->clicks);
}

}  // namespace
