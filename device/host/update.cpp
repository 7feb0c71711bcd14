// The host's default Update: fits the source picture into the view, keeping its aspect,
// and makes the blitter that draws it there.
#include "orientation.h"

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
    return o.Blitter ? ERR_NONE : ERR_NOT_SUPPORTED;
}
