#pragma once
// The store's three sub-stores: groups, message deletion and avatar versions.
// Their operations come with the group and message stores; for now each is an
// empty object the store hands out, so callers can hold it already.

namespace KivoSdk {

class IDbGroup {
public:
    virtual ~IDbGroup() = default;
};

class IDbMessage {
public:
    virtual ~IDbMessage() = default;
};

class IDbRoster {
public:
    virtual ~IDbRoster() = default;
};

class CxDbGroup : public IDbGroup {};
class CxDbMessage : public IDbMessage {};
class CxDbRoster : public IDbRoster {};

} // namespace KivoSdk
