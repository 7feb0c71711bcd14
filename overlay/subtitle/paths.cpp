// Subtitles on the display paths whose drivers merged none before: the lookup, drawing and
// placement of the node for a frame described by the driver, then the merge for its layout.
#include "paths.h"

#include "../host/services.h"
#include "merge_yuv.h"
#include "node.h"
#include "subtitle.h"

namespace {

// The part of target inside a frame of width x height: the text goes at the bottom of what
// the frame shows of the picture, and never past the frame's last line, which the node's
// placement does not know.
Rect Within(Rect target, int32_t width, int32_t height)
{
    int32_t left = target.X > 0 ? target.X : 0, top = target.Y > 0 ? target.Y : 0;
    int64_t right = int64_t(target.X) + target.Width, bottom = int64_t(target.Y) + target.Height;
    right = right < width ? right : width;
    bottom = bottom < height ? bottom : height;
    if (right <= left || bottom <= top)
        return {0, 0, 0, 0};
    return {left, top, int32_t(right - left), int32_t(bottom - top)};
}

} // namespace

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

bool SubtitleNothingToMerge(SubtitleNode* node, const Overlay* p)
{
    // Quiet frames answer before anything else: nothing is due whatever the rest says.
    return !node || !p || SubtitleQuietAt(node, p->FrameTime) || !node->EveryDriver || !p->Blitter ||
           SubtitleNothingDue(node, p->FrameTime);
}

void SubtitleOverFrame(SubtitleNode* node, Overlay* p, const SubtitleFrame& frame)
{
    // Most frames show no text: those cost a look at the cue table, nothing more.
    if (SubtitleNothingToMerge(node, p))
        return;
    SubtitleLayout layout;
    if (!frame.Format || !SubtitleLayoutOf(&frame.Format->Pixel, frame.Pixels, frame.Pitch, frame.Format->Width,
                                           frame.Format->Height, &layout))
        return;
    const uint32_t turn = SubtitleComposeTurns(p->Effects.Orientation, frame.Format->Orientation);
    const Rect target = Within(frame.Target, frame.Format->Width, frame.Format->Height);
    const int32_t repeat = frame.RowRepeat > 0x10000 ? frame.RowRepeat : 0x10000;
    const SubtitleFramePlace place = {p->Blitter, target, turn, layout.PixelPitch, layout.Kind, repeat};
    if (node->LastPlace != place) {
        SubtitleReset(node);
        node->LastPlace = place;
    }
    SubtitleFindCue(node, uint32_t(p->FrameTime));
    int32_t drawn;
    if (node->LoadState == SUBT_READY && node->CurCue == node->RenderedCue) {
        // The cue drawn before still holds: the drawing reads no geometry, so the host's
        // record itself does.
        drawn = SubtitleRender(node, p, SUBT_MODE_TARGET, layout.PixelPitch, repeat);
    } else {
        // The node places text in the frame as the host's record describes it: a copy with
        // the frame's target and turn, made only when the text is drawn.
        Overlay view = *p;
        view.PhysTargetRect = target;
        view.Effects.Orientation = turn;
        drawn = SubtitleRender(node, &view, SUBT_MODE_TARGET, layout.PixelPitch, repeat);
    }
    if (drawn < 0)
        return;
    SubtitleMergeLayout(node, layout);
}

void SubtitleOverOutput(SubtitleNode* node, Overlay* p, void* frame)
{
    if (SubtitleNothingToMerge(node, p))
        return;
    SubtitleOverFrame(node, p, {frame, &p->OutFormat, BlitterWord(p->Blitter, BLITTER_OUT_PITCH), p->PhysTargetRect});
}
