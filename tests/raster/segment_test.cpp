// The segment drawer: a one-pixel line clipped to the view.
#include <gtest/gtest.h>

#include "raster/fillers.h"
#include "raster_test_frame.h"

namespace {

using raster_test::GuardedFrame;

class Segment : public ::testing::Test {
protected:
    // The view is left, right, top, bottom, with right and bottom exclusive: columns 0 to 319 and
    // rows 20 to 219 may be drawn.
    void SetUp() override { raster::set_fill_view(raster_test::INTRO_VIEW); }
};

TEST_F(Segment, LineAcrossTheViewIsCutAtItsEdges) {
    GuardedFrame f;
    raster::draw_line_segment(-50.0f, 100.5f, 400.0f, 100.5f, f.frame());
    for (int x = 0; x < 320; ++x) EXPECT_EQ(f.at(x, 100), raster::SEGMENT_COLOUR) << x;
    // The loop proves that the row is filled; this count over the whole frame proves that nothing
    // else was written.
    EXPECT_EQ(f.changed(0), 320);

    GuardedFrame g;
    raster::draw_line_segment(10.5f, -30.0f, 10.5f, 500.0f, g.frame());
    for (int y = 20; y < 220; ++y) EXPECT_EQ(g.at(10, y), raster::SEGMENT_COLOUR) << y;
    EXPECT_EQ(g.changed(0), 200);
}

TEST_F(Segment, DiagonalIsConnectedAndEndsOnItsEndPixels) {
    GuardedFrame f;
    raster::draw_line_segment(20.2f, 30.7f, 120.9f, 80.1f, f.frame());
    EXPECT_EQ(f.at(20, 30), raster::SEGMENT_COLOUR);
    EXPECT_EQ(f.at(120, 80), raster::SEGMENT_COLOUR);
    // Columns 20 to 120 are 101 pixels, rows 30 to 80 only 51, so x is the longer axis.
    EXPECT_EQ(f.changed(0), 101);  // one pixel per column of the longer axis
}

TEST_F(Segment, LineOutsideTheViewDrawsNothing) {
    GuardedFrame f;
    // The first line stays above row 20 although it spans every column; the second starts right of
    // column 319.
    raster::draw_line_segment(-10.0f, 10.0f, 400.0f, 19.0f, f.frame());
    raster::draw_line_segment(330.0f, 30.0f, 400.0f, 200.0f, f.frame());
    EXPECT_EQ(f.changed(0), 0);
}

TEST_F(Segment, NothingIsWrittenOutsideTheViewWhateverTheFloats) {
    raster_test::WildFloats wild(3);
    GuardedFrame f;
    for (int i = 0; i < 3000; ++i) {
        raster::draw_line_segment(wild.next(-500, 800), wild.next(-500, 800), wild.next(-500, 800),
                                  wild.next(-500, 800), f.frame());
    }
    // The guards catch writes before or after the frame, the next check those in rows 0 to 19 and
    // 220 to 239. The last one keeps the test from passing because nothing was drawn.
    EXPECT_TRUE(f.guards_intact());
    EXPECT_EQ(f.changed_outside(0, 0, 320, 20, 220), 0);
    EXPECT_GT(f.changed(0), 0);
}

}  // namespace
