#pragma once
// PoolImage: the image pool that makes every image of the UI decode once.
// Handles that ask for one key share one CxImgData: the handles own it
// (shared), the pool only knows it (weak) and forgets the key once the last
// handle lets go. The pool also names the resource bundle images are taken from, and drops the
// device copies of every image when a window's 3-D context or 2-D target goes
// away. One pool serves the process: a PoolImageShare publishes its pool to
// later lookups through a registry inside the process, never through a named
// object another process could create.
//
// The pool's lock guards its map and is taken before any record's lock. The
// resource name and folder belong to the thread that sets up the UI.

#include "uilib/paint/image_data.h"
#include "uilib/base/lock.h"

#include "platform/sys/resources.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

class CxD3DContext;
class CxD2DTarget;

class PoolImage {
public:
    virtual ~PoolImage();

    static PoolImage* Instance();
    static PoolImage* GetPool() { return Instance(); }
    static PoolImage* Create();
    // The published pool of this process, or null.
    static PoolImage* FindShared();

    // A new record, freed by its own deleter when its last owner lets go.
    static std::shared_ptr<CxImgData> NewRecord();
    // The record stored under the key: the one already there while any handle
    // holds it, else the given one, which the key then names (null stays out).
    std::shared_ptr<CxImgData> Add(const std::wstring& key, std::shared_ptr<CxImgData> record);
    // The record of the key, locked while the view lives; an empty view when absent.
    CxImgResul Get(const std::wstring& key);
    CxImgResul Find(const std::wstring& key) { return Get(key); }
    static void Destroy(CxImgData* record);

    void DropD3DTextures(CxD3DContext* context);
    void DropD2DBitmaps(CxD2DTarget* context);

    void SetResourceModuleName(const std::string& name);
    std::string GetResourceModuleName() const { return m_resourceName; }
    void SetResourceFolder(const std::wstring& folder);
    std::wstring GetResourceFolder() const { return m_resourceFolder; }
    // The named resource bundle, looked up once and then kept; nothing when
    // no name is set or no bundle of that name exists (then the caller's
    // module is used).
    std::optional<sys::ModuleHandle> GetResourceModule();
    void FreeResourceModules();
    void FreeModules() { FreeResourceModules(); }

    // Keys whose record some handle still holds, and how many hold it.
    size_t Count() const;
    int RefCountOf(const std::wstring& key) const;
    // The map's lock, for a handle that finds, decodes into and adds a record
    // in one step (pool lock before record lock).
    CxLock& MapLock() { return m_lock; }

protected:
    PoolImage();

private:
    mutable CxLock m_lock;
    std::map<std::wstring, std::weak_ptr<CxImgData>> m_images;
    std::string m_resourceName;
    std::wstring m_resourceFolder;
    std::optional<sys::ModuleHandle> m_currentModule;
    std::map<std::wstring, sys::ModuleHandle> m_modules;
};

// Publishes one pool for the whole process while it lives; create it before
// the first image is loaded. Destroying it destroys that pool.
class PoolImageShare {
public:
    PoolImageShare();
    ~PoolImageShare();
    PoolImageShare(const PoolImageShare&) = delete;
    PoolImageShare& operator=(const PoolImageShare&) = delete;
    PoolImage* Pool() const { return m_pool; }

private:
    PoolImage* m_pool { nullptr };
};

namespace UiLib {
// The pool's resource bundle settings, forwarded to the pool.
void SetImageResourceFolder(const std::wstring& folder);
std::wstring GetImageResourceFolder();
void SetImageResourceModuleName(const std::string& name);
void FreeImageResourceModules();
} // namespace UiLib
