// The host's side of a display driver: choosing the driver, the order of its callbacks, and
// the host's own drawing through Lock, the blitter and Unlock for drivers without Blit.
#include "../../overlay/host/services.h"
#include "../internal.h"

#include <algorithm>
#include <cstring>

namespace device {
namespace {

// The screen as the user sees it.
Rect WholeScreen()
{
    VideoFormat screen = {};
    QueryDesktop(&screen);
    Rect r = {0, 0, screen.Width, screen.Height};
    if (screen.Orientation & ORIENT_SWAP_XY)
        std::swap(r.Width, r.Height);
    return r;
}

bool Empty(const Rect& r) { return r.Width <= 0 || r.Height <= 0; }

// The whole screen as the driver's output sees it, which may be smaller than the desktop
// (a Game API display kept at 240 x 320 on a VGA device); the desktop before Init.
Rect WholeOutput(const Overlay& overlay)
{
    if (overlay.OutFormat.Width <= 0 || overlay.OutFormat.Height <= 0)
        return WholeScreen();
    Rect r = {};
    PhyToVirt(nullptr, &r, &overlay.OutFormat);
    return r;
}

bool SameFormat(const VideoFormat& a, const VideoFormat& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A view on the screen as the user sees it, in the driver's output: the same area of the
// screen whatever the size of the display the driver draws on (a Game API display of
// 240 x 320 shown doubled on a VGA screen takes a view of the VGA screen halved).
Rect OutputView(const Overlay& overlay, const Rect& view)
{
    Rect screen = WholeScreen(), output = WholeOutput(overlay);
    if (screen.Width <= 0 || screen.Height <= 0 || (screen.Width == output.Width && screen.Height == output.Height))
        return view;
    return ScaledRect(view, screen.Width, screen.Height, output.Width, output.Height);
}

// The factors a picture is shown at: the scale asked for, or the one that fits, which for a
// picture of other than square pixels is the largest that fits the view with each pixel
// shown in its shape (InFormat.Aspect, its width over its height, against the output's).
void SetScales(Overlay& o, int32_t scale)
{
    BlitFx& fx = o.Effects;
    fx.ScaleX = fx.ScaleY = scale > 0 ? scale : FitScale(o);
    const int64_t outAspect = o.OutFormat.Aspect > 0 ? o.OutFormat.Aspect : 0x10000;
    const int64_t aspect = o.InFormat.Aspect > 0 ? (int64_t(o.InFormat.Aspect) << 16) / outAspect : 0x10000;
    if (scale > 0 || aspect == 0x10000 || aspect <= 0 || Empty(o.ViewRect) || o.InFormat.Width <= 0 ||
        o.InFormat.Height <= 0)
        return;
    // The picture as seen and as its pixels' shape makes it, in 16.16 units along its own axes.
    const bool swapIn = o.InFormat.Orientation & ORIENT_SWAP_XY;
    const int64_t width = (swapIn ? o.InFormat.Height : o.InFormat.Width) * aspect;
    const int64_t height = int64_t(swapIn ? o.InFormat.Width : o.InFormat.Height) << 16;
    const bool turned = fx.Orientation & ORIENT_SWAP_XY;
    const int64_t alongX = turned ? height : width, alongY = turned ? width : height;
    int64_t k = std::min((int64_t(o.ViewRect.Width) << 32) / alongX, (int64_t(o.ViewRect.Height) << 32) / alongY);
    int64_t acrossPixels = std::max<int64_t>((k * aspect) >> 16, 1);
    k = std::max<int64_t>(k, 1);
    // Effects scale along the source memory's axes.
    fx.ScaleX = int32_t(std::min<int64_t>(swapIn ? k : acrossPixels, INT32_MAX));
    fx.ScaleY = int32_t(std::min<int64_t>(swapIn ? acrossPixels : k, INT32_MAX));
}

// The driver's Init, with the nodes it looks up put down to it (LookedUp).
int32_t InitDriver(Overlay* overlay)
{
    if (!overlay->Init)
        return ERR_NONE;
    SetCallingDriver(overlay);
    int32_t result = overlay->Init(overlay);
    SetCallingDriver(nullptr);
    return result;
}

} // namespace

HWND VideoWindow() { return reinterpret_cast<HWND>(uintptr_t(0x7A5B0020)); }

int32_t RotationOrientation(int32_t degrees)
{
    // Swapping comes first, then the mirrors along the result's axes: a quarter turn
    // clockwise sends the top-left corner to the top right.
    switch (degrees) {
    case 0:
        return 0;
    case 90:
        return ORIENT_SWAP_XY | ORIENT_MIRROR_X;
    case 180:
        return ORIENT_MIRROR_X | ORIENT_MIRROR_Y;
    case 270:
        return ORIENT_SWAP_XY | ORIENT_MIRROR_Y;
    }
    return -1;
}

int32_t Presenter::SetWindow(Overlay* overlay, HWND window)
{
    overlay->Window = window;
    return overlay->WindowChanged ? overlay->WindowChanged(overlay, 0) : ERR_NONE;
}

int32_t Presenter::TryDriver(Overlay* overlay)
{
    int32_t result = SetWindow(overlay, VideoWindow());
    if (result == ERR_NONE)
        result = InitDriver(overlay);
    // Nothing draws for a driver with neither Blit nor Lock.
    if (result == ERR_NONE && !overlay->Blit && !overlay->Lock) {
        if (overlay->Done)
            overlay->Done(overlay);
        result = ERR_NOT_SUPPORTED;
    }
    if (result != ERR_NONE) {
        SetWindow(overlay, nullptr);
        Log("Presenter declined " + ClassText(overlay->ClassCode) + " " + std::to_string(result));
    }
    return result;
}

int32_t Presenter::Start(const PresentSettings& settings, const VideoFormat& source)
{
    Stop();
    attempts_.clear();
    scale_ = settings.Scale;
    showResult_ = ERR_NONE;
    int32_t orientation = RotationOrientation(settings.Rotation);
    if (orientation < 0 || settings.Scale < 0)
        return ERR_INVALID_PARAM;

    std::vector<RegisteredNode> candidates;
    for (const RegisteredNode& n : Registered())
        if (n.IsOverlay && (!settings.Driver || n.Class == settings.Driver))
            candidates.push_back(n);
    if (candidates.empty())
        return ERR_NOT_SUPPORTED;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const RegisteredNode& a, const RegisteredNode& b) { return a.Priority > b.Priority; });

    int32_t result = ERR_NOT_SUPPORTED;
    wholeScreen_ = Empty(settings.View);
    for (const RegisteredNode& n : candidates) {
        Overlay* overlay = reinterpret_cast<Overlay*>(n.Record);
        // Init may look at what the host asks for, so it is in place first.
        overlay->InFormat = source;
        overlay->ViewRect = wholeScreen_ ? WholeScreen() : settings.View;
        overlay->Effects = {};
        overlay->Effects.ScaleX = overlay->Effects.ScaleY = settings.Scale;
        overlay->Effects.Orientation = uint32_t(orientation);
        overlay->Shown = 0;
        overlay->FrameTime = 0;
        result = TryDriver(overlay);
        attempts_.push_back({n.Class, n.Priority, result});
        if (result != ERR_NONE)
            continue;
        overlay->ViewRect = wholeScreen_ ? WholeOutput(*overlay) : OutputView(*overlay, settings.View);
        driver_ = overlay;
        Log("Presenter chose " + ClassText(n.Class));
        havePrevious_ = false;
        result = Update();
        if (result != ERR_NONE || !settings.Shown)
            return result;
        int32_t shown = SetShown(true);
        // One that starts but cannot show the picture would leave the screen empty: the next
        // is tried, unless this one was asked for.
        if (shown == ERR_NONE || settings.Driver)
            return ERR_NONE;
        Log("Presenter declined " + ClassText(n.Class) + " " + std::to_string(shown));
        attempts_.back().Result = result = shown;
        Stop();
    }
    return result;
}

int32_t Presenter::Update()
{
    Overlay* o = driver_;
    const Rect oldTarget = o->TargetRect;
    // The host tells the driver the factor it fits the picture with, as it does a factor
    // asked for: 0 is no factor, and a driver that scales by Effects needs one.
    SetScales(*o, scale_);
    updateResult_ = o->Update ? o->Update(o) : OvlUpdateAlign(o);
    ++updates_;
    // What the old picture covered and the new one does not is the window's background
    // again, whether or not the driver invalidated it.
    if (o->Shown && !EqRect(&oldTarget, &o->TargetRect))
        RepaintVideoArea(o, &oldTarget, 0);
    havePrevious_ = false;
    return updateResult_;
}

int32_t Presenter::SetSource(const VideoFormat& source)
{
    if (!driver_)
        return ERR_INVALID_PARAM;
    if (SameFormat(source, driver_->InFormat))
        return ERR_NONE;
    driver_->InFormat = source;
    return Update();
}

int32_t Presenter::SetView(const Rect& view)
{
    if (!driver_)
        return ERR_INVALID_PARAM;
    wholeScreen_ = Empty(view);
    Rect r = wholeScreen_ ? WholeOutput(*driver_) : OutputView(*driver_, view);
    if (EqRect(&r, &driver_->ViewRect))
        return ERR_NONE;
    driver_->ViewRect = r;
    return Update();
}

int32_t Presenter::SetEffects(int32_t rotation, int32_t scale)
{
    int32_t orientation = RotationOrientation(rotation);
    if (!driver_ || orientation < 0 || scale < 0)
        return ERR_INVALID_PARAM;
    BlitFx& fx = driver_->Effects;
    if (fx.Orientation == uint32_t(orientation) && scale_ == scale)
        return ERR_NONE;
    fx.Orientation = uint32_t(orientation);
    scale_ = scale;
    return Update();
}

int32_t Presenter::Present(const Planes picture, Tick time)
{
    Overlay* o = driver_;
    if (!o || !picture)
        return ERR_INVALID_PARAM;
    // The desktop turned: the driver starts again on the turned screen (Done and Init, as
    // Reset need not find the new orientation), and a whole-screen view turns with it.
    if (IsOrientationChanged()) {
        Log("Presenter desktop turned");
        if (o->Done)
            o->Done(o);
        int32_t init = InitDriver(o);
        if (wholeScreen_)
            o->ViewRect = WholeOutput(*o);
        if (init != ERR_NONE)
            return updateResult_ = init;
        Update();
    }
    // After a failed Update the blitter may not match the formats; drawing waits for the
    // next Update that succeeds.
    if (updateResult_ != ERR_NONE)
        return updateResult_;
    // The driver replaced its output memory: draw the whole picture again.
    if (o->NeedsRedraw) {
        o->NeedsRedraw = 0;
        havePrevious_ = false;
    }
    o->FrameTime = time;
    void* const* previous = havePrevious_ ? previous_ : nullptr;
    int32_t result;
    if (o->Blit) {
        result = o->Blit(o, picture, previous);
    } else {
        if (!o->Blitter)
            return ERR_NOT_SUPPORTED;
        Planes target = {};
        result = o->Lock(o, target, 0);
        if (result == ERR_NONE) {
            BlitImage(o->Blitter, target, picture, previous, -1, -1);
            if (o->Unlock)
                o->Unlock(o);
        }
    }
    if (o->NeedsRedraw) {
        o->NeedsRedraw = 0;
        havePrevious_ = false;
    } else if (result == ERR_NONE) {
        std::copy(picture, picture + 4, previous_);
        havePrevious_ = true;
    }
    return result;
}

int32_t Presenter::SetShown(bool shown)
{
    Overlay* o = driver_;
    if (!o)
        return ERR_INVALID_PARAM;
    if (o->Shown == int32_t(shown))
        return ERR_NONE;
    o->Shown = shown;
    havePrevious_ = false;
    int32_t result = o->Show ? o->Show(o) : ERR_NONE;
    if (shown)
        showResult_ = result;
    return result;
}

void Presenter::Stop()
{
    Overlay* o = driver_;
    if (!o)
        return;
    SetShown(false);
    if (o->Done)
        o->Done(o);
    // The host's default Update made the blitter; a driver's Done leaves it to the host.
    if (o->Blitter) {
        BlitRelease(o->Blitter);
        o->Blitter = nullptr;
    }
    SetWindow(o, nullptr);
    driver_ = nullptr;
    havePrevious_ = false;
}

} // namespace device
