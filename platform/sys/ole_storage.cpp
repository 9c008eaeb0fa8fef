/*
 * Implements COM-style streams, lock bytes and an in-memory storage tree on top of global memory
 * blocks. GlobalBuffer holds the data and the size in use; GlobalStream adds a seek position to
 * it, while GlobalLockBytes passes the caller's offsets straight through. MemoryStorage maps names
 * to buffers or child storages and hands out streams that share those buffers, so the data
 * outlives the stream that wrote it. Shared pointers and reference counts decide when a block
 * goes. Nothing here locks a buffer, a position or the element map, so callers sharing them across
 * threads must serialise their calls.
 */
#include "platform/sys/ole_storage.h"

#include "platform/sys/com_object.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace sys {

namespace {

// A global block with the number of bytes in use (the block may be larger).
// Streams and their clones share one; it frees the block when asked to and
// the last holder goes.
class GlobalBuffer {
public:
    // The whole block counts as in use at first, so a stream over a filled block can read it at
    // once.
    GlobalBuffer(HGLOBAL block, bool deleteOnRelease)
        : m_block(block), m_deleteOnRelease(deleteOnRelease), m_size(GlobalSize(block)) {}
    ~GlobalBuffer()
    {
        if (m_deleteOnRelease)
            GlobalFree(m_block);
    }

    HGLOBAL Block() const { return m_block; }
    uint64_t Size() const { return m_size; }

    // Only growth past the block's real size reallocates; shrinking just lowers m_size. With a
    // 100-byte block, SetSize(40) keeps all 100 bytes allocated, and a later SetSize(90) needs no
    // allocation. When reallocation fails, m_size keeps its old value.
    HRESULT SetSize(uint64_t size)
    {
        if (size > GlobalSize(m_block) && !GlobalReAlloc(m_block, size_t(size), GMEM_MOVEABLE))
            return E_OUTOFMEMORY;
        m_size = size;
        return S_OK;
    }

    HRESULT ReadAt(uint64_t offset, void* out, ULONG bytes, ULONG* read) const
    {
        // The offset is compared first because m_size - offset is unsigned and would wrap past the
        // end. With 10 bytes in use, asking for 4 at offset 8 gives 2, and at offset 10 or beyond
        // gives 0.
        ULONG n = offset >= m_size ? 0 : ULONG(std::min<uint64_t>(bytes, m_size - offset));
        // An empty read skips the lock, so it succeeds even on an empty block or with a null out.
        if (n) {
            auto* p = static_cast<const char*>(GlobalLock(m_block));
            if (!p)
                return E_HANDLE;
            std::memcpy(out, p + offset, n);
            GlobalUnlock(m_block);
        }
        if (read)
            *read = n;
        return S_OK;
    }

    HRESULT WriteAt(uint64_t offset, const void* data, ULONG bytes, ULONG* written)
    {
        // Cleared up front so that each early return below reports nothing written.
        if (written)
            *written = 0;
        if (bytes == 0)
            return S_OK;
        // A write past the end grows the buffer to exactly where it stops: with 10 bytes in use, 4
        // bytes at offset 8 make the size 12. A write inside the size in use never shrinks it.
        if (offset + bytes > m_size) {
            HRESULT hr = SetSize(offset + bytes);
            if (Failed(hr))
                return hr;
        }
        // Locked only after any growth, since reallocating a moveable block can move it and leave
        // an earlier pointer dangling.
        auto* p = static_cast<char*>(GlobalLock(m_block));
        if (!p)
            return E_HANDLE;
        std::memcpy(p + offset, data, bytes);
        GlobalUnlock(m_block);
        if (written)
            *written = bytes;
        return S_OK;
    }

private:
    HGLOBAL m_block;
    bool m_deleteOnRelease;
    uint64_t m_size;
};

// Copies a name into task memory with a terminating zero, for STATSTG::pwcsName; the receiver
// frees it with CoTaskMemFree. Null when the allocation fails.
LPOLESTR TaskCopy(const std::u16string& name)
{
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
    if (out) {
        std::memcpy(out, name.data(), name.size() * sizeof(OLECHAR));
        out[name.size()] = 0;
    }
    return out;
}

// A seek position over a shared buffer. Streams on the same buffer see each other's writes and
// size changes but move independently. The name is empty unless a storage made the stream, and
// serves only Stat.
class GlobalStream final : public RefCounted<IStream> {
public:
    explicit GlobalStream(std::shared_ptr<GlobalBuffer> buffer, std::u16string name = {})
        : m_buffer(std::move(buffer)), m_name(std::move(name)) {}

    HGLOBAL Block() const { return m_buffer->Block(); }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // The three interfaces form one single-inheritance chain, so the same IStream pointer
        // answers for each of them.
        if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    // Reads at the position and advances it by what was really read. A short read is S_FALSE, not
    // an error: with 10 bytes in use and the position at 8, asking for 4 gives 2 bytes, S_FALSE
    // and position 10. Asking for 0 bytes gives S_OK even at the end.
    HRESULT Read(void* out, ULONG bytes, ULONG* read) override
    {
        if (!out && bytes)
            return STG_E_INVALIDPOINTER;
        ULONG n = 0;
        HRESULT hr = m_buffer->ReadAt(m_position, out, bytes, &n);
        m_position += n;
        if (read)
            *read = n;
        return Failed(hr) ? hr : (n < bytes ? S_FALSE : S_OK);
    }

    HRESULT Write(const void* data, ULONG bytes, ULONG* written) override
    {
        if (!data && bytes)
            return STG_E_INVALIDPOINTER;
        // The local count is needed even when the caller passes no counter, because it moves the
        // position; it stays 0 on failure, leaving the position in place.
        ULONG n = 0;
        HRESULT hr = m_buffer->WriteAt(m_position, data, bytes, &n);
        m_position += n;
        if (written)
            *written = n;
        return hr;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override
    {
        int64_t base = 0;
        switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = int64_t(m_position); break;
        case STREAM_SEEK_END: base = int64_t(m_buffer->Size()); break;
        default: return STG_E_INVALIDFUNCTION;
        }
        // A target past the end is accepted, and reads there return nothing until a write extends
        // the buffer. A negative target is refused and leaves the position alone. With 10 bytes in
        // use, STREAM_SEEK_END with -4 gives 6.
        int64_t to = base + move.QuadPart;
        if (to < 0)
            return STG_E_INVALIDFUNCTION;
        m_position = uint64_t(to);
        if (position)
            position->QuadPart = m_position;
        return S_OK;
    }

    // The position is not adjusted, so after shrinking it may lie beyond the end.
    HRESULT SetSize(ULARGE_INTEGER size) override { return m_buffer->SetSize(size.QuadPart); }

    // Copies from the current position in chunks of up to 4096 bytes, moving this stream's
    // position as it goes. Asked for 10000 bytes with 6000 left, it reads 4096, then 1904, then 0
    // and stops, reporting 6000 read.
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override
    {
        if (!target)
            return STG_E_INVALIDPOINTER;
        uint64_t total = 0, totalWritten = 0;
        char chunk[4096];
        HRESULT hr = S_OK;
        while (total < bytes.QuadPart) {
            ULONG want = ULONG(std::min<uint64_t>(sizeof chunk, bytes.QuadPart - total));
            ULONG got = 0;
            hr = Read(chunk, want, &got);
            // The zero check ends the loop at the end of the stream; the byte total alone would
            // never reach a request larger than the data.
            if (Failed(hr) || got == 0)
                break;
            total += got;
            ULONG put = 0;
            hr = target->Write(chunk, got, &put);
            totalWritten += put;
            if (Failed(hr))
                break;
        }
        if (read)
            read->QuadPart = total;
        if (written)
            written->QuadPart = totalWritten;
        // A short last read leaves S_FALSE in hr; running out of data is still success here.
        return Failed(hr) ? hr : S_OK;
    }

    // Writes go straight into the shared buffer, so there is nothing pending to commit or to take
    // back.
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    // cbSize is the size in use, which can be smaller than the block. The times stay zero, and the
    // name is copied only when there is one and the caller did not decline it.
    HRESULT Stat(STATSTG* out, DWORD flags) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = STATSTG {};
        out->type = STGTY_STREAM;
        out->cbSize.QuadPart = m_buffer->Size();
        out->grfMode = STGM_READWRITE;
        if (!(flags & STATFLAG_NONAME) && !m_name.empty())
            out->pwcsName = TaskCopy(m_name);
        return S_OK;
    }

    HRESULT Clone(IStream** out) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        // The clone shares the data, not a snapshot of it, and starts at this stream's position;
        // after that the two positions part.
        auto* copy = new GlobalStream(m_buffer, m_name);
        copy->m_position = m_position;
        *out = copy;
        return S_OK;
    }

private:
    std::shared_ptr<GlobalBuffer> m_buffer;
    std::u16string m_name;
    uint64_t m_position { 0 };
};

// The same buffer addressed by explicit offsets, with no position to keep. Unlike
// GlobalStream::Read, a read that comes up short still returns S_OK, so callers must look at the
// count.
class GlobalLockBytes final : public RefCounted<ILockBytes> {
public:
    explicit GlobalLockBytes(std::shared_ptr<GlobalBuffer> buffer) : m_buffer(std::move(buffer)) {}

    HGLOBAL Block() const { return m_buffer->Block(); }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ILockBytes) {
            *out = static_cast<ILockBytes*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT ReadAt(ULARGE_INTEGER offset, void* out, ULONG bytes, ULONG* read) override
    {
        if (!out && bytes)
            return STG_E_INVALIDPOINTER;
        return m_buffer->ReadAt(offset.QuadPart, out, bytes, read);
    }
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* data, ULONG bytes, ULONG* written) override
    {
        if (!data && bytes)
            return STG_E_INVALIDPOINTER;
        return m_buffer->WriteAt(offset.QuadPart, data, bytes, written);
    }
    HRESULT Flush() override { return S_OK; }
    HRESULT SetSize(ULARGE_INTEGER size) override { return m_buffer->SetSize(size.QuadPart); }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* out, DWORD) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = STATSTG {};
        out->type = STGTY_LOCKBYTES;
        out->cbSize.QuadPart = m_buffer->Size();
        return S_OK;
    }

private:
    std::shared_ptr<GlobalBuffer> m_buffer;
};

// Makes a buffer over the given block, or over a new empty one when block is null. A null result
// means a failed allocation or an invalid handle; callers tell which by whether they passed a
// block. A new block made without deleteOnRelease outlives its streams, and its handle has to be
// fetched while one of them still exists.
std::shared_ptr<GlobalBuffer> NewBuffer(HGLOBAL block, bool deleteOnRelease)
{
    if (!block) {
        block = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!block)
            return nullptr;
    } else if (!IsGlobalHandle(block)) {
        return nullptr;
    }
    return std::make_shared<GlobalBuffer>(block, deleteOnRelease);
}

// Element names of a storage: 1 to 31 units, none of them '/', '\\', ':' or '!'.
bool ValidName(LPCOLESTR name, std::u16string* out)
{
    if (!name || !name[0])
        return false;
    std::u16string n;
    // The length is tested before the push, so 31 units pass and a 32nd fails. On failure the
    // caller's string is untouched.
    for (const OLECHAR* p = name; *p; ++p) {
        if (*p == u'/' || *p == u'\\' || *p == u':' || *p == u'!' || n.size() >= 31)
            return false;
        n.push_back(*p);
    }
    *out = std::move(n);
    return true;
}

// A tree node whose streams and child storages share one set of names. Changes apply at once, and
// the lock bytes are only held, never read or written.
class MemoryStorage final : public RefCounted<IStorage> {
public:
    MemoryStorage(ComPtr<ILockBytes> bytes, std::u16string name, DWORD mode)
        : m_bytes(std::move(bytes)), m_name(std::move(name)), m_mode(mode) {}

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IStorage) {
            *out = static_cast<IStorage*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT CreateStream(LPCOLESTR name, DWORD mode, DWORD, DWORD, IStream** out) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        std::u16string n;
        if (!ValidName(name, &n))
            return STG_E_INVALIDNAME;
        auto it = m_elements.find(n);
        // Without STGM_CREATE a name taken by either kind of element is refused; with it the old
        // element is replaced.
        if (it != m_elements.end() && !(mode & STGM_CREATE))
            return STG_E_FILEALREADYEXISTS;
        // Made before the map is touched, so a failed allocation leaves the existing element in
        // place. Streams still open on a replaced element keep their old data.
        auto buffer = NewBuffer(nullptr, true);
        if (!buffer)
            return STG_E_INSUFFICIENTMEMORY;
        // The element gets its own share before the stream takes the local one by move; that share
        // preserves the data once the caller releases the stream.
        m_elements[n] = Element { buffer, nullptr };
        *out = new GlobalStream(std::move(buffer), n);
        return S_OK;
    }

    HRESULT OpenStream(LPCOLESTR name, void*, DWORD, DWORD, IStream** out) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        std::u16string n;
        if (!ValidName(name, &n))
            return STG_E_INVALIDNAME;
        auto it = m_elements.find(n);
        // A sub-storage under this name has a null stream member, so it is reported as not found.
        // Otherwise each open gives a new stream at position 0 on the same data.
        if (it == m_elements.end() || !it->second.stream)
            return STG_E_FILENOTFOUND;
        *out = new GlobalStream(it->second.stream, n);
        return S_OK;
    }

    HRESULT CreateStorage(LPCOLESTR name, DWORD mode, DWORD, DWORD, IStorage** out) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        std::u16string n;
        if (!ValidName(name, &n))
            return STG_E_INVALIDNAME;
        auto it = m_elements.find(n);
        if (it != m_elements.end() && !(mode & STGM_CREATE))
            return STG_E_FILEALREADYEXISTS;
        auto* child = new MemoryStorage(nullptr, n, mode); // its first reference is the element's
        // Adopt takes over the first reference without adding one, and the AddRef below is the
        // caller's. With the count at 2, the caller's release leaves the child alive in the tree.
        m_elements[n] = Element { nullptr, ComPtr<IStorage>::Adopt(child) };
        child->AddRef();
        *out = child;
        return S_OK;
    }

    HRESULT OpenStorage(LPCOLESTR name, IStorage*, DWORD, SNB, DWORD, IStorage** out) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        std::u16string n;
        if (!ValidName(name, &n))
            return STG_E_INVALIDNAME;
        auto it = m_elements.find(n);
        // Unlike streams, an opened sub-storage is the very object in the tree, so its class,
        // state bits and elements are common to all its holders.
        if (it == m_elements.end() || !it->second.storage)
            return STG_E_FILENOTFOUND;
        *out = it->second.storage.Get();
        (*out)->AddRef();
        return S_OK;
    }

    HRESULT CopyTo(DWORD, const IID*, SNB, IStorage*) override { return STG_E_INVALIDFUNCTION; }
    HRESULT MoveElementTo(LPCOLESTR, IStorage*, LPCOLESTR, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out) override
    {
        if (out)
            *out = nullptr;
        return STG_E_INVALIDFUNCTION;
    }

    HRESULT DestroyElement(LPCOLESTR name) override
    {
        std::u16string n;
        if (!ValidName(name, &n))
            return STG_E_INVALIDNAME;
        // Drops only the tree's share: streams or sub-storages still held by callers go on
        // working, detached from their name.
        return m_elements.erase(n) ? S_OK : STG_E_FILENOTFOUND;
    }

    HRESULT RenameElement(LPCOLESTR oldName, LPCOLESTR newName) override
    {
        std::u16string from, to;
        if (!ValidName(oldName, &from) || !ValidName(newName, &to))
            return STG_E_INVALIDNAME;
        auto it = m_elements.find(from);
        if (it == m_elements.end())
            return STG_E_FILENOTFOUND;
        // Renaming an element to its own name also ends here, since that name is taken.
        if (m_elements.count(to))
            return STG_E_FILEALREADYEXISTS;
        // Moved out before the erase, which destroys the map entry and would otherwise drop the
        // last share of the data.
        Element e = std::move(it->second);
        m_elements.erase(it);
        m_elements.emplace(std::move(to), std::move(e));
        return S_OK;
    }

    HRESULT SetElementTimes(LPCOLESTR, const FILETIME*, const FILETIME*, const FILETIME*) override { return S_OK; }
    HRESULT SetClass(REFCLSID clsid) override
    {
        m_clsid = clsid;
        return S_OK;
    }
    HRESULT SetStateBits(DWORD bits, DWORD mask) override
    {
        // Only bits set in mask change. State 1100 with bits 0011 and mask 0110 keeps 1000, adds
        // 0010 and becomes 1010.
        m_stateBits = (m_stateBits & ~mask) | (bits & mask);
        return S_OK;
    }

    HRESULT Stat(STATSTG* out, DWORD flags) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = STATSTG {};
        out->type = STGTY_STORAGE;
        out->grfMode = m_mode;
        out->clsid = m_clsid;
        out->grfStateBits = m_stateBits;
        if (!(flags & STATFLAG_NONAME) && !m_name.empty())
            out->pwcsName = TaskCopy(m_name);
        return S_OK;
    }

private:
    // One member is set and the other null; the open methods tell streams from storages by that.
    struct Element {
        std::shared_ptr<GlobalBuffer> stream;
        ComPtr<IStorage> storage;
    };

    ComPtr<ILockBytes> m_bytes; // the root's, kept alive with it
    std::u16string m_name;
    DWORD m_mode;
    CLSID m_clsid;
    DWORD m_stateBits { 0 };
    std::map<std::u16string, Element> m_elements;
};

} // namespace

// Null block gives E_OUTOFMEMORY on failure, a bad handle E_INVALIDARG.
HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, IStream** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    auto buffer = NewBuffer(block, deleteOnRelease != 0);
    if (!buffer)
        return block ? E_INVALIDARG : E_OUTOFMEMORY;
    *out = new GlobalStream(std::move(buffer));
    return S_OK;
}

// The handle is lent, not given: with deleteOnRelease it dies with the last stream sharing the
// buffer. Its block may be larger than the data, whose size Stat reports. A null stream fails the
// cast and gives E_INVALIDARG.
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    // Only streams made here carry a block; ask by type, not by a cast on faith.
    auto* own = dynamic_cast<GlobalStream*>(stream);
    if (!own)
        return E_INVALIDARG;
    *out = own->Block();
    return S_OK;
}

HRESULT CreateILockBytesOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, ILockBytes** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    auto buffer = NewBuffer(block, deleteOnRelease != 0);
    if (!buffer)
        return block ? E_INVALIDARG : E_OUTOFMEMORY;
    *out = new GlobalLockBytes(std::move(buffer));
    return S_OK;
}

HRESULT GetHGlobalFromILockBytes(ILockBytes* bytes, HGLOBAL* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    auto* own = dynamic_cast<GlobalLockBytes*>(bytes);
    if (!own)
        return E_INVALIDARG;
    *out = own->Block();
    return S_OK;
}

// Makes the root storage, whose empty name leaves pwcsName null in Stat. Its elements live in
// their own buffers.
HRESULT StgCreateDocfileOnILockBytes(ILockBytes* bytes, DWORD mode, DWORD, IStorage** out)
{
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (!bytes)
        return STG_E_INVALIDPOINTER;
    if (!(mode & STGM_CREATE))
        return STG_E_INVALIDFLAG;
    *out = new MemoryStorage(ComPtr<ILockBytes>(bytes), u"", mode);
    return S_OK;
}

} // namespace sys
