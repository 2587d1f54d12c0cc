// Painting of the main window and its owner-drawn buttons.
#pragma once
#include <objidl.h>
#include <windows.h>

void PaintMainWindow(HWND window);
void DrawOwnerButton();
IStream* OpenBackgroundStream();
void DrawStatusLine(HDC dc, HWND window);
void DrawHeadline(HDC dc, HWND window);
void DrawButtonFace(HWND button, int bitmapId);
void DrawButtonCaption(HDC dc, HWND button, int stringId, COLORREF colour);
