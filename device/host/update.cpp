// The host's default Update: fits the source picture into the view, keeping its aspect,
// and makes the blitter that draws it there.
#include "../internal.h"
#include "orientation.h"

#include <algorithm>

namespace device {

int32_t FitScale(const Overlay& o)
{
    Rect target = {}, source = {};
    VirtToPhy(&o.ViewRect, &target, &o.OutFormat);
    VirtToPhy(nullptr, &source, &o.InFormat);
    if (target.Width <= 0 || target.Height <= 0 || source.Width <= 0 || source.Height <= 0)
        return 0;
    // The source's extents along the target's axes, as the whole blit turns them.
    bool swap = picture::BlitOrientation(o.InFormat.Orientation, o.Effects.Orientation, o.OutFormat.Orientation) &
                ORIENT_SWAP_XY;
    int64_t sw = swap ? source.Height : source.Width, sh = swap ? source.Width : source.Height;
    int64_t k = std::min((int64_t(target.Width) << 16) / sw, (int64_t(target.Height) << 16) / sh);
    return int32_t(std::clamp<int64_t>(k, 1, 0x4000000));
}

} // namespace device

extern "C" int32_t OvlUpdateAlign(Overlay* overlay)
{
    if (!overlay)
        return ERR_INVALID_PARAM;
    Overlay& o = *overlay;
    const Rect oldTarget = o.TargetRect, oldPhysTarget = o.PhysTargetRect;

    VirtToPhy(&o.ViewRect, &o.PhysTargetRect, &o.OutFormat);
    VirtToPhy(nullptr, &o.SourceRect, &o.InFormat);
    // The fit sees the axes as the whole blit turns them, output orientation included.
    BlitFx fit = o.Effects;
    fit.Orientation = device::picture::BlitOrientation(o.InFormat.Orientation, o.Effects.Orientation,
                                                       o.OutFormat.Orientation);
    AnyAlign(&o.PhysTargetRect, &o.SourceRect, &fit, 1, 1, 1, 0x4000000);

    BlitRelease(o.Blitter);
    o.Blitter = BlitCreate(&o.OutFormat, &o.InFormat, &o.Effects, &o.BlitParam);
    BlitAlign(o.Blitter, &o.PhysTargetRect, &o.SourceRect);
    PhyToVirt(&o.PhysTargetRect, &o.TargetRect, &o.OutFormat);

    if (o.Shown && !EqRect(&oldPhysTarget, &o.PhysTargetRect)) {
        OvlInvalidate(overlay, &oldTarget, 0);
        OvlInvalidate(overlay, &o.ViewRect, 1);
        OvlValidate(overlay, &o.TargetRect);
    }
    if (o.Blitter)
        return ERR_NONE;
    return device::BlitCreateLackedMemory() ? ERR_OUT_OF_MEMORY : ERR_NOT_SUPPORTED;
}
