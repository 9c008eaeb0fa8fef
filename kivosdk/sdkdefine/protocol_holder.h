#pragma once
// Sending a wire record over the channel: ProtocolHolder owns one encoded
// message, SendRequest encodes a record and writes it through the root's
// session in one call, ReadJson reads a record and keeps only the verdict.
// Encoding runs on the caller's thread outside every lock; only the write
// holds the session's write lock. Nothing waits for an answer: the service's
// reply arrives later as a message of its own.

#include "kivo/message_builder.h"
#include "kivosdk/sdkdefine/json_records.h"
#include "kivosdk/sdkdefine/sdk_interfaces.h"

#include <memory>
#include <string>

namespace KivoSdk {

using ExtraHeaders = kivo::header_fields;

class ProtocolHolder {
public:
    template <class T>
    ProtocolHolder(const T* record, const char* id, std::string* out, ExtraHeaders extra)
    {
        auto made = std::make_unique<kivo::CxProtJson>();
        made->Encode(record, id, out, std::move(extra));
        m_protocol = std::move(made);
    }
    ProtocolHolder(const ProtocolHolder&) = delete;
    ProtocolHolder& operator=(const ProtocolHolder&) = delete;

    const kivo::IProtocol* Get() const { return m_protocol.get(); }

private:
    std::unique_ptr<kivo::IProtocol> m_protocol;
};

// True when the message went out whole. A null or empty id sends no "id".
template <class T>
bool SendRequest(IKivoSdk* root, const T* record, const char* id, ExtraHeaders extra)
{
    ProtocolHolder holder(record, id, nullptr, std::move(extra));
    return root->GetSdkSession()->WriteProtocol(&holder);
}

template <class T>
bool ReadJson(T* record, const netkit::JsonNode* node)
{
    return node && FromJson(*node, *record).first;
}

} // namespace KivoSdk
