// The host's fitting of a picture into a view for hardware with alignments and stretch
// limits: every view, every alignment and every limit gives a target and a source cut whose
// stretch the hardware takes, and the DirectDraw overlay is accepted for every view.
#include "plugin_fixture.h"

#include "picture_fixture.h"

#include <algorithm>
#include <string>

namespace {

// Whether the stretch from cut source pixels to out target pixels lies within the 16.16
// limits (0: none), exactly.
bool Within(int64_t out, int64_t cut, int64_t least, int64_t most)
{
    return (least <= 0 || out * 65536 >= cut * least) && (most <= 0 || out * 65536 <= cut * most);
}

TEST(HostAlign, EveryViewAlignmentAndLimitGivesAStretchWithinTheLimits)
{
    struct Limits {
        int32_t Least, Most;
    };
    const Limits limits[] = {{0x10000, 0x80000}, {0x10000, 0x40000}, {0x10000, 0x10000}, {0x8000, 0x10000},
                             {0x100, 0x1000000}, {0, 0}};
    const int32_t aligns[][2] = {{1, 1}, {2, 2}, {4, 4}, {2, 8}};
    const Rect sources[] = {{0, 0, 320, 240}, {0, 0, 176, 144}, {0, 0, 321, 239}};
    const int32_t screenW = 320, screenH = 240;
    int64_t empty = 0, checked = 0;
    for (const Limits& l : limits)
        for (const auto& a : aligns)
            for (const Rect& src : sources)
                for (int32_t w = 1; w <= screenW; ++w)
                    for (int32_t h = 1; h <= screenH; ++h) {
                        // At the origin, and at an odd place where it still fits.
                        const Rect view = (w + h) % 2 ? Rect{0, 0, w, h}
                                                      : Rect{std::min(33, screenW - w), std::min(51, screenH - h), w, h};
                        Rect target = view, source = src;
                        BlitFx fx = {};
                        AnyAlign(&target, &source, &fx, a[0], a[1], l.Least, l.Most);
                        ++checked;
                        if (target.Width <= 0 || target.Height <= 0) {
                            ++empty;
                            // Nothing is shown only where nothing aligned fits.
                            ASSERT_TRUE(w < a[0] || h < a[0] || w < 2 * a[1] || h < 2 * a[1])
                                << w << "x" << h << " align " << a[0] << "/" << a[1];
                            continue;
                        }
                        ASSERT_TRUE(target.X >= view.X && target.Y >= view.Y &&
                                    target.X + target.Width <= view.X + view.Width &&
                                    target.Y + target.Height <= view.Y + view.Height)
                            << w << "x" << h;
                        ASSERT_EQ(target.X % a[1], 0) << w << "x" << h;
                        ASSERT_EQ(target.Width % a[0], 0) << w << "x" << h;
                        ASSERT_TRUE(source.X >= 0 && source.Y >= 0 && source.Width >= 1 && source.Height >= 1 &&
                                    source.X + source.Width <= src.Width && source.Y + source.Height <= src.Height)
                            << w << "x" << h;
                        ASSERT_TRUE(Within(target.Width, source.Width, l.Least, l.Most) &&
                                    Within(target.Height, source.Height, l.Least, l.Most))
                            << w << "x" << h << " at " << view.X << "," << view.Y << " align " << a[0] << "/" << a[1]
                            << " limits " << l.Least << ".." << l.Most << ": " << source.Width << "x" << source.Height
                            << " -> " << target.Width << "x" << target.Height;
                    }
    EXPECT_LT(empty, checked / 20);
}

// The result of the last UpdateOverlay the emulated DirectDraw was given, or "" when none.
std::string LastUpdateOverlay()
{
    const std::vector<std::string>& calls = device::CallLog();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->starts_with("DirectDraw UpdateOverlay "))
            return it->substr(it->rfind("= ") + 2);
    return "";
}

class HostAlignDirectDraw : public DeviceTest {};

TEST_F(HostAlignDirectDraw, TheOverlayIsAcceptedForEveryViewAndShowsThePicture)
{
    for (const char* profile : {"ddraw", "ddraw-rgb"}) {
        SCOPED_TRACE(profile);
        RegisterPlugin(profile);
        device::PanelView panel = device::Panel();
        I420Picture picture(320, 240, 235);
        device::Presenter presenter;
        device::PresentSettings settings;
        settings.Driver = MakeFourCC("DRAW");
        settings.Shown = true;
        ASSERT_EQ(presenter.Start(settings, picture.Format()), 0);
        std::vector<Rect> views = {{0, 0, 319, 239}, {33, 51, 201, 149}};
        for (int32_t w = 1; w <= panel.ScreenWidth; w += 7)
            for (int32_t h = 1; h <= panel.ScreenHeight; h += 11)
                views.push_back({(w * 3) % (panel.ScreenWidth - w + 1), (h * 5) % (panel.ScreenHeight - h + 1), w, h});
        for (const Rect& view : views) {
            std::string what = std::to_string(view.X) + "," + std::to_string(view.Y) + " " + std::to_string(view.Width) +
                               "x" + std::to_string(view.Height);
            presenter.SetView(view);
            const Rect t = presenter.Driver()->TargetRect;
            if (t.Width <= 0 || t.Height <= 0)
                continue; // too small for the hardware's alignment: nothing to show
            ASSERT_EQ(LastUpdateOverlay(), "0x0") << what;
            ASSERT_EQ(presenter.Present(picture.Data, 0), 0) << what;
            ASSERT_TRUE(Bright(device::PanelPixel(t.X + t.Width / 2, t.Y + t.Height / 2))) << what;
        }
        presenter.Stop();
    }
}

} // namespace
