// Replies of the meeting service read into their records; a record that was
// read writes a text that reads back.
#include "meetsdk/mtsdk/records/codec.h"
#include "meetsdk/mtsdk/records/discussion.h"
#include "meetsdk/mtsdk/records/doc_share.h"
#include "meetsdk/mtsdk/records/participant.h"
#include "meetsdk/mtsdk/records/room.h"
#include "meetsdk/mtsdk/records/stream.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// A reply the record refuses ends the run quietly. Once accepted, its written text must parse and
// be read again, or the run aborts; the field values of the two records are not compared.
template <class R>
void ReadAndBack(const netkit::JsonNode& root)
{
    R record;
    if (!mtsdk::FromJson(root, record))
        return;
    netkit::JsonDocument out;
    out.SetRoot(&mtsdk::ToJsonNode(out, record));
    netkit::JsonDocument again(out.ToString());
    R back;
    if (again.Empty() || !mtsdk::FromJson(*again.Root(), back))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte selects the record and the rest is the JSON text, so an empty input has no
    // selector and size - 1 would wrap around.
    if (size < 1)
        return 0;
    netkit::JsonDocument doc(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (doc.Empty())
        return 0;
    const netkit::JsonNode& root = *doc.Root();
    // The remainder maps every byte value to a reader: 10 % 8 = 2 reads a StreamInfo, and
    // remainder 7 falls to the default.
    switch (data[0] % 8) {
    case 0: ReadAndBack<mtsdk::GetRoomInfoRes>(root); break;
    case 1: ReadAndBack<mtsdk::GetRoomStatusRes>(root); break;
    case 2: ReadAndBack<mtsdk::StreamInfo>(root); break;
    case 3: ReadAndBack<mtsdk::UserPermissionRes>(root); break;
    case 4: ReadAndBack<mtsdk::StMtGroupDetails>(root); break;
    case 5: ReadAndBack<mtsdk::DocShareInfoRes>(root); break;
    case 6: ReadAndBack<mtsdk::DocShareHistoryRes>(root); break;
    default: ReadAndBack<mtsdk::MtResDiscussionList>(root); break;
    }
    return 0;
}
