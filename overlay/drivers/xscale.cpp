// XScale LCD overlay drivers "XSC2" and "XSL2": full-screen video drawn by the host into the
// driver's frame buffers and shown by switching the LCD controller's descriptor chain at a
// frame boundary (no tearing); the chain repeats rows to stretch the picture vertically.
// "XSL2", on screens above 320 x 240, lets the blitter draw at half height and the chain do
// the rest. In a window the host draws straight into the controller's own frame.
#include "../subtitle/paths.h"
#include "drivers.h"
#include "xscale_lcd.h"

#include "../platform/wince.h"

using namespace xscale;

namespace {

struct XScaleOverlay {
    Overlay Host;
    LcdState* Lcd;
    int32_t ChainsActive; // chains built for the current geometry: Lock/Unlock use the buffers
    int32_t Current;      // the buffer Lock handed out last, which Unlock presents
};

// The second record is a copy of the host part and these three words.
constexpr size_t CLONE_BYTES = offsetof(XScaleOverlay, Current) + sizeof(int32_t);
#if OVL_POINTERS_32
static_assert(CLONE_BYTES == OVERLAY_CLONE_SIZE);
// The private fields at their documented offsets.
static_assert(offsetof(XScaleOverlay, Lcd) == 524);
static_assert(offsetof(XScaleOverlay, ChainsActive) == 528);
static_assert(offsetof(XScaleOverlay, Current) == 532);
#endif

enum : int32_t {
    XSCALE_LINE_MAPPING = 0x100,
    XSCALE_TRIPLE_BUFFER = 0x101,
    XSCALE_PREALLOCATE = 0x102,
};
constexpr uint32_t FX_CHAINS_ACTIVE = 0x04; // Effects flag the driver keeps for the host
constexpr int32_t SMALL_SCREEN_PIXELS = 320 * 240;
// Longer than several frames of any panel: a branch still pending after it was never taken.
constexpr uint32_t BRANCH_WAIT_MS = 100;

constexpr FourCC XSC2 = DRIVER_XSCALE.Class;
constexpr FourCC XSL2 = DRIVER_XSCALE_LARGE.Class;

constexpr NodeDefTable<3> Params = {
    MakeNodeDef(XSC2),
    {
        MakeParamDef(XSCALE_LINE_MAPPING, TYPE_BOOL, PARAM_REBUILDS),
        MakeParamDef(XSCALE_TRIPLE_BUFFER, TYPE_BOOL, PARAM_REBUILDS),
        MakeParamDef(XSCALE_PREALLOCATE, TYPE_BOOL, PARAM_REBUILDS),
        PARAM_END,
    },
};

int32_t Get(Node* p, int32_t id, void* data, int32_t size);
int32_t Set(Node* p, int32_t id, const void* data, int32_t size);
int32_t Init(Overlay* p);
int32_t Done(Overlay* p);
int32_t Update(Overlay* p);
int32_t Show(Overlay* p);
int32_t Reset(Overlay* p);
int32_t Lock(Overlay* p, Planes planes, int32_t);
int32_t Unlock(Overlay* p);
void IgnoreChains(Overlay* p, int32_t drawn);

constinit LcdState State = {};
constinit XScaleOverlay Xsc2Record = {
    {.Get = Get, .Set = Set, .Init = Init, .Done = Done, .Update = Update, .Show = Show, .Reset = Reset,
     .Lock = Lock, .Unlock = Unlock},
    nullptr,
    0,
    0,
};
constinit XScaleOverlay Xsl2Record = {};

constinit SubtitleNode* Subtitles = nullptr; // merged in Unlock, before the flip

XScaleOverlay* Self(Overlay* p) { return reinterpret_cast<XScaleOverlay*>(p); }

int32_t Init(Overlay* p)
{
    XScaleOverlay* x = Self(p);
    LcdState* s = x->Lcd;
    Subtitles = SubtitleForDriver();
    p->OutFormat = {};
    x->ChainsActive = 0;
    x->Current = 0;
    p->OutFormat.Aspect = 0x10000;
    p->OutFormat.Width = s->PanelWidth;
    p->OutFormat.Height = s->PanelHeight;
    p->OutFormat.Pitch = 2 * s->PanelWidth;
    DefaultRGB(&p->OutFormat.Pixel, 16, 5, 6, 5, 0, 0, 0);
    // Every row 16-byte aligned: the controller's frame must start so (the driver's own
    // buffers are page aligned), and the pitch of some panel widths is not a multiple of 16.
    if (reinterpret_cast<uintptr_t>(s->OrigFrame) % 16 == 0 && p->OutFormat.Pitch % 16 == 0)
        p->OutFormat.Pixel.Flags |= PF_ALIGNED16;
    p->OutputCaps = CAPS_DIRECT;
    if (s->Owner)
        return ERR_NOT_SUPPORTED;
    s->Owner = p;
    s->ChainsIgnored = s->IgnoredReported = s->BranchAsked = 0;
    if (!AllocBuffers(s))
        return ERR_OUT_OF_MEMORY;
    // The hint follows the buffer count, which a change of XSCALE_TRIPLE_BUFFER can lower.
    if (s->BufferCount >= 3)
        p->OutputHints |= HINTS_SYSTEM_BUFFER;
    else
        p->OutputHints &= ~HINTS_SYSTEM_BUFFER;
    OvlAdjustOrientation(p, 1);
    return ERR_NONE;
}

int32_t Done(Overlay* p)
{
    LcdState* s = Self(p)->Lcd;
    // Only the owner steers the controller; the other record's Done leaves it alone.
    if (s->Owner == p) {
        RestoreChain(s);
        s->Owner = nullptr;
    }
    return ERR_NONE;
}

int32_t Reset(Overlay* p)
{
    Done(p);
    Init(p);
    return ERR_NONE;
}

// The display rows of PhysTargetRect show the middle part of the band the blitter drew,
// each band row on as many rows as the stretch the chain makes up.
void FillLineTable(Overlay* p, const Rect& dst, const Rect& src, bool swapped)
{
    LcdState* s = Self(p)->Lcd;
    int32_t bandHeight = dst.Height, half = bandHeight / 2;
    int32_t middle = dst.Y + half, lo = -half, hi = bandHeight - half;
    int32_t rows = p->PhysTargetRect.Height, top = p->PhysTargetRect.Y;
    int32_t shown = swapped ? p->SourceRect.Width : p->SourceRect.Height;
    int32_t drawn = swapped ? src.Width : src.Height;
    int32_t e = int32_t(uint32_t(drawn) * uint32_t(rows));
    int32_t f = int32_t(uint32_t(shown) * uint32_t(bandHeight));
    int32_t twoE = int32_t(2 * uint32_t(e));
    int64_t g = twoE ? int64_t(rows) * f / twoE : 0;
    for (int32_t i = 0; i < rows; ++i) {
        int64_t t = e ? int64_t(f) * i / e : 0;
        int64_t v = t - g;
        if (v >= hi)
            v = hi - 1;
        if (v < lo)
            v = lo;
        int32_t row = top + i;
        if (row >= 0 && row < s->PanelHeight)
            s->LineTable[row] = middle + int32_t(v);
    }
}

int32_t Update(Overlay* p)
{
    XScaleOverlay* x = Self(p);
    LcdState* s = x->Lcd;
    BlitFx fx = p->Effects;
    bool swapped = fx.Orientation & ORIENT_SWAP_XY;
    int32_t& vertical = swapped ? fx.ScaleX : fx.ScaleY;

    Rect full;
    PhyToVirt(nullptr, &full, &p->OutFormat);
    bool fullScreen = s->BufferCount != 0 && EqRect(&full, &p->ViewRect);
    if (fullScreen && s->BufferCount >= 3)
        p->Effects.Flags &= ~FX_CHAINS_ACTIVE;

    x->ChainsActive = 0;
    x->Current = 0;
    RestoreChain(s);
    s->BranchAsked = 0;
    OvlUpdateAlign(p);

    // A controller found to ignore the branch into the driver's chains is shown the
    // picture in its own frame until the next Init.
    if (!fullScreen || s->ChainsIgnored)
        return ERR_NONE;

    for (int32_t r = 0; r < p->OutFormat.Height; ++r)
        s->LineTable[r] = r;
    // The blitter for the reduced factor draws a band that only the chains stretch: it
    // replaces the host's blitter only once they exist, and otherwise the host's full-scale
    // picture goes into the controller's own frame.
    BlitHandle reduced = nullptr;
    int32_t limit = p->ClassCode == XSL2 ? 0x8000 : 0x10000;
    if (s->LineMapping && vertical > limit && p->OutFormat.Width % 2 == 0 && p->OutFormat.Height > 0) {
        vertical = limit;
        Rect dst, src;
        VirtToPhy(&p->ViewRect, &dst, &p->OutFormat);
        VirtToPhy(nullptr, &src, &p->InFormat);
        reduced = BlitCreate(&p->OutFormat, &p->InFormat, &fx, &p->BlitParam);
        if (reduced) {
            BlitAlign(reduced, &dst, &src);
            FillLineTable(p, dst, src, swapped);
        }
    }
    if (!BuildChains(s)) {
        BlitRelease(reduced);
        for (int32_t r = 0; r < p->OutFormat.Height; ++r)
            s->LineTable[r] = r;
        return ERR_NONE;
    }
    if (reduced) {
        BlitRelease(p->Blitter);
        p->Blitter = reduced;
    }
    p->Effects.Flags |= FX_CHAINS_ACTIVE;
    x->ChainsActive = 1;
    return ERR_NONE;
}

// Lock for a controller outside the driver's chains. Its own chain shows buffer 0, which is
// its own frame.
__attribute__((noinline)) int32_t LockOutsideChains(XScaleOverlay* x, Planes planes, int32_t next)
{
    LcdState* s = x->Lcd;
    if (next != 0 || s->Buffer[0] != s->OrigFrame || ScannedOther(s) != SCANNING_OWN_CHAIN)
        x->Current = next;
    planes[0] = s->Buffer[x->Current];
    return ERR_NONE;
}

int32_t Lock(Overlay* p, Planes planes, int32_t)
{
    XScaleOverlay* x = Self(p);
    LcdState* s = x->Lcd;
    if (!x->ChainsActive) {
        planes[0] = s->OrigFrame;
        return ERR_NONE;
    }
    // Never the buffer the controller is showing, unless there is no other.
    const int32_t next = x->Current + 1 == s->BufferCount ? 0 : x->Current + 1;
    const uint32_t id = ScannedFrameId(s);
    if (!IsDriverFrame(id))
        return LockOutsideChains(x, planes, next);
    if (BufferOfFrame(id) != next)
        x->Current = next;
    planes[0] = s->Buffer[x->Current];
    return ERR_NONE;
}

// The buffer rows the chain shows on the target's rows (all of them unless it stretches):
// the bottom of the picture as it is seen.
Rect ShownRows(const Overlay* p, const LcdState* s)
{
    Rect r = p->PhysTargetRect;
    int32_t first = r.Y > 0 ? r.Y : 0;
    int32_t last = r.Y + r.Height < s->PanelHeight ? r.Y + r.Height - 1 : s->PanelHeight - 1;
    if (first <= last && s->LineTable) {
        r.Y = s->LineTable[first];
        r.Height = s->LineTable[last] - r.Y + 1;
    }
    return r;
}

// Display rows per buffer row of those the chain shows, 16.16: the target's display rows over
// the buffer rows ShownRows gives.
static int32_t RowRepeat(const Overlay* p, const LcdState* s, const Rect& shown)
{
    const Rect& r = p->PhysTargetRect;
    int32_t first = r.Y > 0 ? r.Y : 0;
    int32_t last = r.Y + r.Height < s->PanelHeight ? r.Y + r.Height - 1 : s->PanelHeight - 1;
    if (first > last || shown.Height <= 0)
        return 0x10000;
    int64_t f = (int64_t(last - first + 1) << 16) / shown.Height;
    return f > 0x10000 && f <= INT32_MAX ? int32_t(f) : 0x10000;
}

// Merges the text due into buffer k, where the chain shows it (stretched or not). Apart from
// Unlock, as the calls below are, so that the frames with nothing to do pay for none of it.
__attribute__((noinline)) void MergeText(Overlay* p, LcdState* s, int32_t k)
{
    const Rect shown = ShownRows(p, s);
    SubtitleOverFrame(Subtitles, p, {s->Buffer[k], &p->OutFormat, p->OutFormat.Pitch, shown, RowRepeat(p, s, shown)});
}

// Unlock for a controller outside the driver's chains, in its own or where it is cannot be
// told: chain k, looping on itself, is to be shown next.
__attribute__((noinline)) void LeaveOtherChain(Overlay* p, LcdState* s, int32_t k)
{
    const int32_t scanned = ScannedOther(s);
    const uint32_t first = s->ChainHead[k];
    const int32_t before = s->ChainBefore[k];
    if (scanned == SCANNING_OWN_CHAIN && s->OrigCount <= 1) {
        // The controller clears the bit when it branches at a frame boundary. Still set
        // frames later, the branch is never taken, and every picture would stay unseen.
        bool pending = s->BranchAsked && (ReadReg(s, FBR0) & FBR_BRA);
        if (pending && GetTickCount() - s->BranchAskedAt >= BRANCH_WAIT_MS) {
            IgnoreChains(p, k);
            return;
        }
        // Asked once, the branch leads into the chain of an earlier picture, which runs on
        // into this one. Asked again, it could be taken by a controller that has just
        // branched and is in the middle of that chain's frame: the branch goes at the next
        // descriptor load, which only its own single descriptor makes a frame boundary.
        if (s->BranchAsked) {
            WriteWord(&s->ChainTail[before]->Fdadr, first);
            return;
        }
        s->BranchAsked = 1;
        s->BranchAskedAt = GetTickCount();
        WriteReg(s, FBR0, first | FBR_BRA);
        return;
    }
    // The controller's own chain has several tails, or where it is cannot be told: stop it
    // at the end of its frame and start it again on this chain.
    bool enabled = ReadReg(s, LCCR0) & LCCR0_ENB;
    StopController(s);
    WriteReg(s, FBR0, 0);
    WriteReg(s, FDADR0, first);
    if (enabled)
        StartController(s);
}

int32_t Unlock(Overlay* p)
{
    XScaleOverlay* x = Self(p);
    LcdState* s = x->Lcd;
    if (!x->ChainsActive) {
        SubtitleOverOutput(Subtitles, p, s->OrigFrame);
        return ERR_NONE;
    }
    if (!SubtitleNothingToMerge(Subtitles, p))
        MergeText(p, s, x->Current);
    // Every frame: the chain just drawn loops on itself, and the one shown before runs into
    // it at its end of frame.
    const int32_t k = x->Current;
    const uint32_t scanned = ScannedFrameId(s);
    const uint32_t first = s->ChainHead[k];
    WriteWord(&s->ChainTail[k]->Fdadr, first);
    if (!IsDriverFrame(scanned)) {
        LeaveOtherChain(p, s, k);
        return ERR_NONE;
    }
    WriteWord(&s->ChainTail[s->ChainBefore[k]]->Fdadr, first);
    return ERR_NONE;
}

// Copies the buffer into the controller's own frame as the chain showed it. Rows of the top
// half are taken from rows at or below them and those of the bottom half from rows at or
// above, so in this order the copy also works in place (buffer 0 is that frame).
void CopyMapped(LcdState* s, int32_t index)
{
    const uint8_t* from = static_cast<const uint8_t*>(s->Buffer[index]);
    uint8_t* to = static_cast<uint8_t*>(s->OrigFrame);
    size_t line = size_t(s->PanelWidth) * 2;
    int32_t height = s->PanelHeight;
    auto copyRow = [&](int32_t r) {
        int32_t row = s->LineTable[r];
        if (row < 0 || row >= height)
            return;
        const uint8_t* src = from + line * size_t(row);
        uint8_t* dst = to + line * size_t(r);
        if (src != dst)
            __builtin_memmove(dst, src, line);
    };
    for (int32_t r = 0; r < height / 2; ++r)
        copyRow(r);
    for (int32_t r = height - 1; r >= height / 2; --r)
        copyRow(r);
}

// The controller does not branch into the driver's chains: the picture just drawn is shown
// in its own frame, and from now on the host draws there at the full scale, as in a window.
// Said once, as the host goes on presenting.
void IgnoreChains(Overlay* p, int32_t drawn)
{
    LcdState* s = Self(p)->Lcd;
    WriteReg(s, FBR0, 0);
    CopyMapped(s, drawn);
    s->ChainsIgnored = 1;
    Update(p);
    p->NeedsRedraw = 1;
    if (!s->IgnoredReported) {
        s->IgnoredReported = 1;
        NodeError(reinterpret_cast<Node*>(p), MakeFourCC("ERR_"), ERR_DEVICE_ERROR);
    }
}

int32_t Show(Overlay* p)
{
    XScaleOverlay* x = Self(p);
    if (p->Shown)
        return ERR_NONE; // the next Unlock brings the driver's chain back
    RestoreChain(x->Lcd);
    x->Lcd->BranchAsked = 0; // back in its own chain: the next Unlock branches anew
    if (x->ChainsActive)
        CopyMapped(x->Lcd, x->Current);
    x->Current = 0;
    return ERR_NONE;
}

void UpdateOwner(LcdState* s)
{
    if (Overlay* owner = s->Owner)
        Update(owner);
}

void ReinitOwner(LcdState* s)
{
    Overlay* owner = s->Owner;
    if (!owner)
        return;
    Done(owner);
    FreeBuffers(s);
    Init(owner);
    Update(owner);
    owner->NeedsRedraw = 1;
    owner->FrameTime = -1;
}

BOOL* OwnParam(LcdState* s, int32_t id)
{
    switch (id) {
    case XSCALE_LINE_MAPPING:
        return &s->LineMapping;
    case XSCALE_TRIPLE_BUFFER:
        return &s->TripleBuffer;
    case XSCALE_PREALLOCATE:
        return &s->Preallocate;
    }
    return nullptr;
}

int32_t Get(Node* node, int32_t id, void* data, int32_t size)
{
    Overlay* p = reinterpret_cast<Overlay*>(node);
    int32_t r = OvlGet(p, id, data, size);
    BOOL* value = OwnParam(Self(p)->Lcd, id);
    if (size != 4 || !value || !data)
        return r;
    __builtin_memcpy(data, value, 4);
    return ERR_NONE;
}

int32_t Set(Node* node, int32_t id, const void* data, int32_t size)
{
    Overlay* p = reinterpret_cast<Overlay*>(node);
    LcdState* s = Self(p)->Lcd;
    int32_t r = OvlSet(p, id, data, size);
    if (id == OVL_ACTIVE) {
        if (p->Active)
            return r;
        return FreeBuffers(s) ? ERR_NONE : ERR_OUT_OF_MEMORY;
    }
    BOOL* target = OwnParam(s, id);
    if (size != 4 || !target || !data)
        return r;
    BOOL value;
    __builtin_memcpy(&value, data, 4);
    if (id == XSCALE_PREALLOCATE) {
        *target = value;
        return ERR_NONE;
    }
    if (value == *target)
        return ERR_NONE;
    *target = value;
    if (id == XSCALE_LINE_MAPPING)
        UpdateOwner(s);
    else
        ReinitOwner(s);
    return ERR_NONE;
}

} // namespace

void XScaleRegister()
{
    LcdState* s = &State;
    if (!(QueryPlatform(QP_CAPS) & QP_CAPS_XSCALE))
        return;
    s->Regs = static_cast<volatile uint32_t*>(PhyMemBegin(LCD_REGISTERS, PAGE_BYTES, 0));
    if (!s->Regs)
        return;
    // LCCR3's BPP field, bits 26..24.
    if (!(ReadReg(s, LCCR0) & LCCR0_ENB) || (ReadReg(s, LCCR3) >> 24 & 7) != BPP_16)
        return;
    s->OrigCount = 0;
    s->OrigFrame = nullptr;
    DiscoverChain(s);
    if (!s->OrigFrame) {
        PhyMemEnd(const_cast<uint32_t*>(s->Regs));
        s->Regs = nullptr;
        return;
    }
    s->Preallocate = s->TripleBuffer = s->LineMapping = 1;

    Xsc2Record.Lcd = s;
    Xsc2Record.Host.ParamTable = &Params.Head;
    OvlInit(&Xsc2Record.Host, XSC2, OVL_NO_LIBRARY, DRIVER_XSCALE.Priority);
    // Tested only now: the host may have applied a stored value of XSCALE_PREALLOCATE in OvlInit.
    if (s->Preallocate)
        AllocBuffers(s);
    if (s->PanelWidth * s->PanelHeight <= SMALL_SCREEN_PIXELS)
        return;
    __builtin_memcpy(&Xsl2Record, &Xsc2Record, CLONE_BYTES);
    Xsl2Record.Host.ParamTable = nullptr;
    OvlInit(&Xsl2Record.Host, XSL2, OVL_NO_LIBRARY, DRIVER_XSCALE_LARGE.Priority);
}

void XScaleUnRegister()
{
    LcdState* s = &State;
    OvlDone(&Xsc2Record.Host);
    OvlDone(&Xsl2Record.Host);
    // A record still owning the controller gives it back first: its buffers and descriptors
    // are about to go while the controller may still be reading them.
    if (s->Owner)
        Done(s->Owner);
    FreeBuffers(s);
    if (s->OrigFrame)
        PhyMemEnd(s->OrigFrame);
    s->OrigFrame = nullptr;
    if (s->Regs)
        PhyMemEnd(const_cast<uint32_t*>(s->Regs));
    s->Regs = nullptr;
}
