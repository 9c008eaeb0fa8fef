#pragma once
// The annotation messages as the text of a conference text message, and the
// arithmetic both ends share: the 1920 x 1080 reference frame that coordinates
// travel in and the position word of a remote mouse event. Any thread; nothing
// here keeps state.

#include "protobuf/annotation.pb.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace netZelvo::annotation {

// The two types that travel beside PaintType: remote key and mouse input. Both
// carry everything in start: msg_id is the action (key: -1 down, -2 up; mouse:
// -16 minus the mouse action), size the virtual key or the position word, and
// color.A the mouse message's extra value (the wheel delta in its upper 16 bits).
constexpr int kRemoteKeyType = 10;
constexpr int kRemoteMouseType = 11;

// The serialized message in Base64 (padded, no line breaks). A message of
// defaults is no bytes and so the empty text.
std::string EncodeAnnotationText(const Manager& message);

// True when the whole text is Base64 and its bytes parse as a Manager. Any
// other text gives false and leaves *message cleared, never half read: a peer's
// broken text must not become a phantom mark or a partial key press. The empty
// text is a message of defaults (true). Unknown fields are skipped, and a type
// outside PaintType (10, 11) is kept as its number.
bool DecodeAnnotationText(std::string_view text, Manager* message);

// The reference frame laid over the annotated window. Each maps one coordinate
// of a window `extent` pixels wide (or high); the products are taken in 64 bits
// and the divisions truncate toward zero, so a received 2^31-1 cannot overflow.
// A result beyond the 32-bit range is held at its end; an extent of 0 or less
// gives 0.
constexpr int32_t kReferenceWidth = 1920;
constexpr int32_t kReferenceHeight = 1080;
int32_t ToReferenceX(int32_t x, int32_t width);
int32_t ToReferenceY(int32_t y, int32_t height);
int32_t FromReferenceX(int32_t x, int32_t width);
int32_t FromReferenceY(int32_t y, int32_t height);

// The pointer position of a remote mouse event, carried in the size of its
// start: y shifted left by 16, ORed with the lower 16 bits of x. Unpacked, x is
// read as signed 16 bits and y as the word shifted right by 16.
struct MousePosition {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const MousePosition&) const = default;
};
int32_t PackMousePosition(int32_t x, int32_t y);
MousePosition UnpackMousePosition(int32_t word);

} // namespace netZelvo::annotation
