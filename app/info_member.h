#pragma once
// CxInfoMember: one attendee as the attendee lists, the phone panel and the
// voice commands pass it around: a plain record copied by value; a new one has
// empty texts and zero numbers. The lists add the fields they keep beside these.

#include <cstdint>
#include <string>

struct CxInfoMember {
    int32_t kind { 0 };  // 0 a participant or group member, 1 a telephone or gateway entry
    int32_t state { 0 }; // the call or join state
    std::string participantId;
    std::wstring uid;
    std::wstring cid;
    std::string platform; // "Windows", "pexip", "Web_lianmai", "Phone", ...
    std::wstring phoneNumber;
    std::wstring searchKey;
};
