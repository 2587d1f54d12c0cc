// Painting of the main window and its owner-drawn buttons.
#pragma once
#include <objidl.h>
#include <windows.h>

void PaintMainWindow(HWND window);
void DrawOwnerButton();
// The background picture's bytes in a stream over a memory block of their
// own; NULL when the program holds no picture. Closed with
// CloseBackgroundStream, which frees the block too.
IStream* OpenBackgroundStream();
void CloseBackgroundStream(IStream* stream);
void DrawStatusLine(HDC dc, HWND window);
void DrawHeadline(HDC dc, HWND window);
// A button face (IDB_UNINSTALL and the others, stored as PNGs) decoded by
// GDI+ into a bitmap of the caller's; NULL without GDI+.
HBITMAP LoadButtonFace(int faceId);
void DrawButtonFace(HWND button, int faceId);
void DrawButtonCaption(HDC dc, HWND button, int stringId, COLORREF colour);
