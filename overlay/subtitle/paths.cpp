// Subtitles on the display paths whose drivers merged none before: the lookup, drawing and
// placement of the node for a frame described by the driver, then the merge for its layout.
#include "paths.h"

#include "../host/services.h"
#include "merge_yuv.h"
#include "node.h"

SubtitleNode* SubtitleForDriver()
{
    // The node is the plug-in's own: its setting is read before it is looked up, so a driver
    // told to show no subtitles does not even ask for the node.
    if (!SubtitleEveryDriverSetting())
        return nullptr;
    return reinterpret_cast<SubtitleNode*>(NodeFind(SUBTITLE_CLASS));
}

uint32_t SubtitleComposeTurns(uint32_t first, uint32_t second)
{
    uint32_t mirrors = first & (ORIENT_MIRROR_X | ORIENT_MIRROR_Y);
    if (second & ORIENT_SWAP_XY)
        mirrors = (mirrors & ORIENT_MIRROR_X) << 1 | (mirrors & ORIENT_MIRROR_Y) >> 1;
    return ((first ^ second) & ORIENT_SWAP_XY) | (mirrors ^ (second & (ORIENT_MIRROR_X | ORIENT_MIRROR_Y)));
}

void SubtitleOverFrame(SubtitleNode* node, Overlay* p, const SubtitleFrame& frame)
{
    if (!node || !node->EveryDriver || !p || !p->Blitter)
        return;
    SubtitleLayout layout;
    if (!frame.Format || !SubtitleLayoutOf(&frame.Format->Pixel, frame.Pixels, frame.Pitch, frame.Format->Width,
                                           frame.Format->Height, &layout))
        return;
    const uint32_t turn = SubtitleComposeTurns(p->Effects.Orientation, frame.Format->Orientation);
    // The node places text in the frame as the host's record describes it: a copy with the
    // frame's target and turn.
    Overlay view = *p;
    view.PhysTargetRect = frame.Target;
    view.Effects.Orientation = turn;
    const SubtitleFramePlace place = {p->Blitter, frame.Target, turn, layout.PixelPitch, layout.Kind};
    const SubtitleFramePlace& last = node->LastPlace;
    if (last.Blitter != place.Blitter || !EqRect(&last.Target, &place.Target) ||
        last.Orientation != place.Orientation || last.PixelPitch != place.PixelPitch || last.Kind != place.Kind) {
        SubtitleReset(node);
        node->LastPlace = place;
    }
    SubtitleFindCue(node, uint32_t(p->FrameTime));
    if (SubtitleRender(node, &view, SUBT_MODE_TARGET, layout.PixelPitch) < 0)
        return;
    SubtitleMergeLayout(node, layout);
}

void SubtitleOverOutput(SubtitleNode* node, Overlay* p, void* frame)
{
    if (!node || !p || !p->Blitter)
        return;
    SubtitleOverFrame(node, p, {frame, &p->OutFormat, BlitterWord(p->Blitter, BLITTER_OUT_PITCH), p->PhysTargetRect});
}
