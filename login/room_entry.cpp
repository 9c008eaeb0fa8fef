/*
 * Hands out the one RoomEntryState that its callers share.
 */
#include "login/login_records.h"

RoomEntryState& RoomEntry()
{
    static RoomEntryState state;
    return state;
}
