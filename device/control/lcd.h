// The XScale LCD controller path of the emulated handheld: what a profile says about its
// controller, and the control surface of the controller model (lock-step and free-running
// scanning, fault switches) for the player and the tests.
#pragma once

#include <cstdint>
#include <functional>

namespace device {

// The controller as the system's display driver left it set up: enabled at 16 bits per
// pixel, scanning the panel's frame memory through its own descriptor chain.
struct LcdController {
    uint32_t FrameMs;         // one frame of scanning, in device milliseconds
    int32_t LeadIn;           // descriptors that lead into the chain without being part of it
    int32_t Descriptors;      // descriptors of the cycle; the frame memory is split evenly among
                              // them, each part in a physical block of its own (page multiples)
    uint32_t AllocBlockBytes; // PhyMemAlloc hands out physical blocks of at most this many
                              // bytes, scattered (0: one block)
};

// ---- Lock-step scanning (the default) ----
// Whole frames are scanned as device time passes (every FrameMs, driven by Sleep) or when a
// test steps the controller.

// Scans the rest of the current frame, or one whole frame; false when the controller is off.
bool LcdStepFrame();
// Loads and transfers one descriptor, or the rest of one that ran on past the last frame, up
// to the end of the panel's frame (starting a frame when none is in progress); false when
// the controller is off.
bool LcdStepDescriptor();
// The register page as the controller sees it (32-bit words, offsets as in the hardware).
// It is plain memory: the controller takes in what was written (a changed word) when it
// loads a descriptor, starts a frame or device time passes, and before it changes a word
// itself. A write to an offset where it has no register, to a read-only register or to a
// bit the model does not implement is a breach ("lcd: ..."). The status register LCSR
// (0x038) has end-of-frame, branch, disable-done, quick-disable, bus-error and
// start-of-frame bits, cleared by writing 1; its reserved bit 31 reads as 1, so that every
// clear changes the word. A pending branch in FBR0 is taken at the next descriptor load.
// A frame is the panel's lines: a chain whose end-of-frame descriptor comes early or late
// is a breach, as is DMA from memory that is not allocated or not there.
uint32_t* LcdRegisters();
uint64_t LcdFramesScanned();

// ---- Faults ----
void LcdIgnoreDisable(bool on); // DIS never stops the controller at the end of a frame
void LcdStayInChain(bool on);   // every frame starts again where the last one started

// ---- Free-running scanning ----
// A frame as the panel received it: Width x Height pixels of BitCount bits, rows Pitch bytes
// apart. Valid only during the call.
struct ScannedFrame {
    const uint8_t* Pixels;
    int32_t Width;
    int32_t Height;
    int32_t Pitch;
    uint32_t BitCount;
};
using ScanObserver = std::function<void(const ScannedFrame&)>;

// Scans on a thread of its own beside the program, a line at a time, calling observer (on
// that thread) after every whole frame. With the controller, the descriptors and registers
// are shared with that thread: the controller reads them with atomic loads, as the
// hardware's DMA reads single aligned words. Without a controller the thread reads the
// system frame memory line by line, as a plain panel refreshes. The scan keeps device time,
// which is the processor time of the thread that started it (the program's, counted
// slowdown times over: slowdown milliseconds of it are one device millisecond) and the time
// the program sleeps: a line takes its share of the profile's frame time, and Sleep returns
// only once the scan has spent the time slept, so that however loaded the machine, a frame
// lasts as long for the program as it does for the scan. A starved scan goes on at its
// pace, never rushing through lines to catch up (what it missed is lost); slowdown is for
// processors, emulated ones too, that draw a picture in less than a frame only that way.
// False when already running.
bool StartFreeRunning(ScanObserver observer, uint32_t slowdown = 1);
void StopFreeRunning(); // joins the thread; back to lock-step
bool FreeRunning();

} // namespace device
