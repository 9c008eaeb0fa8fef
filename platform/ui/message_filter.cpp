#include "platform/ui/message_filter.h"

namespace ui {

bool ChangeWindowMessageFilter(UINT, uint32_t action)
{
    return action == MSGFLT_ADD || action == MSGFLT_REMOVE;
}

} // namespace ui
