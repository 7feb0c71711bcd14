// Registration and unregistration functions of the display drivers and the subtitle node,
// called in the orders the plug-in's entry points fix.
#pragma once

void FrameBufferRegister();
void FrameBufferUnRegister();
void GDIRegister();
void GDIUnRegister();
void XScaleRegister();
void XScaleUnRegister();
