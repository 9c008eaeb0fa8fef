#pragma once
// CxActiveControl: the object of the program's own class that stands for one
// picture, coloured box or hosted control inside rich text. The edit creates
// it in process through the class object (uilib/windows/active_control_module.h),
// gives it its IRichImpl, and drives it through IActiveControl; the text
// services draw it through IViewObject, a layered edit through DrawOleControl.
// UI thread only: the animation and hover timers are thread timers of it.
// Of the OLE control interfaces it answers only what the edit and the control
// container call; everything else is E_NOINTERFACE.

#include "uilib/base/geometry.h"
#include "uilib/paint/image_handle.h"
#include "uilib/windows/rich_impl.h"

#include "platform/gfx/font.h"
#include "platform/richedit/ole_object.h"
#include "platform/sys/com_automation.h"
#include "platform/sys/com_classes.h"
#include "platform/sys/owner_thread.h"

#include <cstdint>
#include <string>
#include <vector>

class CxAncestor;

inline constexpr sys::CLSID CLSID_CxActiveControl = sys::MakeGuid("5A43BC20-F029-4ED0-BB64-44E48EED2B7B");
inline constexpr sys::IID IID_IActiveControl = sys::MakeGuid("E7491527-BEAF-4F24-8D47-746E7563701A");
inline constexpr sys::IID DIID_CxActiveControl_Events = sys::MakeGuid("B7D727C5-B389-42E3-9DA4-2CB67E49EEF5");
inline constexpr sys::GUID LIBID_CxActiveControl_DeClare = sys::MakeGuid("542B35B7-1798-490F-BC95-C6AB7DC6D531");

// Caption and box of an object without a picture. The control keeps its own copy.
struct StExOleInfo {
    StExOleInfo();
    gfx::LogFont font;
    std::wstring text;
    uint32_t format { 37 }; // DT_CENTER | DT_VCENTER | DT_SINGLELINE
    CxRect textRect;        // offsets inside the box; all 0: the whole box
    std::vector<uint32_t> colors { 0x00181818, 0x00181818, 0x00181818 }; // 0 text, 2 box (ARGB)
};
using CxExOleInfo = StExOleInfo;

// Addresses the callers pass as numbers are pointer-wide here.
struct IActiveControl : sys::IDispatch {
    virtual sys::HRESULT LoadFromFile(sys::BSTR filename) = 0;                                   // 1
    virtual sys::HRESULT LoadFromResource(uintptr_t module, int32_t id, sys::BSTR type) = 0;     // 2
    virtual sys::HRESULT LoadFromMemory(uintptr_t data, int32_t size, sys::BSTR key) = 0;        // 3
    virtual sys::HRESULT GetMemory(uint8_t** buffer, int32_t* size, uint32_t* type) = 0;         // 4
    virtual sys::HRESULT SetShortKey(sys::BSTR key) = 0;                                         // 5
    virtual sys::HRESULT GetShortKey(sys::BSTR* key) = 0;                                        // 6
    virtual sys::HRESULT GetImgPath(sys::BSTR* path) = 0;                                        // 7
    virtual sys::HRESULT SetCallBack(uintptr_t host) = 0;                                        // 9: an IRichImpl*
    virtual sys::HRESULT GetImageSize(int32_t* width, int32_t* height) = 0;                      // 10
    virtual sys::HRESULT SetNeedZoomIn(int32_t zoom) = 0;                                        // 11
    virtual sys::HRESULT ReSize(sys::VARIANT* client) = 0;                                       // 12
    virtual sys::HRESULT SetMarginsSize(sys::VARIANT* margins) = 0;                              // 13
    virtual sys::HRESULT IsInSelf(sys::VARIANT* point) = 0;                                      // 14
    virtual sys::HRESULT GetImgWidth(int32_t* cx) = 0;                                           // 15
    virtual sys::HRESULT GetImgHeight(int32_t* cy) = 0;                                          // 16
    virtual sys::HRESULT GetData(sys::VARIANT* data) = 0;                                        // 17
    virtual sys::HRESULT SetData(sys::VARIANT* data) = 0;                                        // 18
    virtual sys::HRESULT SetToolTip(sys::BSTR text) = 0;                                         // 19
    virtual sys::HRESULT GetToolTip(sys::BSTR* text) = 0;                                        // 20
    virtual sys::HRESULT SetUserData(uint32_t value) = 0;                                        // 21
    virtual sys::HRESULT LoadFromHBitMap(uintptr_t bitmap, sys::BSTR key) = 0;                   // 22
    virtual sys::HRESULT SetTextForDrag(sys::BSTR text) = 0;                                     // 23
    virtual sys::HRESULT GetTextForDrag(sys::BSTR* text) = 0;                                    // 24
    virtual sys::HRESULT SetExOleInfo(sys::VARIANT* info) = 0;                                   // 25
    virtual sys::HRESULT GetExOleInfo(sys::VARIANT* info) = 0;                                   // 26
    virtual sys::HRESULT SetOleControl(sys::VARIANT* control) = 0;                               // 27
    virtual sys::HRESULT HandleMessage(sys::VARIANT* message) = 0;                               // 28
    virtual sys::HRESULT SetNeedFrame(int32_t frame) = 0;                                        // 29
    virtual sys::HRESULT SetAdjust(int32_t a, int32_t b) = 0;                                    // 30
    virtual sys::HRESULT DrawOleControl(uintptr_t graphics) = 0;                                 // 31: a CxGraphics*
    virtual sys::HRESULT ResetUpdateRect(uint32_t ignored) = 0;                                  // 32
};

namespace UiLib {
// The two "PNG" resource ids of the mark drawn on shrunk pictures; 0 while unset.
void SetObjectMarkImages(int normalId, int hoverId);
inline void SetZoomIcons(int normalId, int hoverId) { SetObjectMarkImages(normalId, hoverId); }
// Bodies of the two timers, also what tests call with their own clock.
void ActiveControlAnimationTick();
void ActiveControlHoverTick(uintptr_t timerId);
uintptr_t ActiveControlAnimationTimer(); // 0 while none runs
} // namespace UiLib
