#pragma once
// The parts of the root object whose operations come with their own issues:
// each holds its pointer back to the root object already, so the root object
// builds and hands them out in their final order.

#include "kivosdk/sdkdefine/sdk_interfaces.h"

namespace KivoSdk {

template <class Interface>
class CxSdkPart : public Interface {
public:
    explicit CxSdkPart(IKivoSdk* root)
        : m_root(root)
    {
    }

protected:
    IKivoSdk* m_root; // not owned; outlives the part
};


} // namespace KivoSdk
