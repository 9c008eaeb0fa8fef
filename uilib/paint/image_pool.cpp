/*
 * Keeps a process-wide table from key to image record so that handles asking for the same key
 * share one decoded image. The table holds weak references: handles own the records, and an entry
 * whose record has died stays until a lookup under its key removes it. Instance() adopts the pool
 * a PoolImageShare has published, or else creates one, and then routes the Direct3D and Direct2D
 * drop hooks to it. The table is guarded by the pool's lock, while the resource module settings at
 * the end are read and written without it.
 */
#include "uilib/paint/image_pool.h"

#include "uilib/paint/d2d_resources.h"
#include "uilib/paint/d3d_context.h"
#include "uilib/base/text.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// The process's published pool: a plain registry in our own memory.
std::mutex g_publishedLock;
PoolImage* g_published = nullptr;

std::mutex g_instanceLock;
std::atomic<PoolImage*> g_instance { nullptr };

void ReleaseScopedLock(CxAutoLock* lock) { delete lock; }

} // namespace

PoolImage::PoolImage() { m_lock.Init(); }

PoolImage::~PoolImage() = default;

PoolImage* PoolImage::Create() { return new PoolImage; }

PoolImage* PoolImage::FindShared()
{
    std::lock_guard<std::mutex> hold(g_publishedLock);
    return g_published;
}

// Double-checked: the acquire load pairs with the release store below, so a thread that sees the
// pointer also sees the finished pool. The second load needs no ordering of its own because the
// mutex gives it.
PoolImage* PoolImage::Instance()
{
    if (PoolImage* p = g_instance.load(std::memory_order_acquire))
        return p;
    std::lock_guard<std::mutex> hold(g_instanceLock);
    if (PoolImage* p = g_instance.load(std::memory_order_relaxed))
        return p;
    PoolImage* pool = FindShared();
    if (!pool)
        pool = Create();
    // The hooks capture nothing and ask for the pool on each call, so they follow a later
    // replacement instead of keeping a deleted pool.
    UiLib::SetPoolDropHooks([](CxD3DContext* c) { PoolImage::Instance()->DropD3DTextures(c); },
        [](CxD2DTarget* t) { PoolImage::Instance()->DropD2DBitmaps(t); });
    g_instance.store(pool, std::memory_order_release);
    return pool;
}

std::shared_ptr<CxImgData> PoolImage::NewRecord() { return std::shared_ptr<CxImgData>(new CxImgData, &PoolImage::Destroy); }

// Returns the record to use, which need not be the one passed in. If two loaders decode the same
// key, the second gets the first one's record back and its own is dropped. With a null record this
// is a plain lookup that also clears a dead entry.
std::shared_ptr<CxImgData> PoolImage::Add(const std::wstring& key, std::shared_ptr<CxImgData> record)
{
    CxAutoLock hold(&m_lock);
    auto it = m_images.find(key);
    if (it != m_images.end()) {
        if (std::shared_ptr<CxImgData> stored = it->second.lock())
            return stored;
        m_images.erase(it);
    }
    if (!record)
        return nullptr;
    m_images.emplace(key, record);
    return record;
}

CxImgResul PoolImage::Get(const std::wstring& key)
{
    CxAutoLock hold(&m_lock);
    auto it = m_images.find(key);
    std::shared_ptr<CxImgData> record = it == m_images.end() ? nullptr : it->second.lock();
    if (!record) {
        if (it != m_images.end())
            m_images.erase(it);
        return CxImgResul(nullptr, nullptr, ReleaseScopedLock);
    }
    // The record's lock is taken while the pool's is still held, so code holding a record's lock
    // must not call into the pool.
    auto* lock = new CxAutoLock(&record->Lock());
    return CxImgResul(std::move(record), lock, ReleaseScopedLock);
}

void PoolImage::Destroy(CxImgData* record)
{
    if (record && record->GetDeleter())
        record->GetDeleter()(record);
}

void PoolImage::DropD3DTextures(CxD3DContext* context)
{
    CxAutoLock hold(&m_lock);
    // Locking the weak reference keeps the record alive during the drop, even if its last handle
    // goes away meanwhile.
    for (auto& [key, weak] : m_images)
        if (std::shared_ptr<CxImgData> record = weak.lock())
            record->DropD3DTextures(context);
}

void PoolImage::DropD2DBitmaps(CxD2DTarget* context)
{
    CxAutoLock hold(&m_lock);
    for (auto& [key, weak] : m_images)
        if (std::shared_ptr<CxImgData> record = weak.lock())
            record->DropD2DBitmaps(context);
}

void PoolImage::SetResourceModuleName(const std::string& name) { m_resourceName = name; }

void PoolImage::SetResourceFolder(const std::wstring& folder)
{
    m_resourceFolder = folder;
    m_currentModule.reset();
}

std::optional<sys::ModuleHandle> PoolImage::GetResourceModule()
{
    if (m_currentModule)
        return m_currentModule;
    if (m_resourceName.empty() && m_resourceFolder.empty())
        return std::nullopt;
    // No separator is inserted: folder "res/" and name "skin" give the cache key "res/skin".
    std::wstring path = m_resourceFolder + UiLib::Utf8ToWide(m_resourceName);
    if (auto it = m_modules.find(path); it != m_modules.end()) {
        m_currentModule = it->second;
        return m_currentModule;
    }
    // Resource "libraries" are bundles compiled into the program, found by
    // name; nothing is ever loaded from the folder.
    auto module = sys::FindResourceModule(m_resourceName);
    if (!module)
        return std::nullopt;
    m_modules.emplace(path, *module);
    m_currentModule = module;
    return m_currentModule;
}

void PoolImage::FreeResourceModules()
{
    m_currentModule.reset();
    m_modules.clear();
}

size_t PoolImage::Count() const
{
    CxAutoLock hold(&m_lock);
    return static_cast<size_t>(std::count_if(m_images.begin(), m_images.end(), [](const auto& entry) { return !entry.second.expired(); }));
}

int PoolImage::RefCountOf(const std::wstring& key) const
{
    CxAutoLock hold(&m_lock);
    auto it = m_images.find(key);
    // Owners are counted without adding one: two handles on a key give 2, a dead entry gives 0.
    return it == m_images.end() ? 0 : static_cast<int>(it->second.use_count());
}

PoolImageShare::PoolImageShare()
{
    m_pool = PoolImage::Create();
    std::lock_guard<std::mutex> hold(g_publishedLock);
    // The first share publishes its pool; a later one leaves that in place.
    if (!g_published)
        g_published = m_pool;
}

PoolImageShare::~PoolImageShare()
{
    {
        // A module that adopted this pool makes or finds a new one next time.
        std::lock_guard<std::mutex> instance(g_instanceLock);
        PoolImage* expected = m_pool;
        // Clears the pointer only if it still names this pool; an instance created elsewhere
        // stays.
        g_instance.compare_exchange_strong(expected, nullptr);
    }
    {
        std::lock_guard<std::mutex> hold(g_publishedLock);
        if (g_published == m_pool)
            g_published = nullptr;
    }
    delete m_pool;
}

namespace UiLib {

void SetImageResourceFolder(const std::wstring& folder) { PoolImage::Instance()->SetResourceFolder(folder); }
std::wstring GetImageResourceFolder() { return PoolImage::Instance()->GetResourceFolder(); }
void SetImageResourceModuleName(const std::string& name) { PoolImage::Instance()->SetResourceModuleName(name); }
void FreeImageResourceModules() { PoolImage::Instance()->FreeResourceModules(); }

} // namespace UiLib
